/*
 * Checks the XML reader: the tree it builds, the decoded values, the byte ranges of nodes in the
 * source text, and its errors. Most tests parse a short literal through parse_ok and walk the tree
 * by node handles, comparing against offsets counted by hand. The ranges matter most, since an
 * edit of a file cuts its text at these places. Later tests use large or generated texts to reach
 * what small ones cannot, such as pooled values, links worked out by counting, and memory use.
 */
#include <gtest/gtest.h>

#include "core/base/pathtext.hpp"

#include <string>
#include <vector>

#include "core/formats/xml/xml.hpp"
#include "support/system/allocwatch.hpp"
#include "support/formats/generated_scene.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;

namespace {

// A failed parse is recorded with its message and text, and an empty document is returned. EXPECT
// is used because ASSERT can only leave a function that returns void.
XmlDocument parse_ok(std::string_view text) {
    auto doc = parse_xml(text, "test.xml");
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message()) << "\nin: " << text;
    return doc ? std::move(*doc) : XmlDocument{};
}

// The first element in document order (the root included) with that qualified name.
XmlNode find(const XmlDocument& doc, std::string_view qname) {
    // The root is tested by itself because descendants() leaves out the node it starts from. When
    // nothing matches, the result is an empty handle, which tests false.
    if (doc.root().qname() == qname) return doc.root();
    for (XmlNode n : doc.root().descendants()) {
        if (n.is_element() && n.qname() == qname) return n;
    }
    return {};
}

// Every text node below the root, joined.
std::string all_text(const XmlDocument& doc) {
    std::string out;
    for (XmlNode n : doc.root().descendants()) {
        if (n.is_text()) out += *n.text();
    }
    return out;
}

// A short label per node: element qname, "#text", "#comment" or "?target".
std::vector<std::string> labels(const XmlNode::Range& range) {
    // Turns a range into strings so that a test can compare kinds, names and order in one go, and
    // a failure prints both lists.
    std::vector<std::string> out;
    for (XmlNode n : range) {
        switch (n.kind()) {
            case XmlNodeKind::Element: out.emplace_back(n.qname()); break;
            case XmlNodeKind::Text: out.emplace_back("#text"); break;
            case XmlNodeKind::Comment: out.emplace_back("#comment"); break;
            case XmlNodeKind::ProcessingInstruction: out.push_back("?" + std::string(n.qname())); break;
        }
    }
    return out;
}

}  // namespace

