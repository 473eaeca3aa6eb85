/*
 * Checks the XML read helpers on small literal documents. Child lookup, dotted paths and numeric
 * attributes go through a tree built by parsed_xml, while comment blanking and content spans work
 * on the raw text and are checked by byte offset. The last two tests cover helpers for slash
 * paths. No state is shared between tests.
 */
#include "core/formats/xml/xmlread.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/xml/xml.hpp"
#include "support/formats/parsed_xml.hpp"

namespace vrn {
namespace {

using test::parsed_xml;

TEST(XmlReadTest, ChildElementsNamedYieldsMatchesInDocumentOrder) {
    // The decoys are a deeper <a>, an upper-case <A>, and a comment and a processing instruction
    // containing the name. <x:a> must match, so the prefix is ignored while letter case counts.
    const XmlDocument doc = parsed_xml(
        "<r xmlns:x=\"urn:x\"><a i=\"1\"/>text<!--c--><b/><A i=\"no\"/><a i=\"2\"><a i=\"deep\"/></a>"
        "<x:a i=\"3\"/><?pi a?></r>");
    std::vector<std::string> seen;
    for (XmlNode a : child_elements_named(doc.root(), "a")) seen.emplace_back(*a.attribute("i"));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(child_elements_named(doc.root(), "c").empty());
    EXPECT_EQ(child_element(doc.root(), "b").name(), "b");
    EXPECT_FALSE(child_element(doc.root(), "c"));
    // A null node is a valid parent and gives a null child, so lookups can be chained without a
    // check at each step.
    EXPECT_FALSE(child_element(XmlNode(), "a"));
}

TEST(XmlReadTest, WalkXmlPathLooksOnlyIntoTheFirstChildOfEachName) {
    const XmlDocument doc =
        parsed_xml("<r><fillTypes/><fillTypes><fillType/></fillTypes><sounds><sound n=\"1\"/></sounds></r>");
    const XmlNode root = doc.root();
    // The walk enters the first, empty fillTypes and does not back up to the second, which does
    // hold a fillType.
    EXPECT_FALSE(walk_xml_path(root, "fillTypes.fillType"));
    EXPECT_EQ(walk_xml_path(root, "sounds.sound").attribute("n"), "1");
    EXPECT_EQ(walk_xml_path(root, "fillTypes").start(), child_element(root, "fillTypes").start());
    // An empty step anywhere fails the whole path. "r" fails because the walk starts at the
    // children of the given node, not at the node itself.
    for (const char* bad : {"", ".", "sounds.", ".sounds", "sounds..sound", "r", "sounds.sound.x"})
        EXPECT_FALSE(walk_xml_path(root, bad)) << bad;
}

TEST(XmlReadTest, AttributeU32AcceptsOnlyPlainDecimals) {
    struct Case {
        const char* value;
        std::optional<std::uint32_t> expected;
    };
    // White space around the number and one leading plus are accepted. The character references
    // put a real tab and line feed into the value, so trimming must cover more than spaces. One
    // past 4294967295 gives none instead of wrapping to 0.
    const Case cases[] = {
        {" +12 ", 12u},
        {"&#9;5&#10;", 5u},
        {"007", 7u},
        {"0", 0u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"-0", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"++1", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) {
        const XmlDocument doc = parsed_xml(std::string("<a v=\"") + c.value + "\"/>");
        EXPECT_EQ(attribute_u32(doc.root(), "v"), c.expected) << c.value;
    }
    const XmlDocument doc = parsed_xml("<a/>");
    EXPECT_EQ(attribute_u32(doc.root(), "v"), std::nullopt);
}

TEST(XmlReadTest, StripXmlCommentsKeepsLengthOffsetsAndLineBreaks) {
    // Each comment byte becomes one space, so the two-byte letter leaves two, while CR and LF
    // stay. "<!-->" counts as a complete comment, and an unclosed one is blanked to the end.
    const std::string text = "a<!--x\n\xC3\xA4\r\ny-->ref<!-->b<!--open\nz";
    const std::string stripped = strip_xml_comments(text);
    EXPECT_EQ(stripped, std::string("a") + "     \n  \r\n    " + "ref" + "     " + "b" + "        \n ");
    EXPECT_EQ(stripped.size(), text.size());
    EXPECT_EQ(stripped.find("ref"), text.find("ref"));
    EXPECT_EQ(strip_xml_comments("no comments"), "no comments");
}

TEST(XmlReadTest, ElementTextSpanCoversTheWholeContent) {
    struct Case {
        std::string text;
        std::optional<std::string> content;  // none: no span
    };
    // An empty element with an end tag has an empty span, while a self-closed one has none. A '>'
    // or '/' inside quotes must not be taken for the end of the tag.
    const Case cases[] = {
        {"<a>one<b/>two</a>", "one<b/>two"},
        {"<a x=\">\"><b>x</b></a>", "<b>x</b>"},
        {"<a></a>", ""},
        {"<a/>", std::nullopt},
        {"<a />", std::nullopt},
        {"<a x='/'/>", std::nullopt},
        {"<a>unclosed", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto span = element_text_span(c.text, 0, c.text.size());
        ASSERT_EQ(span.has_value(), c.content.has_value()) << c.text;
        if (span) {
            EXPECT_EQ(c.text.substr(span->start, span->end - span->start), *c.content) << c.text;
        }
    }
    // The range limits the search for the end tag.
    const std::string text = "<r><a>x</a><b/></r>";
    // <a> starts at 3, its content "x" is byte 6, and its end tag stops before 11.
    EXPECT_EQ(element_text_span(text, 3, 11), (ByteRange{6, 7}));
    EXPECT_EQ(element_text_span(text, 11, 15), std::nullopt);
}

TEST(XmlReadTest, RelSlashPathUsesForwardSlashes) {
    // A file outside the base keeps its full path.
    EXPECT_EQ(rel_slash_path("/m/map", "/m/map/data/a.xml"), "data/a.xml");
    EXPECT_EQ(rel_slash_path("/m/map", "/other/a.xml"), "/other/a.xml");
    EXPECT_EQ(rel_slash_path("/m/map", "/m/map/a\\b.dds"), "a/b.dds");
}

TEST(XmlReadTest, FindSlashFromGivesTheFolderBeforeTheEnd) {
    // The slashes are at 4 and 10. A slash at the end position itself is not counted, so an end of
    // 10 finds the one at 4 and an end of 4 finds none. An end past the text acts like its size.
    const std::string path = "mods/icons/icon.dds";
    EXPECT_EQ(find_slash_from(path, path.size()), "mods/icons");
    EXPECT_EQ(find_slash_from(path, path.find("/icon.")), "mods");
    EXPECT_EQ(find_slash_from(path, 4), "");
    EXPECT_EQ(find_slash_from(path, 1000), "mods/icons");
    EXPECT_EQ(find_slash_from("icon.dds", 8), "");
}

}  // namespace
}  // namespace vrn
