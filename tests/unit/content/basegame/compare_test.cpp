/*
 * Checks the small text and XML helpers that the comparison is built on: flattening an element
 * into path and value pairs, comparing two values loosely, reading number lists, finding and
 * indexing list entries, resolving game paths and making names readable. Most tests feed short
 * inline XML or tables of inputs straight to one helper, and only the file reading test needs a
 * temporary folder.
 */
#include "core/content/basegame/compare.hpp"

#include <gtest/gtest.h>

#include "support/system/tempdir.hpp"
#include "support/formats/parsed_xml.hpp"

namespace vrn {
namespace {

using test::parsed_xml;

// Flattens with an empty path in front. The root's tag is left out of the keys, so its own
// attributes begin with "#".
FlatMap flat_of(std::string_view xml) {
    const XmlDocument doc = parsed_xml(xml);
    FlatMap flat;
    flatten_element(doc.root(), "", flat);
    return flat;
}

// A key is the element path joined with dots, then "#" and the attribute. The factor elements
// repeat, so each carries its period in brackets, and a value is matched by its month and not by
// its position. physics and economy occur once and keep their bare tags.
TEST(FlattenElement, NamesEveryAttributeByItsElementPath) {
    const FlatMap flat = flat_of(
        "<fillType name=\"WHEAT\" showOnPriceTable=\"true\">"
        "<physics massPerLiter=\"0.78\"/>"
        "<economy pricePerLiter=\"0.32\"><factors>"
        "<factor period=\"1\" value=\"1.0\"/><factor period=\"2\" value=\"0.9\"/><factor period=\"3\" value=\"0.8\"/>"
        "</factors></economy>text is not recorded</fillType>");
    const FlatMap expected = {
        {"#name", "WHEAT"},
        {"#showOnPriceTable", "true"},
        {"economy#pricePerLiter", "0.32"},
        {"economy.factors.factor[period=1]#period", "1"},
        {"economy.factors.factor[period=1]#value", "1.0"},
        {"economy.factors.factor[period=2]#period", "2"},
        {"economy.factors.factor[period=2]#value", "0.9"},
        {"economy.factors.factor[period=3]#period", "3"},
        {"economy.factors.factor[period=3]#value", "0.8"},
        {"physics#massPerLiter", "0.78"},
    };
    EXPECT_EQ(flat, expected);
}

// One XML text with the complete map expected from it; an extra key fails the row just as an
// absent one does.
struct FlattenCase {
    const char* what;
    const char* xml;
    FlatMap expected;
};

// Repeats are told apart by an identifying attribute if they have one, otherwise by counting from
// the second on. The attribute is picked by a fixed order and not by the order in the XML: name is
// used although type is written first, and period goes before name. When two children share an
// identifying value, they merge: v becomes 2 from the later one, while w stays from the earlier
// one.
TEST(FlattenElement, TellsRepeatedChildrenApart) {
    const FlattenCase cases[] = {
        {"namespaced attributes and declarations are left out",
         "<e xmlns:xsi=\"u\" xmlns=\"v\" xsi:noNamespaceSchemaLocation=\"s\" a=\"1\"/>",
         {{"#a", "1"}}},
        {"repeats without an identifying attribute count up",
         "<g><item a=\"1\"/><item a=\"2\"/><item a=\"3\"/></g>",
         {{"item#a", "1"}, {"item(2)#a", "2"}, {"item(3)#a", "3"}}},
        {"a single child keeps its bare tag even with a name",
         "<g><state name=\"x\" v=\"1\"/></g>",
         {{"state#name", "x"}, {"state#v", "1"}}},
        {"the first identifying attribute in order wins",
         "<g><p type=\"t\" name=\"n1\"/><p name=\"n2\" period=\"4\"/></g>",
         {{"p[name=n1]#name", "n1"},
          {"p[name=n1]#type", "t"},
          {"p[period=4]#name", "n2"},
          {"p[period=4]#period", "4"}}},
        {"the same identifying value twice: the later child's values stay",
         "<g><f name=\"a\" v=\"1\" w=\"x\"/><f name=\"a\" v=\"2\"/></g>",
         {{"f[name=a]#name", "a"}, {"f[name=a]#v", "2"}, {"f[name=a]#w", "x"}}},
        {"only the repeats without an identifying attribute are counted",
         "<g><s v=\"1\"/><s name=\"n\" v=\"2\"/><s v=\"3\"/></g>",
         {{"s#v", "1"}, {"s[name=n]#name", "n"}, {"s[name=n]#v", "2"}, {"s(2)#v", "3"}}},
        {"tags are counted apart",
         "<g><a v=\"1\"/><b v=\"2\"/><a v=\"3\"/></g>",
         {{"a#v", "1"}, {"a(2)#v", "3"}, {"b#v", "2"}}},
    };
    for (const FlattenCase& c : cases) EXPECT_EQ(flat_of(c.xml), c.expected) << c.what;
}

// The given prefix stands in for the root's tag, hence "growth.state" and not
// "growth.growth.state". Entries already in the map stay, so several elements can be gathered in
// one map.
TEST(FlattenElement, AddsBelowAPrefix) {
    const XmlDocument doc = parsed_xml("<growth><state a=\"1\"/><state a=\"2\"/></growth>");
    FlatMap flat = {{"keep", "me"}};
    flatten_element(doc.root(), "growth", flat);
    const FlatMap expected = {{"growth.state#a", "1"}, {"growth.state(2)#a", "2"}, {"keep", "me"}};
    EXPECT_EQ(flat, expected);
}

struct EqualCase {
    const char* a;
    const char* b;
    bool equal;
};

// Numbers are compared piece by piece with a small tolerance: a difference of 1e-13 passes and one
// of 1e-6 does not, and lists of different length are never equal. What is not a number list is
// compared as words, after trimming, folding ASCII case and turning backslashes into slashes.
// 1e400 is too large for a double, so it is compared as a word; taken as infinity it would equal
// 2e400. An empty text is not zero.
TEST(ValuesEqual, ToleratesCaseNumberFormsAndSlashes) {
    const EqualCase cases[] = {
        {" TRUE ", "true", true},
        {"1.0", "1", true},
        {"0.5 0.5", "0.5  0.5", true},
        {"1e3", "1000", true},
        {"+2", "2.000", true},
        {".5", "0.5", true},
        {"0.1", "0.1000000000001", true},
        {"data\\fruit.xml", "DATA/fruit.xml", true},
        {"data\\maps\\x.dds", "data/maps/X.dds", true},
        {"   ", "", true},
        {"\u00A0x\u3000", "X", true},
        {"1", "1.000001", false},
        {"1 2", "1 2 3", false},
        {"1.0", "one", false},
        {"", "0", false},
        {"inf", "INF", true},  // equal as words, not as numbers
        {"nan", "1", false},
        {"1e400", "2e400", false},
        {"a\\b", "a/c", false},
        {"ä", "Ä", false},  // only ASCII letters fold
    };
    for (const EqualCase& c : cases) {
        EXPECT_EQ(values_equal(c.a, c.b), c.equal) << "'" << c.a << "' vs '" << c.b << "'";
        // The same pair the other way round, since the result must not depend on which side is the
        // map's.
        EXPECT_EQ(values_equal(c.b, c.a), c.equal) << "'" << c.b << "' vs '" << c.a << "'";
    }
}

// An empty or blank text is a valid list without numbers, while one bad piece makes the whole text
// fail. Callers must keep the two apart: the first gives an empty vector, the second no value.
TEST(ParseNumberList, EveryPieceMustBeADecimalNumber) {
    EXPECT_EQ(parse_number_list(" 1  -2.5\t3e2 "), (std::vector<double>{1, -2.5, 300}));
    EXPECT_EQ(parse_number_list(""), std::vector<double>{});
    EXPECT_EQ(parse_number_list("  "), std::vector<double>{});
    for (const char* bad : {"1 x", "1.2.3", "e5", "1e", "-", ".", "0x10", "inf", "nan", "1,5"}) {
        EXPECT_FALSE(parse_number_list(bad).has_value()) << bad;
    }
}

TEST(FindListElement, InTheMapXmlSkipsTheElementThatNamesAFile) {
    const XmlDocument map_xml = parsed_xml(
        "<map><fillTypes filename=\"maps/fillTypes.xml\"/><other/><fillTypes><fillType name=\"A\"/></fillTypes></map>");
    // With true, an element that has a filename is passed over, because it only refers to a list
    // kept elsewhere; the second fillTypes is the real list. With false the first match is taken
    // whether it has a filename or not.
    const XmlNode list = find_list_element(map_xml, "fillTypes", true);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list.has_attribute("filename"));
    EXPECT_EQ(find_list_element(map_xml, "fillTypes", false), map_xml.root().first_child_element());
    EXPECT_FALSE(find_list_element(parsed_xml("<map><fillTypes filename=\"x\"/></map>"), "fillTypes", true));
    // Only direct children of the root are looked at, so a list nested deeper is not found.
    EXPECT_FALSE(find_list_element(parsed_xml("<map><inner><fillTypes/></inner></map>"), "fillTypes", false));
}

// Of the five children, one has no name and one has another tag, and the two wheat entries share a
// key, which leaves two entries. An empty node gives an empty index, so a list that was not found
// needs no check of its own.
TEST(IndexByName, KeysAreTrimmedUpperCaseNamesAndLaterEntriesWin) {
    const XmlDocument doc = parsed_xml(
        "<fillTypes><fillType name=\" wheat \" n=\"1\"/><fillType/><other name=\"OAT\"/>"
        "<fillType name=\"WHEAT\" n=\"2\"/><fillType name=\"Barley\"/></fillTypes>");
    const auto index = index_by_name(doc.root(), "fillType");
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.at("WHEAT").attribute("n"), "2");
    EXPECT_TRUE(index.contains("BARLEY"));
    EXPECT_TRUE(index_by_name(XmlNode(), "fillType").empty());
}