TEST(XmlParseTest, ElementByteRanges) {
    // Offsets count bytes from 0, and both ends point one past the last byte. In the first case
    // "<a" begins at 3, its start tag of 9 bytes ends at 12, and after one byte of text and the
    // 4-byte end tag the element ends at 17. For a self-closed element both ends are the same.
    struct Case {
        const char* label;
        std::string text;
        std::string qname;
        std::size_t start, start_tag_end, end;
    };
    const Case cases[] = {
        {"element with end tag", "<r><a x=\"1\">t</a></r>", "a", 3, 12, 17},
        {"root", "<?xml version=\"1.0\"?>\n<r>\n</r>\n", "r", 22, 25, 30},
        {"self-closed", "<r><b/></r>", "b", 3, 7, 7},
        {"self-closed with blanks and attribute", "<r><b  x='1' /></r>", "b", 3, 15, 15},
        {"multi-byte UTF-8 before", "<r>\xC3\xA9\xE2\x82\xAC<c/></r>", "c", 8, 12, 12},
        {"byte-order mark counts", "\xEF\xBB\xBF<r/>", "r", 3, 7, 7},
        {"CRLF line ends count as two bytes", "<r>\r\n<a/>\r\n</r>", "a", 5, 9, 9},
        {"after references", "<r>&amp;&#x41;<a/></r>", "a", 14, 18, 18},
        {"end tag with blanks", "<r><a></a  ></r>", "a", 3, 6, 12},
        {"quoted '>' in the start tag", "<r><a x=\"1>2\" y='>'>t</a></r>", "a", 3, 20, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const XmlDocument doc = parse_ok(c.text);
        const XmlNode n = find(doc, c.qname);
        ASSERT_TRUE(n);
        EXPECT_EQ(n.start(), c.start);
        EXPECT_EQ(n.start_tag_end(), c.start_tag_end);
        EXPECT_EQ(n.end(), c.end);
    }
}

// Takes each range back to the text it came from, over a scene too large to count by hand. The
// generator writes its end tags without blanks, so an end tag's length is the name's plus 3.
TEST(XmlParseTest, GeneratedSceneRangesMatchTheText) {
    const std::string text = test::make_i3d_like(200'000);
    const XmlDocument doc = parse_ok(text);
    std::size_t shapes = 0;
    std::size_t elements = 0;
    for (XmlNode n : doc.root().descendants()) {
        if (!n.is_element()) continue;
        ++elements;
        const XmlNodeData& d = n.data();
        const std::string q(n.qname());
        ASSERT_EQ(text.substr(d.start, q.size() + 1), "<" + q);
        ASSERT_EQ(text[n.start_tag_end() - 1], '>');
        // Equal ends mark a self-closed element; otherwise the element has to close with its own
        // end tag.
        if (d.end == n.start_tag_end()) {
            ASSERT_EQ(text.substr(d.end - 2, 2), "/>");
        } else {
            ASSERT_EQ(text.substr(d.end - q.size() - 3, q.size() + 3), "</" + q + ">");
        }
        if (q == "Shape") {
            ++shapes;
            EXPECT_EQ(n.parent().qname(), "TransformGroup");
            // The generator numbers its shapes from 0 in document order. The counter has already
            // been raised for this one, hence the - 1.
            EXPECT_EQ(n.attribute("name"), "shape" + std::to_string(shapes - 1));
        }
    }
    // Without a lower bound the loop would also pass on a tree that lost most of its nodes.
    EXPECT_GT(shapes, 400u);
    EXPECT_GT(elements, shapes);
}

// qname() gives the name as written and name() the part after the last colon, so "y:z:w" is "w".
// Prefixes are not resolved, and an xmlns declaration stays an ordinary attribute. child()
// compares the short name, so asking it for "x:item" finds nothing.
TEST(XmlParseTest, PrefixedNamesKeepTheQualifiedName) {
    const XmlDocument doc = parse_ok("<x:r xmlns:x=\"urn:x\"><x:item a=\"1\"/><plain/><y:z:w/></x:r>");
    const XmlNode root = doc.root();
    EXPECT_EQ(root.qname(), "x:r");
    EXPECT_EQ(root.name(), "r");
    EXPECT_EQ(root.attribute("xmlns:x"), "urn:x");
    const XmlNode item = root.first_child_element();
    EXPECT_EQ(item.qname(), "x:item");
    EXPECT_EQ(item.name(), "item");
    EXPECT_EQ(item.attribute("a"), "1");
    EXPECT_EQ(root.child("item"), item);  // child() looks at the local name
    EXPECT_EQ(root.child("plain").name(), "plain");
    EXPECT_EQ(root.last_child_element().name(), "w");
    EXPECT_FALSE(root.child("x:item"));
}

TEST(XmlParseTest, AttributesAreDecodedAndKeepTheirOrder) {
    const XmlDocument doc = parse_ok(
        "<r b=\"x &amp; y\" a=\"&#x41;&#66;&lt;\" c='say \"hi\"' d=\"l1&#10;l2\" e=\"t\tx\n\" "
        "f=\"\" g=\"&#xE9;\"/>");
    const XmlNode r = doc.root();
    std::vector<std::pair<std::string, std::string>> got;
    for (const XmlAttribute& a : r.attributes()) got.emplace_back(a.name, a.value);
    // The order is that of the source, b before a, and pairs are compared so that a swap would
    // fail.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"b", "x & y"},      {"a", "AB<"},
        {"c", "say \"hi\""}, {"d", "l1\nl2"},  // a character reference keeps the line feed
        {"e", "t x "},                         // literal tab and line feed are normalised to blanks
        {"f", ""},           {"g", "\xC3\xA9"},
    };
    EXPECT_EQ(got, want);
    // An attribute written with an empty value is present, while a missing one gives nullopt;
    // callers can tell the two apart. The lookup of "B" shows that case counts.
    EXPECT_TRUE(r.has_attribute("f"));
    EXPECT_EQ(r.attribute("missing"), std::nullopt);
    EXPECT_EQ(r.attribute("B"), std::nullopt);
}

TEST(XmlParseTest, DeclaredEncodingDoesNotReDecodeUtf8) {
    // The reader receives UTF-8 whatever the declaration says.
    const XmlDocument doc =
        parse_ok("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r n=\"\xC3\xA9\">\xE2\x82\xAC</r>");
    // Had the declaration been followed, the two bytes C3 A9 would have been read as two Latin-1
    // characters instead of one é.
    EXPECT_EQ(doc.root().attribute("n"), "\xC3\xA9");
    EXPECT_EQ(doc.root().text(), "\xE2\x82\xAC");
}

// References, CDATA sections and plain text that touch one another become a single node. Its value
// is the decoded text, but its range covers the source as written, so the two lengths often
// differ.
TEST(XmlParseTest, CharacterDataMergesIntoOneTextNode) {
    struct Case {
        const char* label;
        std::string text;
        std::string merged;
        std::size_t start, end;
    };
    // In the first case 36 source bytes, 3 to 39, give a value of 15 bytes; "&amp;" inside CDATA
    // stays as it is. In the last, the empty CDATA section adds nothing to the value, yet the node
    // starts at 3, where the section opens, and not at the z.
    const Case cases[] = {
        {"references and CDATA", "<r>a &amp; b<![CDATA[<c>&amp;]]>d&#x41;</r>", "a & b<c>&amp;dA", 3, 39},
        {"CRLF normalised", "<r>x\r\ny</r>", "x\ny", 3, 7},
        {"internal entity", "<!DOCTYPE r [<!ENTITY e \"ee\">]><r>a&e;b</r>", "aeeb", 34, 39},
        {"CDATA alone", "<r><![CDATA[]]>z</r>", "z", 3, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const XmlDocument doc = parse_ok(c.text);
        const XmlNode t = doc.root().first_child();
        ASSERT_TRUE(t);
        EXPECT_TRUE(t.is_text());
        // No sibling may follow: a second text node would mean the run had been split.
        EXPECT_FALSE(t.next_sibling());
        EXPECT_EQ(t.text(), c.merged);
        EXPECT_EQ(doc.root().text(), c.merged);
        EXPECT_EQ(t.start(), c.start);
        EXPECT_EQ(t.end(), c.end);
    }
}

TEST(XmlParseTest, CommentsAndProcessingInstructionsAreNodes) {
    const std::string text = "<r>x<!-- note --><?pi some data?><a/>y</r>";
    const XmlDocument doc = parse_ok(text);
    const XmlNode r = doc.root();
    EXPECT_EQ(labels(r.children()), (std::vector<std::string>{"#text", "#comment", "?pi", "a", "#text"}));
    const XmlNode comment = r.first_child().next_sibling();
    // The value leaves out the delimiters, while the range below takes them in. For a processing
    // instruction the blank after the target is dropped as well.
    EXPECT_EQ(comment.value(), " note ");
    EXPECT_EQ(text.substr(comment.start(), comment.end() - comment.start()), "<!-- note -->");
    const XmlNode pi = comment.next_sibling();
    EXPECT_EQ(pi.value(), "some data");
    EXPECT_EQ(text.substr(pi.start(), pi.end() - pi.start()), "<?pi some data?>");
    // Texts are split by the comment, not merged across it.
    EXPECT_EQ(r.first_child().text(), "x");
    EXPECT_EQ(r.last_child().text(), "y");
    EXPECT_EQ(r.first_child_element().qname(), "a");
    EXPECT_EQ(r.last_child_element().qname(), "a");
}

// White space between tags counts as text nodes here, so plain sibling steps meet it; the element
// variants skip it along with comments.
TEST(XmlParseTest, TreeNavigationAndIteration) {
    const XmlDocument doc = parse_ok("<r>\n  <a><b/>t</a><!--c--><d k=\"v\"/>\n</r>");
    const XmlNode r = doc.root();
    EXPECT_EQ(labels(r.children()), (std::vector<std::string>{"#text", "a", "#comment", "d", "#text"}));
    EXPECT_EQ(labels(r.child_elements()), (std::vector<std::string>{"a", "d"}));
    // Descendants come in document order, each parent before its children, and at all depths.
    EXPECT_EQ(labels(r.descendants()),
              (std::vector<std::string>{"#text", "a", "b", "#text", "#comment", "d", "#text"}));
    const XmlNode a = r.child("a");
    // The walk has to stop at the end of a's subtree and not run on into the comment and d that
    // follow it.
    EXPECT_EQ(labels(a.descendants()), (std::vector<std::string>{"b", "#text"}));
    EXPECT_EQ(labels(a.children()), (std::vector<std::string>{"b", "#text"}));
    const XmlNode d = r.child("d");
    // A childless node gives empty ranges, even though it is followed by another node in document
    // order.
    EXPECT_TRUE(labels(d.descendants()).empty());
    EXPECT_TRUE(labels(d.children()).empty());
    EXPECT_TRUE(labels(d.child_elements()).empty());
    EXPECT_EQ(a.next_sibling_element(), d);
    EXPECT_EQ(d.prev_sibling().kind(), XmlNodeKind::Comment);
    EXPECT_EQ(d.parent(), r);
    EXPECT_EQ(a.first_child().parent(), a);
    EXPECT_FALSE(r.parent());
    EXPECT_FALSE(d.next_sibling_element());
    EXPECT_FALSE(r.child("b"));         // only children, not deeper descendants
    EXPECT_EQ(r.text(), "\n  ");        // the first child is the white space before a
    EXPECT_EQ(a.text(), std::nullopt);  // a's first child is an element
    EXPECT_EQ(xml_root_element(doc), r);

    // An empty handle answers everything with nothing.
    const XmlNode none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.is_element());
    EXPECT_FALSE(none.parent());
    EXPECT_FALSE(none.first_child_element());
    EXPECT_FALSE(none.child("a"));
    EXPECT_TRUE(none.attributes().empty());
    EXPECT_EQ(none.attribute("k"), std::nullopt);
    EXPECT_EQ(none.text(), std::nullopt);
    EXPECT_TRUE(labels(none.children()).empty());
    EXPECT_TRUE(labels(none.descendants()).empty());
}

TEST(XmlParseTest, DocumentStaysValidWithoutItsText) {
    auto text = std::make_unique<std::string>("<r a=\"1\"><b>hello</b></r>");
    const XmlDocument doc = parse_ok(*text);
    // The caller's string is gone before any value is read, so a document that pointed into it
    // would read freed memory. parse_xml keeps a copy of the text for this reason.
    text.reset();
    XmlDocument moved = std::move(const_cast<XmlDocument&>(doc));
    EXPECT_EQ(moved.root().attribute("a"), "1");
    EXPECT_EQ(moved.root().child("b").text(), "hello");
}

TEST(XmlParseTest, DocumentTypeDeclarationsAreAccepted) {
    // A bare declaration, one with an internal subset, and one naming an outside DTD. The last has
    // a host under the reserved .invalid domain, so the parse has to succeed without the DTD.
    const char* texts[] = {
        "<!DOCTYPE r><r/>",
        "<!DOCTYPE r [\n<!ELEMENT r ANY>\n<!ATTLIST r a CDATA \"dflt\">\n<!-- c -->\n]>\n<r/>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r PUBLIC \"-//X//DTD X//EN\" \"http://example.invalid/x.dtd\">\n<r/>",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const XmlDocument doc = parse_ok(t);
        EXPECT_EQ(doc.root().qname(), "r");
    }
}

// The parse must succeed and simply leave the outside content out, both as text and as a default
// attribute. The files named really exist, so a reader that did follow the references would find
// them and the test would notice.
TEST(XmlParseTest, ExternalEntitiesAndDtdsAreNeverLoaded) {
    const test::TempDir dir;
    const std::string secret = "SECRET-CONTENT";
    const std::string text_file = dir.write("secret.txt", secret).string();
    const std::string dtd_file =
        dir.write("ext.dtd", "<!ENTITY x \"" + secret + "\">\n<!ATTLIST r a CDATA \"" + secret + "\">").string();
    // The four ways in are a file URL, a plain path, an outside DTD for the whole document, and a
    // parameter entity that pulls the DTD in. In the last two x is declared only in the DTD that
    // is not read. XML does not count such a reference as an error, unlike the undefined entity in
    // a document without a DTD further down.
    const std::string cases[] = {
        "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + text_file + "\">]><r>a&ext;b</r>",
        "<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + text_file + "\">]><r>a&ext;b</r>",
        "<!DOCTYPE r SYSTEM \"" + dtd_file + "\"><r>a&x;b</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd_file + "\"> %p;]><r>a&x;b</r>",
    };
    for (const std::string& t : cases) {
        SCOPED_TRACE(t);
        const XmlDocument doc = parse_ok(t);
        // Loading would have put the secret between a and b, or into the attribute a through the
        // DTD's default.
        EXPECT_EQ(all_text(doc), "ab");
        EXPECT_EQ(doc.root().attribute("a"), std::nullopt);
    }
}

// Each level holds ten references to the one below, so lol9 stands for 10^9 copies of "lol", about
// 3 GB, from a text of well under 2 KB. The parse has to end in an ordinary error and not try to
// build that.
TEST(XmlParseTest, EntityExpansionBombFails) {
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
        // Level 1 refers to the base entity, which has no number, so the suffix is left empty
        // there.
        for (int j = 0; j < 10; ++j) bomb += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<lolz>&lol9;</lolz>\n";
    const auto doc = parse_xml(bomb, "bomb.xml");
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().kind, CoreError::Kind::Xml);
    EXPECT_TRUE(doc.error().message().starts_with("XML: bomb.xml: ")) << doc.error().message();
}

