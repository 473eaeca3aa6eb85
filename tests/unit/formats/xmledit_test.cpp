/*
 * Runs the XML text editing functions on small literal documents and compares the returned text
 * byte for byte, so that spacing, quotes and line endings outside the edit are held fixed as well.
 * Parsing a text yields nodes, a node or a path yields byte offsets, and the edits take those
 * offsets together with the same text and return a new string. Offsets therefore belong to the
 * text they were taken from; once an edit changes the length, those behind it no longer fit. Many
 * tests are tables of cases walked by one loop, with the input streamed into the failure message
 * to tell the rows apart. The JSON and text forms of a path step are checked here too.
 */
#include "core/formats/xml/xmledit.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/formats/step_json.hpp"
#include "core/formats/xml/xml.hpp"
#include "support/formats/parsed_xml.hpp"

namespace vrn {
namespace {

using test::parsed_xml;

// The first element named `name` (document order) of a parsed text.
XmlNode element_named(const XmlDocument& doc, std::string_view name) {
    // The comparison uses the name without its prefix: asking for "item" finds <x:item />, while
    // the span of that element still reports "x:item".
    if (doc.root().name() == name) return doc.root();
    for (XmlNode n : doc.root().descendants())
        if (n.is_element() && n.name() == name) return n;
    // An empty node stands for no match. The tests ask for names their texts contain, so they use
    // the result unchecked.
    return {};
}

// ---- Paths and spans ---------------------------------------------------------------------

TEST(XmlPathTest, FindPathFollowsFirstMatchingChildBelowTheRoot) {
    // Near misses surround each target: Item and items stand before item, and the second <a> holds
    // the <c> that the first one lacks.
    const std::string text =
        "<map><fillTypes><fillType name=\"BARLEY\"/><fillType name=\" WHEAT \"/></fillTypes>"
        "<Item/><items/><item/>"
        "<a><b/></a><a><b><c/></b></a></map>";
    const XmlDocument doc = parsed_xml(text);
    struct Case {
        std::vector<Step> path;
        // Number of leading steps that found an element. A path that breaks off still reports the
        // deepest element reached.
        std::size_t count;
        // Rows that get no further than the root expect 0, the offset at which the root's tag
        // starts in this text.
        std::size_t element_start;  // npos: the root
    };
    // The value in the document is trimmed and compared without regard to case, so the step value
    // "wheat" finds " WHEAT ". The step's own value is taken as it stands: " wheat " finds nothing
    // and the count stays at 1, with fillTypes as the element. Tag and attribute names must match
    // whole and in case, so "item" passes over Item and items, and "nam" does not find name.
    const Case cases[] = {
        {{}, 0, 0},
        {{Step("map")}, 0, 0},  // the root is never a step
        {{Step("fillTypes"), Step("fillType", "name", "wheat")}, 2, text.find("<fillType name=\" WHEAT")},
        {{Step("fillTypes"), Step("fillType", "name", " wheat ")}, 1, text.find("<fillTypes>")},
        {{Step("fillTypes"), Step("fillType", "nam", "wheat")}, 1, text.find("<fillTypes>")},
        {{Step("item")}, 1, text.find("<item/>")},
        {{Step("ite")}, 0, 0},
        // Only the first <a> is looked into: no backtracking to the second.
        {{Step("a"), Step("b"), Step("c")}, 2, text.find("<b/>")},
    };
    for (const Case& c : cases) {
        const PathMatch m = find_path(doc, c.path);
        // The message names the last step, which an empty path does not have; calling back() on it
        // would be undefined.
        EXPECT_EQ(m.count, c.count) << (c.path.empty() ? "" : step_text(c.path.back()));
        EXPECT_EQ(m.element.start(), c.element_start) << (c.path.empty() ? "" : step_text(c.path.back()));
    }
}

TEST(XmlPathTest, ElementSpanGivesRangeWrittenTagAndLastChildElement) {
    const std::string text = "<root xmlns:x=\"urn:x\"><a/><!--c--><b>t</b>text<x:item /></root>";
    const XmlDocument doc = parsed_xml(text);
    // last_child is the offset at which the last child element starts. The comment, the <b>
    // element and the loose text before <x:item /> do not affect it.
    const ElementSpan root = element_span(doc.root());
    EXPECT_EQ(root.start, 0u);
    EXPECT_EQ(root.end, text.size());
    EXPECT_EQ(root.tag, "root");
    EXPECT_EQ(root.last_child, text.find("<x:item"));

    // The end offset is one past the final '>', so end minus start is the length that substr
    // needs.
    const ElementSpan b = element_span(element_named(doc, "b"));
    EXPECT_EQ(text.substr(b.start, b.end - b.start), "<b>t</b>");
    EXPECT_EQ(b.last_child, std::nullopt);  // text does not count

    const ElementSpan item = element_span(element_named(doc, "item"));
    EXPECT_EQ(item.tag, "x:item");
    EXPECT_EQ(item.end, text.find("</root>"));
}

TEST(XmlPathTest, StartTagEndSkipsQuotedGreaterThan) {
    // The result is the offset of the closing '>' itself. Both kinds of quote hide a '>' inside
    // them: here the ones in "1>2" and '>' are passed over and the one before "rest" is found.
    const std::string text = "<e x=\"1>2\" y='>'>rest>";
    EXPECT_EQ(start_tag_end(text, 0), text.find(">rest"));
    // The quote is never closed, so the '>' at offset 10 counts as part of the value. The scan
    // reaches the end and gives the last valid offset, 10 of 11 characters, not the size.
    EXPECT_EQ(start_tag_end("<e x=\"open>", 0), 10u);  // runs off the end: last offset
    EXPECT_EQ(start_tag_end("<a>", 0), 2u);
}

TEST(XmlPathTest, LineIndentIsLeadingSpacesAndTabsOfTheLine) {
    const std::string text = "<root>\n\t\t<a/>\n \f<b/>\n";
    // The offset may point anywhere in the line: two characters further on, inside the tag, the
    // answer is the same two tabs.
    EXPECT_EQ(line_indent(text, text.find("<a/>")), "\t\t");
    EXPECT_EQ(line_indent(text, text.find("<a/>") + 2), "\t\t");
    EXPECT_EQ(line_indent(text, 0), "");
    EXPECT_EQ(line_indent(text, text.find("<b/>")), " ");  // a form feed ends the run
}

TEST(StepTest, JsonFormWritesBothKeysInOrder) {
    // The comparison is on the dumped text, so key order matters. An ordered JSON object keeps the
    // order of insertion; the library's default object would sort "attr" before "tag". A step
    // without an attribute still writes the key, as null.
    EXPECT_EQ(step_to_json(Step("fillType")).dump(), R"({"tag":"fillType","attr":null})");
    EXPECT_EQ(step_to_json(Step("fillType", "name", "WHEAT")).dump(), R"({"tag":"fillType","attr":["name","WHEAT"]})");
    nlohmann::ordered_json j;
    // Assigning the vector goes through the library's conversion for user types, so this also
    // checks that a Step can be stored in JSON without calling step_to_json by hand.
    j["path"] = std::vector<Step>{Step("a"), Step("b", "n", "v")};
    EXPECT_EQ(j.dump(), R"({"path":[{"tag":"a","attr":null},{"tag":"b","attr":["n","v"]}]})");
}

TEST(StepTest, JsonReadingAcceptsOnlyTheDocumentedShapes) {
    struct Case {
        const char* json;
        std::optional<Step> expected;  // none: a reading error
    };
    // The tag is required and must be a string. A missing attr means the same as null; otherwise
    // it must be an array of exactly two strings. Key order is free and unknown keys such as
    // "other" are ignored.
    const Case cases[] = {
        {R"({"tag":"a"})", Step("a")},
        {R"({"tag":"a","attr":null})", Step("a")},
        {R"({"attr":["n","v"],"tag":"a","other":1})", Step("a", "n", "v")},
        {R"({"attr":null})", std::nullopt},
        {R"({"tag":1})", std::nullopt},
        {R"({"tag":"a","attr":["n"]})", std::nullopt},
        {R"({"tag":"a","attr":["n","v","w"]})", std::nullopt},
        {R"({"tag":"a","attr":[1,"v"]})", std::nullopt},
        {R"({"tag":"a","attr":{"n":"v"}})", std::nullopt},
        {R"({"tag":"a","attr":"n"})", std::nullopt},
        {R"(["a"])", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto step = step_from_json(nlohmann::ordered_json::parse(c.json));
        // Stops the test on a mismatch, so that below a step that was read guarantees an expected
        // one to dereference.
        ASSERT_EQ(step.has_value(), c.expected.has_value()) << c.json;
        if (step) {
            EXPECT_EQ(*step, *c.expected) << c.json;
        }
    }
    // One bad step fails the whole list; the good step before it is not returned on its own.
    const auto path = steps_from_json(nlohmann::ordered_json::parse(R"([{"tag":"a"},{"tag":2}])"));
    EXPECT_FALSE(path.has_value());
    const std::vector<Step> steps{Step("a"), Step("b", "n", "v")};
    EXPECT_EQ(steps_from_json(steps_to_json(steps)).value(), steps);
}

// Steps that differ must give different texts. A step without an attribute differs from one whose
// attribute name and value are both empty, and quotes and commas inside a name or value must not
// blur where one ends and the other begins.
TEST(StepTest, TextFormTellsStepsApart) {
    EXPECT_EQ(step_text(Step("a", "n", "v")), step_text(Step("a", "n", "v")));
    EXPECT_NE(step_text(Step("a")), step_text(Step("a", "", "")));
    EXPECT_NE(step_text(Step("a", "n\", \"v", "")), step_text(Step("a", "n", "\", \"v")));
}

// ---- Attribute edits ---------------------------------------------------------------------

TEST(EscapeAttrTest, EscapesMarkupCharactersOnce) {
    // Apostrophe and tab pass through unchanged here, unlike in escape_attr_value, which turns a
    // tab into a character reference.
    EXPECT_EQ(escape_attr("a&b<c\"d>e'f\tg"), "a&amp;b&lt;c&quot;d&gt;e'f\tg");
    // The input is taken as a raw value, so text that is already escaped gets escaped again. Pass
    // the value as read by the parser, not the characters cut from the file.
    EXPECT_EQ(escape_attr("&amp;"), "&amp;amp;");
}

// The cases where the writers' own escapers once differed: line breaks and tabs, '>' and the quote
// not in use. Whatever is written reads back as the value it was.
TEST(EscapeAttrTest, AValueSurvivesAReparseInEitherQuote) {
    struct Case {
        std::string value;
        char quote;
        std::string written;
    };
    // An XML parser turns a literal tab or line break in an attribute value into a space, so these
    // must be written as character references to survive: "a\r\nb" becomes a&#13;&#10;b. Of the
    // two quotes only the one that encloses the value is escaped. Characters outside ASCII, the
    // line separator U+2028 among them, stay as their UTF-8 bytes.
    const Case cases[] = {
        {"a\nb", '"', "a&#10;b"},
        {"a\r\nb", '"', "a&#13;&#10;b"},
        {"a\tb", '"', "a&#9;b"},
        {"<>&", '"', "&lt;&gt;&amp;"},
        {"say \"it's\"", '"', "say &quot;it's&quot;"},
        {"say \"it's\"", '\'', "say \"it&apos;s\""},
        {"&#10;", '"', "&amp;#10;"},
        {"\xC3\xA9 \xE2\x80\xA8", '"', "\xC3\xA9 \xE2\x80\xA8"},
    };
    for (const Case& c : cases) {
        const std::string written = escape_attr_value(c.value, c.quote);
        EXPECT_EQ(written, c.written) << c.value;
        // The enclosing quote has to be the one the value was escaped for, since the other quote
        // stands in it unescaped.
        const std::string text = std::string("<a v=") + c.quote + written + c.quote + "/>";
        auto doc = parse_xml(text, "x");
        ASSERT_TRUE(doc.has_value()) << text;
        // The fallback text makes a missing attribute differ from one that is present but empty.
        EXPECT_EQ(doc->root().attribute("v").value_or("(none)"), c.value) << text;
    }
}

TEST(SetAttributeTest, ReplacesOrAddsOnlyInTheStartTag) {
    struct Case {
        const char* text;
        const char* name;
        const char* value;
        const char* expected;
    };
    // Names are compared whole and literally: size is not found in sizeMax or xsize, and the dot
    // in a.b does not match the X of aXb. An existing value is replaced between its own quotes,
    // with the spacing around '=' kept. A new attribute goes straight after the last one, or after
    // the tag name, and before any white space that precedes the end of the tag. Within
    // apostrophes a double quote is escaped as well, which escape_attr_value would leave alone.
    const Case cases[] = {
        {R"(<a size = "1" b="2"/>)", "size", "5", R"(<a size = "5" b="2"/>)"},
        {R"(<a sizeMax="1"/>)", "size", "5", R"(<a sizeMax="1" size="5"/>)"},
        {R"(<a xsize="1"/>)", "size", "5", R"(<a xsize="1" size="5"/>)"},
        {R"(<a xsize="1" sizeMax="2" size="3"/>)", "size", "5", R"(<a xsize="1" sizeMax="2" size="5"/>)"},
        {R"(<a aXb="1"/>)", "a.b", "5", R"(<a aXb="1" a.b="5"/>)"},
        {R"(<a b="1" />)", "c", "v", R"(<a b="1" c="v" />)"},
        {"<a b=\"1\"\n  >x</a>", "c", "v", "<a b=\"1\" c=\"v\"\n  >x</a>"},
        {"<a>", "c", "v", "<a c=\"v\">"},
        {"<a\n\tsize=\"1\"/>", "size", "2", "<a\n\tsize=\"2\"/>"},
        {R"(<a x="1>2" size="3">)", "size", "4", R"(<a x="1>2" size="4">)"},
        {R"(<a size="1"><b size="2"/></a>)", "size", "a&b<\"c\"",
         R"(<a size="a&amp;b&lt;&quot;c&quot;"><b size="2"/></a>)"},
        {R"(<a><b size="2"/></a>)", "size", "9", R"(<a size="9"><b size="2"/></a>)"},
        // Single-quoted values are replaced in place, never duplicated; the value cannot break
        // out of its apostrophes.
        {R"(<a size='1' b="2"/>)", "size", "it's \"x\"", R"(<a size='it&apos;s &quot;x&quot;' b="2"/>)"},
        {R"(<a size = '' />)", "size", "7", R"(<a size = '7' />)"},
        // Text inside another attribute's value is not an attribute.
        {R"(<a title='x size="1"' size="2"/>)", "size", "9", R"(<a title='x size="1"' size="9"/>)"},
        {R"(<a title="size='1'"/>)", "size", "9", R"(<a title="size='1'" size="9"/>)"},
    };
    // Offset 0 is the '<' of the outer tag, so a child that carries the same attribute has to come
    // through unchanged.
    for (const Case& c : cases) EXPECT_EQ(set_attribute(c.text, 0, c.name, c.value), c.expected) << c.text;
}

TEST(SetAttributeTest, EditsTheTagAtTheOffsetAndKeepsTheRest) {
    const std::string text = "<r>\r\n  <a size=\"1\"/> <!-- size=\"x\" -->\r\n  <a/>\r\n</r>";
    const std::size_t second = text.rfind("<a/>");
    // The second <a> has no size, so it gains one, while the first element and the look-alike in
    // the comment stay as they are. The CRLF line endings must come through too.
    EXPECT_EQ(set_attribute(text, second, "size", "3"),
              "<r>\r\n  <a size=\"1\"/> <!-- size=\"x\" -->\r\n  <a size=\"3\"/>\r\n</r>");
    // Starts again from the unedited text, so the offset found in it is still right.
    const std::string edited = set_attribute(text, text.find("<a "), "size", "2");
    EXPECT_EQ(edited, "<r>\r\n  <a size=\"2\"/> <!-- size=\"x\" -->\r\n  <a/>\r\n</r>");
}

TEST(SetAttributeManyTest, AppliesFirstEditPerTagInOffsetOrder) {
    const std::string text = "<r><a/><b v=\"1\"/><c v='2'/></r>";
    const std::size_t a = text.find("<a"), b = text.find("<b"), c = text.find("<c");
    // Offsets all refer to the text before any edit, and the list may come unsorted. Two edits at
    // a share an offset, and the one listed first wins. The edit at b + 1 comes earlier in the
    // list than the one at b, yet it is dropped, because in offset order the tag at b has already
    // been dealt with.
    const std::vector<AttrEdit> edits{{c, "z"}, {a, "x"}, {a, "ignored"}, {b + 1, "inside b's tag"}, {b, "y"}};
    EXPECT_EQ(set_attribute_many(text, edits, "v"), "<r><a v=\"x\"/><b v=\"y\"/><c v='z'/></r>");
    EXPECT_EQ(set_attribute_many(text, {}, "v"), text);
}

TEST(SetAttributeManyTest, MatchesSingleEditsAppliedFromTheEnd) {
    std::string text = "<scene>\n";
    // Builds 60 elements that rotate through three states: a double-quoted value, a single-quoted
    // value with spaces around '=', and no attribute at all. This way both replacing and adding
    // are exercised.
    for (int i = 0; i < 60; ++i) {
        text += "  <Shape name=\"s" + std::to_string(i) + "\"";
        if (i % 3 == 0) text += " clipDistance=\"" + std::to_string(i) + "\"";
        if (i % 3 == 1) text += " clipDistance = '" + std::to_string(i) + "'";
        text += i % 2 ? "/>\n" : "></Shape>\n";
    }
    text += "</scene>\n";
    std::vector<std::size_t> offsets;
    // Closing tags are not picked up, since "</Shape" has a slash after the '<'.
    for (std::size_t p = text.find("<Shape"); p != std::string::npos; p = text.find("<Shape", p + 1))
        offsets.push_back(p);
    std::vector<AttrEdit> edits;
    // The factor 7 shuffles the order: k = 0, 2, 4, 6, 8, 10 picks elements 0, 14, 28, 42, 56, 10.
    // As 7 and 60 share no factor, the 30 edits hit 30 different elements. Each value holds a '<',
    // so escaping takes part as well.
    for (std::size_t k = 0; k < offsets.size(); k += 2)
        edits.push_back({offsets[(k * 7) % offsets.size()], "d<" + std::to_string(k)});

    std::vector<AttrEdit> sorted = edits;
    // The sort must be stable: among edits with equal offsets, the one listed first has to stay in
    // front for the first-wins rule to hold.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AttrEdit& x, const AttrEdit& y) { return x.offset < y.offset; });
    std::string expected = text;
    // Goes from the highest offset down. An edit can change the length of the text, which moves
    // everything behind it but nothing before it, so the offsets still to come stay right.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        // Finds the first edit with this offset and compares values, so a later edit for the same
        // tag would be left out unless it carried the same value.
        const bool first_of_offset = std::find_if(sorted.begin(), sorted.end(), [&](const AttrEdit& e) {
                                         return e.offset == it->offset;
                                     })->value == it->value;
        if (first_of_offset) expected = set_attribute(expected, it->offset, "clipDistance", it->value);
    }
    const std::string result = set_attribute_many(text, edits, "clipDistance");
    EXPECT_EQ(result, expected);
    EXPECT_TRUE(parse_xml(result, "x").has_value());
}

TEST(RemoveAttributeTest, RemovesTheAttributeWithItsLeadingWhiteSpace) {
    struct Case {
        const char* text;
        const char* name;
        const char* expected;
    };
    // The white space before the attribute goes with it and the white space after it stays: from
    // <a  b = "1" followed by a line break, both spaces go and the break remains before "/>". An
    // absent name leaves the text unchanged, and so does one that occurs only in a child element.
    const Case cases[] = {
        {R"(<a b="1" c="2"/>)", "b", R"(<a c="2"/>)"},
        {R"(<a b="1" c="2"/>)", "c", R"(<a b="1"/>)"},
        {R"(<a b="1"/>)", "x", R"(<a b="1"/>)"},
        {"<a  b = \"1\"\n/>", "b", "<a\n/>"},
        {R"(<a b='1' c="2"/>)", "b", R"(<a c="2"/>)"},
        {R"(<a xb="1" b="2"/>)", "b", R"(<a xb="1"/>)"},
        {R"(<a t='x b="1"' b="2"/>)", "b", R"(<a t='x b="1"'/>)"},
        {R"(<a c="1"><b c="2"/></a>)", "c", R"(<a><b c="2"/></a>)"},
        {R"(<a><b x="1"/></a>)", "x", R"(<a><b x="1"/></a>)"},
    };
    for (const Case& c : cases) EXPECT_EQ(remove_attribute(c.text, 0, c.name), c.expected) << c.text;
}

// ---- Inserting and removing --------------------------------------------------------------

TEST(ReindentTest, StripsCommonIndentAndJoinsWithTheLineEnding) {
    struct Case {
        const char* fragment;
        const char* indent;
        const char* nl;
        const char* expected;
    };
    // The common indentation is the smallest over the lines that count, the first included. In the
    // first row it is 2, so the line with 6 spaces keeps 4 behind the new tab. In the third row it
    // is 4, yet x drops all 6 of its spaces. A blank line is emptied and gets no indent, and a
    // line break at the end is dropped.
    const Case cases[] = {
        {"  a\n      b\n  c\n", "\t", "\r\n", "\ta\r\n\t    b\r\n\tc"},
        {"<a>\n    <b/>\n</a>", "  ", "\n", "  <a>\n      <b/>\n  </a>"},
        {"      x\n    y", ">", "\n", ">x\n>y"},  // the first line loses all its indentation
        {"a\n   \n\tb", "I", "\n", "Ia\n\nI\tb"},
        {"a\r\nb\r\n", "", "\n", "a\nb"},
        {"", "  ", "\n", ""},
        // Lines inside an element's text, CDATA or a comment are what the file says: they neither
        // move nor count as indentation.
        {"<a>\n    <b>x\ny &amp; z</b>\n</a>", "  ", "\n", "  <a>\n      <b>x\ny &amp; z</b>\n  </a>"},
        {"<a>\n    <b><![CDATA[x\n  y]]></b>\n    <!-- c\nd -->\n</a>", "\t", "\n",
         "\t<a>\n\t    <b><![CDATA[x\n  y]]></b>\n\t    <!-- c\nd -->\n\t</a>"},
        {"<a\n  b=\"1\"/>", "  ", "\n", "  <a\n    b=\"1\"/>"},
    };
    for (const Case& c : cases) EXPECT_EQ(reindent(c.fragment, c.indent, c.nl), c.expected) << c.fragment;
}

TEST(InsertChildTest, IndentsLikeSiblingsOrOneUnitBelowTheParent) {
    struct Case {
        const char* text;
        const char* parent;  // name of the parent element (first in document order)
        const char* child;
        const char* expected;
    };
    // A new child copies the indentation of the last sibling that starts its own line. Failing
    // that, it goes one unit below the parent: a tab under a parent indented by a tab, four spaces
    // otherwise, so 2 + 4 = 6 under the <p> indented by two. A self-closing parent is opened
    // first, and new lines use the document's line ending. In the mixed row, two spaces and two
    // tabs before </map> reach column 8, <title> stands at 12 and <en/> at 16, giving depths 0, 1
    // and 2.
    const Case cases[] = {
        {"<r>\n\t<a/>\n</r>\n", "r", "<b/>", "<r>\n\t<a/>\n\t<b/>\n</r>\n"},
        {"<r>\n\t<p>\n\t</p>\n</r>", "p", "<b/>", "<r>\n\t<p>\n\t\t<b/>\n\t</p>\n</r>"},
        {"<r>\n</r>", "r", "<b/>", "<r>\n    <b/>\n</r>"},
        {"<?xml version=\"1.0\"?>\r\n<r/>\r\n", "r", "<b/>", "<?xml version=\"1.0\"?>\r\n<r>\r\n    <b/>\r\n</r>\r\n"},
        {"<r>\n  <p>text</p>\n</r>", "p", "<b/>", "<r>\n  <p>text\n      <b/>\n  </p>\n</r>"},
        // Deeper lines in the file's unit (two spaces here), one level per step of the child's own.
        {"<r>\n  <a/>\n</r>", "r", "<b>\n    <c/>\n</b>", "<r>\n  <a/>\n  <b>\n    <c/>\n  </b>\n</r>"},
        // An element cut out of another file at its "<": its later lines keep their indentation
        // there, which says nothing of this file's depth.
        {"<r>\n\t<a/>\n</r>", "r", "<b>\n            <c>\n                <d/>\n            </c>\n        </b>",
         "<r>\n\t<a/>\n\t<b>\n\t\t<c>\n\t\t\t<d/>\n\t\t</c>\n\t</b>\n</r>"},
        // A source that mixes tabs and spaces is measured as shown, a tab reaching the next
        // multiple of four: its end tag stays level with its start, its children one step in.
        {"<m>\n    <maps>\n        <map a=\"1\"/>\n    </maps>\n</m>", "maps",
         "<map b=\"2\">\n\t\t\t<title>\n\t\t\t    <en/>\n\t\t\t</title>\n  \t\t</map>",
         "<m>\n    <maps>\n        <map a=\"1\"/>\n        <map b=\"2\">\n            <title>\n                <en/>\n"
         "            </title>\n        </map>\n    </maps>\n</m>"},
        // A multi-line text of the copied element reads back exactly, and depths are measured
        // from the element's own lines, not from the text's unindented second line.
        {"<r>\n\t<a/>\n</r>", "r",
         "<b>\n            <c><![CDATA[Zeile eins\nZeile zwei & drei]]></c>\n            <d>eins\n zwei</d>\n        </b>",
         "<r>\n\t<a/>\n\t<b>\n\t\t<c><![CDATA[Zeile eins\nZeile zwei & drei]]></c>\n\t\t<d>eins\n zwei</d>\n\t</b>\n</r>"},
        // The last child shares its line with the start tag: its indentation is not used.
        {"<r><a/>\n</r>", "r", "<b/>", "<r><a/>\n    <b/>\n</r>"},
        {"<r>\n  <p x=\"1\" />\n</r>", "p", "<b/>", "<r>\n  <p x=\"1\" >\n      <b/>\n  </p>\n</r>"},
    };
    for (const Case& c : cases) {
        // The span must come from a parse of the very text that is edited, since it holds nothing
        // but offsets into it.
        const XmlDocument doc = parsed_xml(c.text);
        EXPECT_EQ(insert_child(c.text, element_span(element_named(doc, c.parent)), c.child), c.expected) << c.text;
    }
}

TEST(InsertChildTest, NodeFormTrimsTheChild) {
    const std::string text = "<r>\n    <a/>\n</r>";
    const XmlDocument doc = parsed_xml(text);
    // Takes the parent as a node instead of a span. The white space around the child is cut off
    // first; otherwise its line breaks would end up in the result.
    EXPECT_EQ(insert_child_node(text, doc.root(), " \n<b/>\n\t"), "<r>\n    <a/>\n    <b/>\n</r>");
}

TEST(InsertAtPathTest, InsertsIntoExistingLevelsOrBuildsMissingOnes) {
    const std::string with = "<map>\n    <fruitTypes>\n        <x/>\n    </fruitTypes>\n</map>\n";
    const std::string without = "<map>\n    <other/>\n</map>\n";
    const std::string frag = "\n<fruitType name=\"A\"/>\n";
    struct Case {
        std::string text;
        std::vector<Step> path;
        std::string expected;
    };
    // Only the levels below the deepest match are built, each one step further in. The root is not
    // a step, so a path that begins with map looks for a <map> inside the root and builds a nested
    // one. A level that is built carries the step's attribute, escaped, so "x&y" is written as
    // x&amp;y. An empty path inserts directly into the root.
    const Case cases[] = {
        {with,
         {Step("fruitTypes")},
         "<map>\n    <fruitTypes>\n        <x/>\n        <fruitType name=\"A\"/>\n    </fruitTypes>\n</map>\n"},
        {without,
         {Step("fruitTypes")},
         "<map>\n    <other/>\n    <fruitTypes>\n        <fruitType name=\"A\"/>\n    </fruitTypes>\n</map>\n"},
        {with,
         {Step("map"), Step("fruitTypes")},
         "<map>\n    <fruitTypes>\n        <x/>\n    </fruitTypes>\n    <map>\n        <fruitTypes>\n"
         "            <fruitType name=\"A\"/>\n        </fruitTypes>\n    </map>\n</map>\n"},
        {"<map>\r\n\t<a/>\r\n</map>",
         {Step("b", "id", "x&y")},
         "<map>\r\n\t<a/>\r\n\t<b id=\"x&amp;y\">\r\n\t\t<fruitType name=\"A\"/>\r\n\t</b>\r\n</map>"},
        {"<map/>", {}, "<map>\n    <fruitType name=\"A\"/>\n</map>"},
    };
    for (const Case& c : cases) {
        const auto result = insert_at_path(c.text, c.path, frag);
        ASSERT_TRUE(result.has_value()) << c.text;
        EXPECT_EQ(*result, c.expected) << c.text;
    }
}

TEST(InsertAtPathTest, FindsTheLevelsItBuiltBefore) {
    const std::vector<Step> path{Step("fillTypes"), Step("fillType", "name", "A&B")};
    const auto once = insert_at_path("<map>\n</map>", path, "<x/>");
    ASSERT_TRUE(once.has_value());
    // The first call writes the name as A&amp;B, and the second must match it against the parsed
    // value A&B. If the escaped text were compared, a second fillType would be built beside the
    // first.
    const auto twice = insert_at_path(*once, path, "<y/>");
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(*twice,
              "<map>\n    <fillTypes>\n        <fillType name=\"A&amp;B\">\n            <x/>\n"
              "            <y/>\n        </fillType>\n    </fillTypes>\n</map>");
}

TEST(InsertAtPathTest, RefusesTextThatIsNotXml) {
    // Mismatched tags, no markup, no text at all and a second root element: each must give an
    // error of the Xml kind instead of an edited text.
    for (const char* text : {"<map><a></map>", "not xml", "", "<map/><extra/>"}) {
        const auto result = insert_at_path(text, {Step("a")}, "<b/>");
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error().kind, CoreError::Kind::Xml) << text;
        EXPECT_TRUE(result.error().text.starts_with("xml: ")) << result.error().text;
    }
}

TEST(RemoveSpanTest, RemovesWholeLinesWhenNothingElseStandsOnThem) {
    struct Case {
        std::string text;
        std::string span;  // the text removed (first occurrence)
        std::string expected;
    };
    // A line goes completely, with its indentation, line break and trailing spaces, if only white
    // space is left on it. Otherwise just the span is cut: with the comment beside it, the 4
    // spaces of indentation and the one before the comment remain, 5 in all. On a last line
    // without a line break of its own, the break before it stays.
    const Case cases[] = {
        {"<r>\n    <a/>\n    <b/>\n</r>", "<a/>", "<r>\n    <b/>\n</r>"},
        {"<r>\n    <a/> <!--c-->\n</r>", "<a/>", "<r>\n     <!--c-->\n</r>"},
        {"<r/>\n<a/>", "<a/>", "<r/>\n"},
        {"<r>\r\n  <a/>\r\n</r>", "<a/>", "<r>\r\n</r>"},
        {"<r>\n  <a>\n  </a>  \n</r>", "<a>\n  </a>", "<r>\n</r>"},
        {"<r>\n  x<a/>\n</r>", "<a/>", "<r>\n  x\n</r>"},
    };
    for (const Case& c : cases) {
        const std::size_t at = c.text.find(c.span);
        // The range is half open: the end is the offset just past the last character removed.
        EXPECT_EQ(remove_span(c.text, at, at + c.span.size()), c.expected) << c.text;
    }
}

// ---- Token lists -------------------------------------------------------------------------

TEST(TokenListTest, HasTokenSplitsAtUnicodeWhiteSpaceAndFoldsAsciiCase) {
    // The bytes E3 80 80 are the ideographic space U+3000, which separates OAT from RYE as a blank
    // would.
    const std::string list =
        "WHEAT  barley\tOAT\xE3\x80\x80"
        "RYE \xC3\x84PFEL";
    for (const char* yes : {"wheat", "Barley", "oat", "rye", "\xC3\x84pfel"})
        EXPECT_TRUE(list_has_token(list, yes)) << yes;
    // The token asked for is neither split nor trimmed, so one that contains white space cannot
    // match, and the empty token is not found either. Case folding stops at ASCII: the capital
    // umlaut in the list does not match its small form.
    for (const char* no : {"WHEAT BARLEY", "", "whea", "\xC3\xA4pfel", " OAT"})
        EXPECT_FALSE(list_has_token(list, no)) << no;
}

TEST(TokenListTest, AddAppendsAfterTheLastToken) {
    struct Case {
        const char* text;
        // None means the list is the element's text, not an attribute.
        std::optional<std::string_view> attr;
        const char* token;
        // None means there is nothing to write: the token is already there in some case, or the
        // named attribute is missing.
        std::optional<std::string> expected;
    };
    // White space behind the last token stays behind the new one, so 'WHEAT ' becomes 'WHEAT OAT '
    // and a closing tag on its own line stays there. An empty list takes the token without a
    // space, and a self-closing element is opened to hold it.
    const Case cases[] = {
        {R"(<s fillTypes="WHEAT BARLEY"/>)", "fillTypes", "OAT", R"(<s fillTypes="WHEAT BARLEY OAT"/>)"},
        {R"(<s fillTypes=""/>)", "fillTypes", "OAT", R"(<s fillTypes="OAT"/>)"},
        {R"(<s fillTypes='WHEAT '/>)", "fillTypes", "OAT", R"(<s fillTypes='WHEAT OAT '/>)"},
        {R"(<s fillTypes="WHEAT OAT"/>)", "fillTypes", "oat", std::nullopt},
        {R"(<s other="WHEAT"/>)", "fillTypes", "OAT", std::nullopt},
        {"<fillTypes>\n        WHEAT\n</fillTypes>", std::nullopt, "OAT",
         "<fillTypes>\n        WHEAT OAT\n</fillTypes>"},
        {"<fillTypes></fillTypes>", std::nullopt, "OAT", "<fillTypes>OAT</fillTypes>"},
        {"<fillTypes>wheat</fillTypes>", std::nullopt, "WHEAT", std::nullopt},
        {"<fillTypes/>", std::nullopt, "WHEAT", "<fillTypes>WHEAT</fillTypes>"},
        {"<fillTypes a=\"1\" />", std::nullopt, "WHEAT", "<fillTypes a=\"1\" >WHEAT</fillTypes>"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(add_list_token(text, 0, text.size(), "fillTypes", c.attr, c.token), c.expected) << text;
    }
}

TEST(TokenListTest, AddTouchesOnlyTheGivenElement) {
    const std::string text = "<r><f>A</f><f>C</f><f/></r>";
    const std::size_t first = text.find("<f>");
    // The range runs from the element's '<' to just past its end, here the start of the next <f>.
    // A sibling with the same tag outside that range is left alone.
    EXPECT_EQ(add_list_token(text, first, text.find("<f>C"), "f", std::nullopt, "B"), "<r><f>A B</f><f>C</f><f/></r>");
    const std::size_t last = text.find("<f/>");
    EXPECT_EQ(add_list_token(text, last, last + 4, "f", std::nullopt, "D"), "<r><f>A</f><f>C</f><f>D</f></r>");
}

TEST(TokenListTest, RemoveTakesEveryOccurrenceAndReportsAnEmptyList) {
    struct Case {
        const char* text;
        std::optional<std::string_view> attr;
        const char* token;
        std::optional<std::string> expected;
        bool empty = false;
    };
    // The white space before a token goes with it. For ' A B a ' without A, both " A" and " a"
    // disappear and ' B ' is left. In the multi-line lists this removes the token's whole line
    // while the break before the closing tag stays. The result is none if the token, the attribute
    // or any content is missing.
    const Case cases[] = {
        {R"(<s l="WHEAT BARLEY OAT"/>)", "l", "BARLEY", R"(<s l="WHEAT OAT"/>)"},
        {R"(<s l="WHEAT BARLEY OAT"/>)", "l", "oat", R"(<s l="WHEAT BARLEY"/>)"},
        {R"(<s l="WHEAT"/>)", "l", "wheat", R"(<s l=""/>)", true},
        {R"(<s l=' A B a '/>)", "l", "A", R"(<s l=' B '/>)"},
        {R"(<s l="A B"/>)", "l", "C", std::nullopt},
        {R"(<s m="A"/>)", "l", "A", std::nullopt},
        {"<f>\n    A\n    B\n</f>", std::nullopt, "B", "<f>\n    A\n</f>"},
        {"<f>\n    A\n    B\n</f>", std::nullopt, "a", "<f>\n    B\n</f>"},
        {"<f>\n    A\n</f>", std::nullopt, "A", "<f>\n</f>", true},
        {"<f/>", std::nullopt, "A", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const auto r = remove_list_token(text, 0, text.size(), c.attr, c.token);
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << text << " - " << c.token;
        // Past the check above, no result means none was expected, so this row is finished.
        if (!r) continue;
        EXPECT_EQ(r->text, *c.expected) << text << " - " << c.token;
        // The flag is set only if no token is left; white space that remains, as in the <f> that
        // keeps a line break, does not count as content.
        EXPECT_EQ(r->list_empty, c.empty) << text << " - " << c.token;
    }
}

}  // namespace
}  // namespace vrn
