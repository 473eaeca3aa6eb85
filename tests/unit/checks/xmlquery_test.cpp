/*
 * Checks the lookup of elements by a dotted path and the test for an element's own text, both on
 * small documents parsed in memory. names_of reduces a list of nodes to strings that a failed
 * comparison can print. The text tests pass the very string that was parsed along with each node.
 */
#include "core/checks/xmlquery.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrn {
namespace {

XmlDocument parse(std::string_view text) {
    auto doc = parse_xml(text, "test");
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return std::move(*doc);
}

// A node without a name attribute becomes "?", so it still takes up its place in the list.
std::vector<std::string> names_of(const std::vector<XmlNode>& nodes) {
    std::vector<std::string> out;
    for (const XmlNode& n : nodes) out.emplace_back(n.attribute("name").value_or("?"));
    return out;
}

TEST(XmlQueryTest, SelectElementsCollectsTheChildrenOfTheFirstElementOfTheChain) {
    const XmlDocument doc = parse(
        "<map><fillTypes><fillType name=\"A\"/><x:fillType xmlns:x=\"u\" name=\"B\"/>"
        "<group><fillType name=\"deep\"/></group><fillType name=\"C\"/></fillTypes>"
        "<fillTypes><fillType name=\"second\"/></fillTypes><fillType name=\"top\"/></map>");
    const XmlNode root = doc.root();
    struct Case {
        const char* path;
        std::vector<std::string> expected;
    };
    // Earlier steps follow only the first match, so "second" stays out; the last step collects the
    // direct children, whatever their prefix. Letter case counts, and an empty step matches
    // nothing.
    const Case cases[] = {
        {"fillTypes.fillType", {"A", "B", "C"}},
        {"fillType", {"top"}},
        {"fillTypes.group.fillType", {"deep"}},
        {"FillTypes.fillType", {}},
        {"fillTypes.FillType", {}},
        {"sounds.sound", {}},
        {".fillType", {}},
        {"fillTypes..fillType", {}},
        {"fillTypes.", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(names_of(select_elements(root, c.path)), c.expected) << c.path;
    EXPECT_TRUE(select_elements(XmlNode(), "fillType").empty());
}

TEST(XmlQueryTest, ElementHasTextOnlyForOwnTextBeforeTheFirstChildElement) {
    struct Case {
        const char* xml;
        bool expected;
    };
    // Comments and processing instructions do not end the own text, a child element does. An
    // element named en gives false whatever its text, and a space written as a character reference
    // is still blank.
    const Case cases[] = {
        {"<t>hello</t>", true},
        {"<t>  \n\t </t>", false},
        {"<t/>", false},
        {"<t></t>", false},
        {"<t><b/>after</t>", false},
        {"<t>before<b/></t>", true},
        {"<t><!--c-->after comment</t>", true},
        {"<t> <?pi x?> x <!-- y --></t>", true},
        {"<t><![CDATA[data]]></t>", true},
        {"<t>&#32;</t>", false},
        {"<en>text</en>", false},
        {"<x:en xmlns:x=\"u\">text</x:en>", false},
    };
    for (const Case& c : cases) {
        const XmlDocument doc = parse(c.xml);
        EXPECT_EQ(element_has_text(c.xml, doc.root()), c.expected) << c.xml;
    }
}

TEST(XmlQueryTest, ElementHasTextLooksAtNestedElementsThroughTheWholeText) {
    const std::string xml = "<texts><text name=\"a\"><en>English</en></text><text name=\"b\">Own</text></texts>";
    const XmlDocument doc = parse(xml);
    const auto texts = select_elements(doc.root(), "text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FALSE(element_has_text(xml, texts[0]));
    EXPECT_FALSE(element_has_text(xml, texts[0].first_child_element()));
    EXPECT_TRUE(element_has_text(xml, texts[1]));
}

}  // namespace
}  // namespace vrn