TEST(XmlParseTest, ErrorsNameTheDocumentLineAndColumn) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Lines and columns count from 1. In the first case the blanks and "<a>" fill columns 1 to 5
    // and "</" 6 and 7, so column 8 is the name in the wrong end tag. A duplicate attribute is
    // placed at its second use. An element from an entity is placed at the reference: after
    // "<r><s/>" that is column 8.
    const Case cases[] = {
        {"<r>\n  <a></r>", "XML: map.xml: mismatched tag at line 2, column 8"},
        {"<r><a>", "XML: map.xml: no element found at line 1, column 7"},
        {"", "XML: map.xml: no element found at line 1, column 1"},
        {"   \n", "XML: map.xml: no element found at line 2, column 1"},
        {"<r>&</r>", "XML: map.xml: not well-formed (invalid token) at line 1, column 5"},
        {"<r/><s/>", "XML: map.xml: junk after document element at line 1, column 5"},
        {"<r>&undefined;</r>", "XML: map.xml: undefined entity at line 1, column 4"},
        {"<r a=\"1\" a=\"2\"/>", "XML: map.xml: duplicate attribute at line 1, column 10"},
        // Its range would be the reference's, where an edit breaks the file.
        {"<!DOCTYPE r [<!ENTITY e \"<a x='1'/>\">]>\n<r>&e;</r>",
         "XML: map.xml: element inside an entity reference at line 2, column 4"},
        {"<!DOCTYPE r [<!ENTITY e \"t<a>u</a>\">]>\n<r><s/>&e;</r>",
         "XML: map.xml: element inside an entity reference at line 2, column 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto doc = parse_xml(c.text, "map.xml");
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error().kind, CoreError::Kind::Xml);
        EXPECT_EQ(doc.error().message(), c.message);
    }
}