// The prefix must be exactly "$data" followed by a slash or backslash: letter case counts, and
// "$dataS/" is a different prefix. Surrounding blanks are dropped and backslashes become slashes
// before the path is joined to the data folder.
TEST(GameFiles, OnlyDataReferencesLieInTheGame) {
    const std::filesystem::path data = "/game/data";
    EXPECT_EQ(game_data_path(data, "$data/maps/maps_fruitTypes.xml"), data / "maps/maps_fruitTypes.xml");
    EXPECT_EQ(game_data_path(data, " $data\\maps\\x.xml "), data / "maps/x.xml");
    for (const char* other : {"$DATA/x.xml", "data/x.xml", "$moddir$x.xml", "$dataS/character/animals.xml", ""}) {
        EXPECT_FALSE(game_data_path(data, other).has_value()) << other;
    }

    test::TempDir dir;
    // The three leading bytes are the UTF-8 byte order mark, which the read below must strip.
    dir.write("data/maps/list.xml", "\xEF\xBB\xBF<map/>");
    EXPECT_EQ(read_game_file(dir / "data", "maps/list.xml"), "<map/>");
    EXPECT_FALSE(read_game_file(dir / "data", "maps/missing.xml").has_value());
}

// display_name turns underscores into spaces, capitalises the first letter and lowers the rest,
// for ASCII letters only, so the leading Ä stays as it is. For "_X" the first character is the
// underscore, so nothing is capitalised and the result is " x".
TEST(ReadableNames, IdentifiersCropsAndFileNames) {
    EXPECT_EQ(display_name("SPRING_OATS"), "Spring oats");
    EXPECT_EQ(display_name("WHEAT"), "Wheat");
    EXPECT_EQ(display_name(""), "");
    EXPECT_EQ(display_name("_X"), " x");
    EXPECT_EQ(display_name("ÄPFEL"), "Äpfel");
    // Special crop names are matched in exact upper case; "maize" misses that match and falls back
    // to the plain reading, as does SPRING_WHEAT.
    EXPECT_EQ(crop_display_name("MAIZE"), "Corn");
    EXPECT_EQ(crop_display_name("maize"), "Maize");
    EXPECT_EQ(crop_display_name("SUGARBEET"), "Sugar beet");
    EXPECT_EQ(crop_display_name("OILSEEDRADISH"), "Oilseed radish");
    EXPECT_EQ(crop_display_name("SPRING_WHEAT"), "Spring wheat");
    // What follows the last slash or backslash is kept, in lower case, so a path that ends in a
    // slash gives an empty name.
    EXPECT_EQ(ref_file_name("$data\\fillTypes\\Wheat\\Wheat.i3d"), "wheat.i3d");
    EXPECT_EQ(ref_file_name(" my/bigBale.XML "), "bigbale.xml");
    EXPECT_EQ(ref_file_name("Bale.xml"), "bale.xml");
    EXPECT_EQ(ref_file_name("folder/"), "");
}

}  // namespace
}  // namespace vrn
