// The XML reader on the shapes of document that made it slow or large for their size: each must
// read in time that grows with the text (the test run's time limit is far above the time expected),
// within a bound of memory where it has one, and the shapes no tree may hold are refused.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/formats/xml/xml.hpp"
#include "support/formats/xml_shapes.hpp"
#include "support/system/allocwatch.hpp"

using namespace vrn;
using test::XmlShape;

namespace {

struct Outcome {
    std::optional<XmlDocument> doc;
    std::string error;
    std::optional<std::size_t> peak;  // the most bytes held at once; none without AddressSanitizer
};

// Parses the text on the test's own thread, and a parse that hangs is ended by the test run's time
// limit: a thread of its own, waited for with a time-out, now and then ended under Wine without
// reporting, and the test failed for it.
std::shared_ptr<Outcome> parse_measured(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    auto outcome = std::make_shared<Outcome>();
    outcome->peak = test::peak_allocated_bytes([&] {
        auto doc = parse_shared_xml(shared, "shape.xml");
        if (doc)
            outcome->doc = std::move(*doc);
        else
            outcome->error = doc.error().message();
    });
    return outcome;
}

// What a reader must find in a shape: the names, attributes or elements it is made of.
std::size_t found_in(XmlShape shape, const XmlDocument& doc) {
    const XmlNode r = doc.root();
    switch (shape) {
        case XmlShape::LargeAttribute: return r.first_child_element().attribute("a")->size();
        case XmlShape::LargeComment:
        case XmlShape::LargeText: return r.first_child().value().size();
        case XmlShape::ManyAttributes: return r.first_child_element().attributes().size();
        case XmlShape::SharedNameBytes: return doc.names.size() - 1;  // <r> has the first
        case XmlShape::DeepNesting:                                   // the towers
        case XmlShape::ManySmallElements:
        case XmlShape::ElementsOnLines: {
            std::size_t n = 0;
            for ([[maybe_unused]] XmlNode c : r.child_elements()) ++n;
            return n;
        }
    }
    return 0;
}

}  // namespace

TEST(XmlShapesTest, EachShapeReadsInTimeAndRoom) {
    struct Case {
        XmlShape shape;
        std::size_t bytes;
        double room;  // the most the parse may hold at once, in sizes of the text
    };
    // Sizes where the reader took a minute or more (a token spanning pieces scanned again with
    // each one, names hashed on a few of their bytes) or reserved 14 times the text for its nodes.
    // A parse holds a node of 16 bytes for each "<e/>", expat about 120 bytes for each distinct
    // name, and twice a token it must see whole.
    // clang-format off
    const Case cases[] = {
        {XmlShape::LargeAttribute, 80 << 20, 4},
        {XmlShape::LargeComment, 80 << 20, 4},
        {XmlShape::SharedNameBytes, 300'000 * 15, 16},
        {XmlShape::ManyAttributes, 300'000 * 16, 16},
        {XmlShape::DeepNesting, 2 << 20, 5},
        {XmlShape::ManySmallElements, 4 << 20, 8},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(test::xml_shape_name(c.shape)));
        std::string text = test::make_xml_shape(c.shape, c.bytes);
        const auto size = static_cast<double>(text.size());
        const auto outcome = parse_measured(std::move(text));
        ASSERT_TRUE(outcome->doc) << outcome->error;
        const std::size_t count = test::xml_shape_count(c.shape, c.bytes);
        EXPECT_EQ(found_in(c.shape, *outcome->doc), count);
        if (outcome->peak) {
            EXPECT_LE(static_cast<double>(*outcome->peak), c.room * size);
        }
    }
}

TEST(XmlShapesTest, TreesNoMemoryCanHoldAreRefused) {
    const auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    std::string defaults = "<!DOCTYPE r [<!ATTLIST e";
    for (int i = 0; i < 1000; ++i) defaults += " a" + std::to_string(i) + " CDATA ''";
    defaults += ">]>";
    struct Case {
        const char* label;
        std::string text;
        std::string refusal;  // empty: read
    };
    const Case cases[] = {
        {"1024 levels", repeat("<a>", 1024) + repeat("</a>", 1024), ""},
        {"1025 levels", repeat("<a>", 1025) + repeat("</a>", 1025), "nesting deeper than 1024 levels at line 1"},
        // expat held some 140 bytes a level, so ten million levels took 2.2 GB.
        {"a million levels", repeat("<a>", 1'000'000) + repeat("</a>", 1'000'000),
         "nesting deeper than 1024 levels at line 1"},
        // A thousand default attributes on each of 100,000 elements: 100 million records.
        {"defaults on every element", defaults + "<r>" + repeat("<e/>", 100'000) + "</r>",
         "document needs more memory than 16 times its size at line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto outcome = parse_measured(c.text);
        if (c.refusal.empty()) {
            EXPECT_TRUE(outcome->doc) << outcome->error;
            EXPECT_EQ(xml_syntax_error(c.text), std::nullopt);
            continue;
        }
        EXPECT_FALSE(outcome->doc);
        EXPECT_EQ(outcome->error.find("XML: shape.xml: " + c.refusal), 0u) << outcome->error;
        if (outcome->peak) {
            EXPECT_LT(*outcome->peak, std::size_t{256} << 20);
        }
    }
}

TEST(XmlShapesTest, TheSyntaxCheckRefusesWhatTheReaderRefusesForItsDepth) {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "<a>";
    for (int i = 0; i < 100'000; ++i) text += "</a>";
    const auto problem = xml_syntax_error(text);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->message, "nesting deeper than 1024 levels");
    EXPECT_EQ(problem->line, 1u);
    EXPECT_EQ(problem->column, 1025u * 3 + 1);  // just after the start tag one level too deep
}