TEST(XmlParseTest, CheckedParseNamesThePath) {
    // The path as given, in the host's separator.
    const std::filesystem::path path = std::filesystem::path("maps") / "map.xml";
    const auto doc = parse_xml_checked("<r>", path);
    ASSERT_FALSE(doc.has_value());
    EXPECT_TRUE(doc.error().message().starts_with("XML: " + path_utf8(path) + ": ")) << doc.error().message();
    EXPECT_TRUE(parse_xml_checked("<r/>", "x.xml").has_value());
}

TEST(XmlParseTest, LongValuesAndManyNodesSurvivePooling) {
    // Values larger than a pool block, and enough small ones to fill several blocks.
    const std::string big(3 << 20, 'v');
    std::string text = "<r big=\"" + big + "\">";
    for (int i = 0; i < 30000; ++i) text += "<e n=\"" + std::to_string(i) + "\">text" + std::to_string(i) + "</e>";
    text += big + "</r>";
    const XmlDocument doc = parse_ok(text);
    EXPECT_EQ(doc.root().attribute("big"), big);
    int i = 0;
    for (XmlNode e : doc.root().child_elements()) {
        // Each element carries its own number, so a value read from the wrong place in a pool
        // shows at the first element it touches. ASSERT stops there and spares thousands of
        // repeated failures.
        ASSERT_EQ(e.attribute("n"), std::to_string(i));
        ASSERT_EQ(e.text(), "text" + std::to_string(i));
        ++i;
    }
    EXPECT_EQ(i, 30000);
    EXPECT_EQ(doc.root().last_child().text(), big);
}

