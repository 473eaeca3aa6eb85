/*
 * Checks how sets of names are read from XML lists and how the fill types of a library are
 * gathered from its packs. The XML tests pass text or a file through the same list, entry and
 * attribute names, and the library tests combine packs built in memory with an optional game
 * folder. Names come out trimmed and upper-cased in both, which is what lets them be matched
 * against each other.
 */
#include "core/content/namesets.hpp"

#include <gtest/gtest.h>

#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using CollectedNames = std::unordered_set<std::string>;

struct CollectCase {
    const char* what;
    const char* xml;
    CollectedNames expected;
};

TEST(CollectXmlNames, ReadsOnlyTheFirstListsDirectEntries) {
    // Input that gives no names, including malformed XML, yields an empty set rather than an
    // error. The entries have to sit directly in the list, and the list directly in the document
    // element.
    const CollectCase cases[] = {
        {"first list only, trimmed and upper-cased",
         "<map><fillTypes><fillType name=\" wheat \"/><fillType name=\"Straw\"/></fillTypes>"
         "<fillTypes><fillType name=\"OAT\"/></fillTypes></map>",
         {"WHEAT", "STRAW"}},
        {"entries without the attribute or of another tag are passed over",
         "<map><fillTypes><fillType/><other name=\"X\"/><fillType name=\"Y\"/></fillTypes></map>",
         {"Y"}},
        {"a list nested below the document element's children is not read",
         "<map><inner><fillTypes><fillType name=\"A\"/></fillTypes></inner></map>",
         {}},
        {"an entry wrapped in a further element is not read",
         "<map><fillTypes><group><fillType name=\"A\"/></group></fillTypes></map>",
         {}},
        {"tags compare exactly", "<map><FillTypes><fillType name=\"A\"/></FillTypes></map>", {}},
        {"text that is not XML", "<map><fillTypes>", {}},
    };
    for (const CollectCase& c : cases) {
        EXPECT_EQ(collect_xml_names(c.xml, "fillTypes", "fillType", "name"), c.expected) << c.what;
    }
}

TEST(ReadXmlNameSet, AMissingFileGivesTheEmptySet) {
    test::TempDir dir;
    EXPECT_TRUE(read_xml_name_set(dir / "none.xml", "fillTypes", "fillType", "name").empty());
    dir.write("list.xml", "<map><fillTypes><fillType name=\"barley\"/></fillTypes></map>");
    EXPECT_EQ(read_xml_name_set(dir / "list.xml", "fillTypes", "fillType", "name"), CollectedNames{"BARLEY"});
}

Item item_of(std::string kind, std::string name) {
    Item item;
    item.kind = kind;
    item.name = name;
    // Built after the name is stored, so both parameters are copied above rather than moved from.
    item.key = kind + ":" + name;
    return item;
}

Pack pack_of(std::string id, std::vector<Item> items) {
    Pack pack;
    pack.id = id;
    pack.title = id + " title";
    pack.items = std::move(items);
    return pack;
}

TEST(LibraryFillTypes, ListsEachPackUnderTheNamesItsFillAndCropItemsBring) {
    using Providers = std::vector<std::pair<std::string, std::string>>;
    // "grape " and "GRAPE" meet under one name after trimming and upper-casing. The bale named
    // SILAGE checks that a matching name is not enough when the item is of another kind.
    const std::vector<std::pair<std::filesystem::path, Pack>> packs = {
        {"a", pack_of("a", {item_of("fill", "SILAGE"), item_of("crop", "grape "), item_of("fill", "GRAPE"),
                            item_of("fill", "Wheat"), item_of("fill", "Wheat")})},
        {"b", pack_of("b", {item_of("fill", "SILAGE"), item_of("bale", "SILAGE"), item_of("vehicle", "TRUCK"),
                            item_of("tree", "OAK"), item_of("foliage", "bush"), item_of("store", "SILO")})},
    };
    const LibraryFillTypes found = library_fill_types(packs, std::nullopt);
    EXPECT_EQ(found.providers.size(), 3u);
    EXPECT_EQ(found.providers.at("SILAGE"), (Providers{{"a", "a title"}, {"b", "b title"}}));
    // The crop item and the fill item each add the pack, so it is listed twice here, while the two
    // identical Wheat items below add it once.
    EXPECT_EQ(found.providers.at("GRAPE"), (Providers{{"a", "a title"}, {"a", "a title"}}));
    EXPECT_EQ(found.providers.at("WHEAT"), (Providers{{"a", "a title"}}));
    // Without a game folder the base names are absent, which differs from a set that is present
    // but empty.
    EXPECT_FALSE(found.base.has_value());
}

TEST(LibraryFillTypes, TheBaseGameNamesAreAbsentWhenTheGameListGivesNone) {
    test::TempDir game;
    EXPECT_FALSE(library_fill_types({}, game.path()).base.has_value());
    // The file now exists and parses, but its entry has no name attribute. The resulting empty set
    // is reported as absent, just like the missing file before it.
    game.write("data/maps/maps_fillTypes.xml", "<map><fillTypes><fillType title=\"no name\"/></fillTypes></map>");
    EXPECT_FALSE(library_fill_types({}, game.path()).base.has_value());
    game.write("data/maps/maps_fillTypes.xml", "<map><fillTypes><fillType name=\"wheat\"/></fillTypes></map>");
    EXPECT_EQ(library_fill_types({}, game.path()).base, CollectedNames{"WHEAT"});
}

}  // namespace
}  // namespace vrn
