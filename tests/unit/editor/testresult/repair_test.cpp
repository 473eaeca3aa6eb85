/*
 * Checks, with tables of damaged input and expected output, how broken XML text is made readable
 * in two stages. fix_tag_names rewrites names that follow a '<' and leaves the rest of the text
 * alone, and may_have_tag_names_to_fix tells beforehand whether there may be such a name.
 * repair_result_xml then rebuilds the text as properly nested elements. ItsOutputParses joins the
 * stages in that order and hands the result to parse_xml.
 */
#include "core/editor/testresult/repair.hpp"

#include <gtest/gtest.h>

#include "core/formats/xml/xml.hpp"

namespace vrn {
namespace {

// Both views point at string literals, which live as long as the program; a view of a temporary
// std::string would dangle.
struct TextCase {
    std::string_view input;
    std::string_view output;
};

// The rewrite works on text, not on structure, so names inside comments and attribute values
// change too. Characters that no name may hold are dropped (foo#bar becomes foobar), a leading
// digit gets an underscore before it, and a name with nothing left becomes "_". A '<' followed by
// a space or by the end of the text starts no name.
TEST(FixTagNames, RewritesOnlyNamesThatAreNoXmlNames) {
    const TextCase cases[] = {
        {"<a.b:c-d x=\"1\">t</a.b:c-d>", "<a.b:c-d x=\"1\">t</a.b:c-d>"},
        {"<1stTest>x</1stTest>", "<_1stTest>x</_1stTest>"},
        {"<foo#bar/>", "<foobar/>"},
        {"<-x>", "<x>"},
        {"<äöü>", "<_>"},
        {"<?xml version=\"1.0\"?><!-- <1a> --><r/>", "<?xml version=\"1.0\"?><!-- <_1a> --><r/>"},
        {"<r a=\"<9>\"/>", "<r a=\"<_9>\"/>"},
        {"a < b <", "a < b <"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(fix_tag_names(c.input), c.output) << c.input;
}

// The quick scan may say yes where the pattern changes nothing (a name beside a non-ASCII
// byte), but never no where it changes something.
TEST(FixTagNames, QuickScanRunsThePatternWhereANameMayChange) {
    struct ScanCase {
        std::string_view input;
        bool may_change;
    };
    // A '<' directly followed by something other than a name counts, as in "a <= b" or "1 <2",
    // while "< " and "</ " do not. The "ä" in the last row stands outside any name and so triggers
    // nothing.
    const ScanCase cases[] = {
        {"<?xml version=\"1.0\"?><r a=\"1\"><b.c:d-e/><!-- x --><![CDATA[y]]></r>", false},
        {"a < b </ c <", false},
        {"a <= b", true},
        {"<a\vb=\"1\"\t/>", false},
        {"<r>1 <2</r>", true},
        {"<r><a#b/></r>", true},
        {"<r></-x></r>", true},
        {"<r a=\"<9>\"/>", true},
        {"<äöü/>", true},
        {"<a\u00A0b/>", true},
        {"<ab\u3000/>", true},
        {"<r>ä < b</r>", false},
    };
    for (const ScanCase& c : cases) {
        EXPECT_EQ(may_have_tag_names_to_fix(c.input), c.may_change) << c.input;
        if (!c.may_change) {
            EXPECT_EQ(fix_tag_names(c.input), c.input) << c.input;
        }
    }
}

TEST(RepairResultXml, RebuildsDamagedTextsAsWellFormedXml) {
    // Open elements are closed innermost first. A closing tag that matches nothing open closes the
    // innermost element: in "<a><b>x</c>y</a>" the </c> ends b, so y lands in a. A second root
    // moves into the first, since a document may have just one. Of two attributes with the same
    // name the first stays. An unfinished comment is closed, but an unfinished CDATA section is
    // dropped. XML allows no "--" within a comment, hence the spaces put between dashes.
    const TextCase cases[] = {
        {"<a><b>x < y & z</a>", "<a><b>x &lt; y &amp; z</b></a>"},
        {"<a>&amp; &#38; &#x26; &word more</a>", "<a>&amp; &#38; &#x26; &amp;word more</a>"},
        // References the parser cannot resolve are escaped too, or the repaired text would not parse.
        {"<a t=\"&nbsp;&#1;\">&nbsp; &#x1F; &#99999999999; &lt;</a>",
         "<a t=\"&amp;nbsp;&amp;#1;\">&amp;nbsp; &amp;#x1F; &amp;#99999999999; &lt;</a>"},
        {"<a x=\"]]>\">]]> ]>]]]></a>", "<a x=\"]]>\">]]&gt; ]>]]]&gt;</a>"},
        {"<a name=x name=\"y\" other = 'v>w'>t</a>", "<a name=\"x\" other=\"v>w\">t</a>"},
        {"<My Test>x</mytest>", "<MyTest>x</MyTest>"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r><r><?xml version=\"1.0\"?><!DOCTYPE s><?pi x?></r>",
         "<?xml version=\"1.0\"?><!DOCTYPE r><r></r>"},
        {"<r><!-- a -- b ---></r>", "<r><!-- a - - b - --></r>"},
        {"<r><!-- open", "<r><!-- open--></r>"},
        {"<r><!-- a\x01\x7f\xc2\x85\xef\xbf\xbe\tb --></r>", "<r><!-- a\tb --></r>"},
        {"<r a=\"\x01x\">\x01y\tz\r\n</r>", "<r a=\"x\">y\tz\r\n</r>"},
        {"<a><b><c>", "<a><b><c></c></b></a>"},
        {"<a></a></a><b/>", "<a><b/></a>"},
        {"<a><b>x</c>y</a>", "<a><b>x</b>y</a>"},
        {"<a><![CDATA[ <x> ]]><![CDATA[ cut", "<a><![CDATA[ <x> ]]></a>"},
        {"<a x=\"1\" / >", "<a x=\"1\"/>"},
        {"<a>b <= c <\n d</a>", "<a>b &lt;= c &lt;\n d</a>"},
        {"<a><b x=\"unterminated></a>", "<a>&lt;b x=\"unterminated></a>"},
        {"<a b=1 =\"x\" 1=\"2\" q:n=\"3\" c d>t</a>", "<a b=\"1\" _=\"x\" _1=\"2\" qn=\"3\">t</a>"},
        {"<r><a =\"x\">t</a></r>", "<r>t</r>"},  // "a" names the attribute: the tag has no name
        {"<a><#>x</a>", "<a>x</a>"},
        {"<a>\"quoted\" 'text' \xEF\xBF\xBE</a>", "<a>\"quoted\" 'text' </a>"},
        {"  <?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?><a/>"},
    };
    for (const TextCase& c : cases) {
        const std::string repaired = repair_result_xml(c.input);
        EXPECT_EQ(repaired, c.output) << c.input;
    }
}

TEST(RepairResultXml, ItsOutputParses) {
    const std::string_view inputs[] = {
        "<a><b>x < y & z</a>", "<r><!-- a -- b ---></r>",
        "<r><!-- -x- --",      "<a x=1 x=2 y='>'>",
        "<a><b></c></d>",      "<My Test><Other Thing a=b>x</other thing></my test>",
        "text only",           "<a>]] ]]> x</a>",
        "<a>\x7f\xc2\x85</a>", "<a>&nbsp; &#0; &#xD800;</a>",
    };
    for (std::string_view input : inputs) {
        // The names are mended first, so the rebuild already sees tags such as "<1a>" with a
        // usable name.
        const std::string repaired = repair_result_xml(fix_tag_names(input));
        // The repair has still run on this input; just the parse is left out.
        if (input == "text only") continue;  // no element to hold it
        EXPECT_TRUE(parse_xml(repaired, "repaired").has_value()) << input << " -> " << repaired;
    }
}

// Unlike fix_tag_names, which turns "<-x>" into "<x>", xml_safe_name keeps a leading dash and puts
// "_" before it. tag_match_key folds further, dropping the dash and the case, so that differently
// written tags can be compared.
TEST(XmlSafeName, KeepsNameCharactersAndStartsWithALetter) {
    EXPECT_EQ(xml_safe_name("a:b c"), "abc");
    EXPECT_EQ(xml_safe_name("1x"), "_1x");
    EXPECT_EQ(xml_safe_name("-x"), "_-x");
    EXPECT_EQ(xml_safe_name(""), "_");
    EXPECT_EQ(tag_match_key("My-Test 2"), "mytest2");
    // The number is the position of the '&'. Only the shape of the reference counts: "&#x1F;"
    // passes here, although repair_result_xml escapes it because XML does not allow that
    // character.
    EXPECT_TRUE(is_entity_reference("x &a.b-c; y", 2));
    EXPECT_TRUE(is_entity_reference("&#x1F;", 0));
    EXPECT_FALSE(is_entity_reference("&#x;", 0));
    EXPECT_FALSE(is_entity_reference("&1a;", 0));
    EXPECT_FALSE(is_entity_reference("a", 0));
}

TEST(EscapeXmlText, EscapesQuotesOnlyInValues) {
    EXPECT_EQ(escape_xml_text("a\"b'<>", QuoteEscape::DoubleQuote), "a&quot;b'&lt;>");
    EXPECT_EQ(escape_xml_text("a\"b", QuoteEscape::None), "a\"b");
}

}  // namespace
}  // namespace vrn