TEST(XmlParseTest, ValuesReadTheSameWhereverTheyAreKept) {
    // Each value as the reader gives it, whether the text holds it as written or the parser
    // decoded it (references, CDATA, line ends, defaults from the document type).
    const std::string text =
        "<!DOCTYPE r [<!ATTLIST e d CDATA \"dflt\">]>\r\n"
        "<r><e a=\"x&amp;y\" b='1>2' c=\"plain\"/><e c=\"&lt;\" a=\"q\">t&#65;</e>"
        "<!-- one\r\ntwo --><!--raw--><?pi?><?pj d\r\nx?>"
        "<f>a\r\nb</f><g><![CDATA[c]]></g><h>as written</h></r>";
    const XmlDocument doc = parse_ok(text);
    const XmlNode r = doc.root();
    std::vector<std::string> got;
    for (XmlNode n : r.descendants()) {
        // One line per node: name, bar, value, then the attributes. Texts and comments have no
        // name, so their lines begin with the bar.
        std::string line = std::string(n.qname()) + "|" + std::string(n.value());
        for (const XmlAttribute a : n.attributes()) line += " " + std::string(a.name) + "=" + std::string(a.value);
        got.push_back(line);
    }
    // Defaults from the document type come after the attributes that were written, whose own order
    // is kept: the second e gives c, a, then d. A CRLF becomes one line feed in comments,
    // instructions and text alike.
    const std::vector<std::string> want = {
        "e| a=x&y b=1>2 c=plain d=dflt",
        "e| c=< a=q d=dflt",
        "|tA",
        "| one\ntwo ",
        "|raw",
        "pi|",
        "pj|d\nx",
        "f|",
        "|a\nb",
        "g|",
        "|c",
        "h|",
        "|as written",
    };
    EXPECT_EQ(got, want);
}

