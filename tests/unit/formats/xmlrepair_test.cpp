#include "core/formats/xml/xmlrepair.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrn {
namespace {

using Listed = std::vector<std::pair<std::string, std::size_t>>;

TEST(ReopenSelfclosing, RemovesTheSlashOfTheElementAnEndTagWasMeantToClose) {
    const std::string line120 = "<a>" + std::string(119, '\n') + "<b/>\n<c/>\n</b>\n</a>";
    struct Case {
        std::string input;
        std::string repaired;
        Listed listed;
    };
    const Case cases[] = {
        {"<a><b/><c/></b></a>", "<a><b><c/></b></a>", {{"b", 1}}},
        // The most recent self-closed element of the name is the one reopened.
        {"<a><b/>x<b/></b></a>", "<a><b/>x<b></b></a>", {{"b", 1}}},
        // Markup inside comments and CDATA is ignored; a quoted '>' does not end a tag.
        {"<a><b /><!-- </b> --><![CDATA[</b>]]><c x=\"1>2\" y='>'/></b></a>",
         "<a><b ><!-- </b> --><![CDATA[</b>]]><c x=\"1>2\" y='>'/></b></a>",
         {{"b", 1}}},
        {line120, "<a>" + std::string(119, '\n') + "<b>\n<c/>\n</b>\n</a>", {{"b", 120}}},
        // Several repairs, a prefixed name, leading white space before the declaration kept.
        {"\n  <?xml version=\"1.0\"?>\n<a>\n<x:b k=\"1\"/>\n<c/>\n</x:b>\n<d/><e/></d>\n</a>",
         "\n  <?xml version=\"1.0\"?>\n<a>\n<x:b k=\"1\">\n<c/>\n</x:b>\n<d><e/></d>\n</a>",
         {{"x:b", 4}, {"d", 7}}},
        // A self-closed root-level element with a stray end tag after it.
        {"<a/><b/></a>", "<a><b/></a>", {{"a", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto result = reopen_selfclosing(c.input);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->text, c.repaired);
        Listed listed;
        for (const ReopenedElement& e : result->reopened) listed.emplace_back(e.name, e.line);
        EXPECT_EQ(listed, c.listed);
    }
}

TEST(ReopenSelfclosing, LeavesTextAloneWhenTheRepairDoesNotApply) {
    const std::string cases[] = {
        // already readable
        "<a><b/></a>",
        "\n<?xml version=\"1.0\"?><a/>",
        // the end tag matches neither the open element nor a self-closed one inside it
        "<a><b/></c></a>",
        "<a><b/><c></b></c></a>",
        // a different fault
        "<a><b>x & y</b></a>",
        // the repair still leaves the text unreadable
        "<a><b/></b>&</a>",
        // unterminated comment, CDATA section, declaration, tag
        "<a><b/><!-- </b></a>",
        "<a><b/><![CDATA[ </b></a>",
        "<a><b/></b></a><!DOCTYPE",
        "<a><b/></b></a><c x=\">",
        "<a><b/></b></a><c",
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(reopen_selfclosing(text).has_value());
    }
}

}  // namespace
}  // namespace vrn
