/*
 * Checks how one element of a test result becomes a file name and a readable line of details. Each
 * row is parsed into a document, described, and compared in both parts. The small helpers that
 * read an element's text and keep path lists free of repeats are checked on their own after that.
 */
#include "core/editor/testresult/describe.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/formats/xml/xml.hpp"
#include "support/formats/parsed_xml.hpp"

namespace vrn {
namespace {

using test::parsed_xml;

struct DescribeCase {
    std::string_view xml;
    std::string_view context_path;
    std::string_view file;
    std::string_view text;
};

TEST(DescribeIssue, TakesTheFirstFileLikeValueAndJoinsTheDetails) {
    // The map folder is cut from paths without regard to case or slash direction, but what remains
    // keeps its case: `C:\mods\MyMap\maps\a.i3d` becomes `maps/a.i3d`. Once a file is taken, later
    // ones turn into details. Names are split at capitals, so `nodeName` gives `node name`, and a
    // namespace prefix is dropped. The text of the root and of a `message` stands without a label.
    const DescribeCase cases[] = {
        {R"(<issue file="C:\mods\MyMap\maps\a.i3d" node="tree" index="3"/>)", "c:/mods/mymap", "maps/a.i3d",
         "node: tree \u00B7 index: 3"},
        {R"(<issue file="a.i3d" path="C:\mods\MyMap\b.i3d"/>)", "c:/mods/mymap", "a.i3d", "path: b.i3d"},
        {"<entry><file>maps/x.xml</file><message> Bad value </message><line>12</line></entry>", "", "maps/x.xml",
         "Bad value \u00B7 line: 12"},
        {"<missingFile>textures/a.dds</missingFile>", "", "", "textures/a.dds"},
        {"<e><missingFile>textures/a.dds</missingFile></e>", "", "", "missing file: textures/a.dds"},
        {R"(<e><shapeFile>data\x.shapes</shapeFile><count>7</count></e>)", "", "",
         "shape file: data/x.shapes \u00B7 count: 7"},
        {"<e><isStatic/></e>", "", "", "is static"},
        {R"(<e><isStatic value=""/></e>)", "", "", "value: "},
        {R"(<e name=" a b "/>)", "", "", "name:  a b "},
        {R"(<e xmlns:g="urn:g" g:file="x.i3d" g:nodeName="n"/>)", "", "x.i3d", "node name: n"},
        {"<e><file>a.xml</file><file>b.xml</file></e>", "", "a.xml", "file: b.xml"},
        {"<e/>", "", "", ""},
    };
    for (const DescribeCase& c : cases) {
        const XmlDocument doc = parsed_xml(c.xml);
        const TestDataContext context{std::string(c.context_path), ""};
        const IssueDescription issue = describe_issue(doc.root(), context);
        EXPECT_EQ(issue.file, c.file) << c.xml;
        EXPECT_EQ(issue.text, c.text) << c.xml;
    }
}

// A recursive walk would use stack for every level. The expected text names just the innermost
// element; the levels above it add nothing.
TEST(DescribeIssue, WalksDeeplyNestedElementsWithoutRecursing) {
    std::string xml;
    constexpr int kDepth = 1024;  // as deep as the reader takes
    for (int i = 0; i < kDepth; ++i) xml += "<a>";
    xml += "x";
    for (int i = 0; i < kDepth; ++i) xml += "</a>";
    const XmlDocument doc = parsed_xml(xml);
    const IssueDescription issue = describe_issue(doc.root(), {});
    EXPECT_EQ(issue.text, "a: x");
}

TEST(NodeText, JoinsTheDirectTextPiecesAndTrims) {
    const XmlDocument doc = parsed_xml("<a> x <b>y</b> z <![CDATA[ w ]]></a>");
    // The pieces are ` x `, ` z ` and ` w `, joined as they are and trimmed only at the ends,
    // which leaves two spaces between the letters. The text of `b` belongs to the child and is
    // left out.
    EXPECT_EQ(testrun::node_text(doc.root()), "x  z  w");
    EXPECT_EQ(testrun::child_text(doc.root(), "b"), "y");
    EXPECT_EQ(testrun::child_text(doc.root(), "c"), "");
}

TEST(PushUniquePath, IgnoresAsciiCaseAndEmptyTexts) {
    std::vector<std::string> list{"maps/a.i3d"};
    // Starts empty although the list already has an entry. `Maps/A.i3d` is still refused, so the
    // function has to take existing entries into the index before it compares.
    KeyIndex index;
    push_unique_path(list, index, "Maps/A.i3d");
    push_unique_path(list, index, "");
    push_unique_path(list, index, "maps/b.i3d");
    push_unique_path(list, index, "MAPS/B.I3D");
    EXPECT_EQ(list, (std::vector<std::string>{"maps/a.i3d", "maps/b.i3d"}));
}

}  // namespace
}  // namespace vrn