// The end of a start tag cannot be found by looking for the first '>', since one may stand inside
// quotes, nor by going on from the last value when that value is not in the tag.
TEST(XmlParseTest, StartTagEndsWhateverTheLastValueHolds) {
    struct Case {
        const char* label;
        std::string text;
        std::size_t start_tag_end;
    };
    // In the first case "<a x='>'" ends at 11, the second attribute at 17, and after a blank the
    // tag closes at 19. In the third the last attribute is the default d, whose value lies in the
    // document type before the element; the end must still be 53, after the two blanks in the tag.
    const Case cases[] = {
        {"last value as written", "<r><a x='>' y=\"1\" >t</a></r>", 19},
        {"last value decoded, '>' quoted before it", "<r><a x='>' y=\"&lt;\">t</a></r>", 21},
        {"last value from the document type", "<!DOCTYPE r [<!ATTLIST a d CDATA \">\">]><r><a x=\">\"  ></a></r>", 53},
        {"no attribute, self-closed", "<r><a  /></r>", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const XmlDocument doc = parse_ok(c.text);
        const XmlNode a = doc.root().first_child_element();
        EXPECT_EQ(a.start_tag_end(), c.start_tag_end);
        EXPECT_EQ(c.text[a.start_tag_end() - 1], '>');
    }
}

TEST(XmlParseTest, SiblingsAndLastChildrenOfNestedTrees) {
    // Links are worked out from the subtree ends: deep last children and previous siblings that
    // have subtrees of their own are where that can go wrong.
    const XmlDocument doc = parse_ok("<r><a><b><c/></b></a>x<d><e/><f><g/>y</f></d></r>");
    const XmlNode r = doc.root();
    const XmlNode a = r.child("a");
    const XmlNode d = r.child("d");
    // The document's last nodes are f and the y inside it, but the root's last child is d, which
    // holds them.
    EXPECT_EQ(r.last_child(), d);
    EXPECT_EQ(d.prev_sibling().text(), "x");
    // The node just before x in document order is c, two levels down in a's subtree, so stepping
    // back has to climb to a.
    EXPECT_EQ(d.prev_sibling().prev_sibling(), a);
    EXPECT_FALSE(a.prev_sibling());
    EXPECT_EQ(a.last_child().qname(), "b");
    EXPECT_FALSE(a.child("b").child("c").first_child());
    EXPECT_FALSE(a.child("b").child("c").last_child());
    const XmlNode f = d.child("f");
    EXPECT_EQ(d.last_child(), f);
    EXPECT_EQ(f.prev_sibling().qname(), "e");
    EXPECT_EQ(f.last_child().text(), "y");
    EXPECT_EQ(f.last_child_element().qname(), "g");
    EXPECT_FALSE(f.next_sibling());
    EXPECT_FALSE(a.child("b").next_sibling());
}

TEST(XmlParseTest, LinksAndRecordsHoldOverManyNodes) {
    // Only nodes with children keep their subtree's end and only nodes with records their first
    // record, each found by counting the nodes before it that have one: a few hundred nodes mixing
    // both, with texts, comments and decoded values between, cross many counting words.
    struct Want {
        std::size_t attributes;
        bool child;
    };
    std::vector<Want> wants;
    std::string text = "<r>";
    for (std::size_t i = 0; i < 700; ++i) {
        // An element has records when i is a multiple of 3, from 1 to 4 of them: 0 gives one, 3
        // gives four, 6 gives three. It has a child when i is a multiple of 5 or 7. The two
        // patterns drift against each other, so all four combinations occur: 15 has both, 3 only
        // attributes, 5 only a child, 1 neither.
        const Want w{i % 3 == 0 ? i % 4 + 1 : 0, i % 5 == 0 || i % 7 == 0};
        wants.push_back(w);
        text += "<e";
        for (std::size_t k = 0; k < w.attributes; ++k)
            text += " a" + std::to_string(k) + "=\"" + std::to_string(i) + "\"";
        if (w.child)
            text += "><c n=\"" + std::to_string(i) + "\">" + (i % 2 ? "t&amp;" : "") + "</c></e>";
        else
            text += "/>";
        // Comments and line feeds at other intervals add nodes with neither children nor records,
        // so a node's place in the count is not simply its number among the elements.
        if (i % 11 == 0) text += "<!--x-->";
        if (i % 4 == 1) text += "\n";
    }
    text += "</r>";
    const XmlDocument doc = parse_ok(text);
    std::size_t i = 0;
    for (XmlNode e : doc.root().child_elements()) {
        // Checked before wants is indexed, so surplus elements fail the test instead of reading
        // past the vector.
        ASSERT_LT(i, wants.size());
        SCOPED_TRACE(i);
        const Want& w = wants[i];
        ASSERT_EQ(e.attributes().size(), w.attributes);
        for (std::size_t k = 0; k < w.attributes; ++k)
            ASSERT_EQ(e.attribute("a" + std::to_string(k)), std::to_string(i));
        const XmlNode c = e.first_child();
        ASSERT_EQ(bool(c), w.child);
        if (w.child) {
            ASSERT_EQ(c.attribute("n"), std::to_string(i));
            ASSERT_EQ(e.last_child(), c);
            ASSERT_EQ(c.parent(), e);
            ASSERT_FALSE(c.next_sibling());
            // Odd numbers got a text with a reference, decoded here to "t&". Even ones got an
            // empty element, whose text is nullopt and not an empty string.
            ASSERT_EQ(c.text(), i % 2 ? std::optional<std::string_view>("t&") : std::nullopt);
            ASSERT_EQ(text.substr(e.end() - 4, 4), "</e>");
        } else {
            ASSERT_EQ(text.substr(e.end() - 2, 2), "/>");
        }
        ++i;
    }
    // The loop would also end quietly if elements were missing, so the count is checked
    // afterwards.
    EXPECT_EQ(i, wants.size());
}

// parse_shared_xml takes a share of the text in place of a copy. Equal data pointers prove that,
// and after the caller drops its share the document's own keeps the string alive for the reads
// below.
TEST(XmlParseTest, SharedTextIsHeldByTheDocument) {
    auto text = std::make_shared<const std::string>("<r a=\"1\"><b>hello</b><!--c--></r>");
    const std::string* held = text.get();
    auto parsed = parse_shared_xml(text, "test.xml");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->text.data(), held->data());  // no copy
    text.reset();
    const XmlDocument doc = std::move(*parsed);
    EXPECT_EQ(doc.root().attribute("a"), "1");
    EXPECT_EQ(doc.root().child("b").text(), "hello");
    EXPECT_EQ(doc.root().last_child().value(), "c");
}

TEST(XmlParseTest, SceneDocumentCostsLessThanItsText) {
    // A scene file is mostly start tags full of plain attribute values: the document reads them
    // from its text and holds less than the text again.
    const auto text = std::make_shared<const std::string>(test::make_i3d_like(4u << 20));
    std::optional<XmlDocument> shared;
    // Measures the highest memory use during the parse and not just what is left after it, so
    // temporary buffers count as well. The text was made before, so it is not part of the figure.
    const auto shared_peak = test::peak_allocated_bytes([&] {
        auto doc = parse_shared_xml(text, "scene.i3d");
        ASSERT_TRUE(doc.has_value());
        // Moved out of the lambda so that the document outlives the measurement and own_bytes()
        // can be asked.
        shared = std::move(*doc);
    });
    // Stands before the skip because it needs no allocation counting, so it is checked in every
    // build.
    EXPECT_LT(shared->own_bytes(), text->size());
    // With a copy of its text, kept for the caller's text to go away.
    const auto copied_peak = test::peak_allocated_bytes([&] {
        auto doc = parse_xml(*text, "scene.i3d");
        ASSERT_TRUE(doc.has_value());
    });
    if (!shared_peak || !copied_peak) GTEST_SKIP() << "allocations are counted under AddressSanitizer only";
    EXPECT_LT(*shared_peak, text->size());
    // One text's worth is allowed for the copy and less than one for the document itself, the same
    // bound as above.
    EXPECT_LT(*copied_peak, 2 * text->size());
}
