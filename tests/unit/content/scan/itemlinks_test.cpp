/*
 * Checks how finished items are tied together after the scan. One step makes a fill item depend on
 * the store item of the pallet it claimed. The other reads what each vehicle works with, by direct
 * name or by category, and writes it to both sides: vehicles gain dependencies and a "for" note,
 * crops gain companions and a vehicle note. The same items and links are run with and without the
 * game's category lists, as these decide whether a category can be taken as the map's own.
 */
#include "core/content/scan/itemlinks.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/content/content_step_maps.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;
using Strings = std::vector<std::string>;

// The key is put together first, because kind and name are moved from right after it.
Item linked_item(std::string kind, std::string name, std::string detail = {}, Strings deps = {}) {
    Item out;
    out.key = kind + ":" + name;
    out.kind = std::move(kind);
    out.name = std::move(name);
    out.detail = std::move(detail);
    out.deps = std::move(deps);
    return out;
}

// The list edit that names an item in one category of a fill or fruit types list.
Item with_category(Item target, DocKind doc, std::string category) {
    // Any kind but Fill takes the fruit tags, so pass only Fill or Fruit. The category name sits
    // in the last step of the path, where has_category_edit looks for it.
    const bool fill = doc == DocKind::Fill;
    edit::List list;
    list.doc = doc;
    list.path = {Step(fill ? "fillTypeCategories" : "fruitTypeCategories"),
                 Step(fill ? "fillTypeCategory" : "fruitTypeCategory", "name", std::move(category))};
    target.edits.emplace_back(std::move(list));
    return target;
}

// The new dependency goes after the existing fill:MILK. A claimed path that no store item has is
// passed over, and so is a claim whose key, fill:GONE, has no item. The link goes one way: the
// vehicle gets nothing.
TEST(OwnPallets, AFillItemDependsOnTheItemOfItsClaimedPallet) {
    std::vector<Item> items = {linked_item("fill", "CHEESE", "", {"fill:MILK"}), linked_item("fill", "OTHER"),
                               linked_item("vehicle", "cheesePallet")};
    StoreItemsResult store;
    store.vehicle_files = {{"items/pallet.xml", "vehicle:cheesePallet"}};
    link_own_pallets(
        items,
        {{"fill:CHEESE", "items/pallet.xml"}, {"fill:OTHER", "items/unlisted.xml"}, {"fill:GONE", "items/pallet.xml"}},
        store);
    EXPECT_EQ(items[0].deps, (Strings{"fill:MILK", "vehicle:cheesePallet"}));
    EXPECT_TRUE(items[1].deps.empty());
    EXPECT_TRUE(items[2].deps.empty());
}

// "MyCat" in the edit matches "MYCAT" in the set, so callers pass upper-case names. The whole name
// must match, hence "MYCA" fails. An edit whose step has no filter must match nothing, not even
// its own tag, its attribute or an empty name.
TEST(HasCategoryEdit, MatchesTheFilterOfAListEditOfThatDocument) {
    const Item fill = with_category(linked_item("fill", "X"), DocKind::Fill, "MyCat");
    EXPECT_TRUE(has_category_edit(fill, DocKind::Fill, {"OTHER", "MYCAT"}));
    EXPECT_FALSE(has_category_edit(fill, DocKind::Fruit, {"MYCAT"}));
    EXPECT_FALSE(has_category_edit(fill, DocKind::Fill, {"MYCA"}));
    Item unfiltered = linked_item("fill", "Y");
    unfiltered.edits.emplace_back(edit::List{DocKind::Fill, {Step("fillTypeCategory")}, "name", false, {}});
    EXPECT_FALSE(has_category_edit(unfiltered, DocKind::Fill, {"FILLTYPECATEGORY", "NAME", ""}));
}

// The map's items before the links: crops, fill items of own and game categories, and vehicles.
std::vector<Item> linked_map_items() {
    return {
        linked_item("crop", "SPELT", "2 state channels"),
        with_category(linked_item("crop", "CHIA", "1 state channel"), DocKind::Fruit, "MYFRUITS"),
        with_category(linked_item("crop", "RYE", "1 state channel"), DocKind::Fruit, "GRAINHARVEST"),
        with_category(linked_item("fill", "MYGRAIN"), DocKind::Fill, "myFills"),
        with_category(linked_item("fill", "PRODUCTX"), DocKind::Fill, "PRODUCT"),
        linked_item("vehicle", "harvester", "combineDrivable", {"fill:SPELT"}),
        linked_item("vehicle", "trailer", "trailer"),
        linked_item("vehicle", "mower", "mower"),
    };
}

// After the item key come two lists of direct names, then fruit categories, then fill categories.
// SPELT in the first list makes the harvester depend on the crop, while in the trailer's second
// list it gives a note and a companion but no dependency. The mower must link to nothing: MYGRAIN
// is a fill type and not a crop, and RYE stands where a category is expected, so it must not match
// the crop RYE.
const std::vector<VehicleLink> kLinks = {
    {"vehicle:harvester", {"SPELT", "WHEAT"}, {}, {"GRAINHARVEST", "MYFRUITS"}, {"MYFILLS", "PRODUCT"}},
    {"vehicle:trailer", {}, {"SPELT"}, {}, {}},
    {"vehicle:mower", {"GRASS"}, {"MYGRAIN"}, {"RYE"}, {"OTHER"}},
};

struct Linked {
    std::string key, detail;
    Strings deps, companions;
};

// Compares whole items in order, so items that should get no links are checked as well. The size
// check returns early and keeps the indexing in range.
void expect_links(const std::vector<Item>& items, const std::vector<Linked>& expected) {
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(items[i].key, expected[i].key);
        EXPECT_EQ(items[i].detail, expected[i].detail);
        EXPECT_EQ(items[i].deps, expected[i].deps);
        EXPECT_EQ(items[i].companions, expected[i].companions);
    }
}

// MYFRUITS and MYFILLS are the map's own categories, so the harvester links to CHIA and depends on
// fill:MYGRAIN. GRAINHARVEST and PRODUCT belong to the game, so RYE and PRODUCTX stay unlinked.
// CHIA comes through a category and adds no crop dependency. The note reads "for CHIA, SPELT"
// although SPELT comes first among the items.
TEST(VehicleLinks, VehiclesAndTheMapsCropsAndCategoriesNameEachOther) {
    TempDir dir;
    test::write_fake_game(dir / "game", {"WHEAT"});
    test::StepMap map(dir / "map", "", {}, dir / "game");
    const ScanContext ctx = map.context();
    std::vector<Item> items = linked_map_items();
    link_store_items(ctx, items, StoreItemsResult{{}, kLinks});
    expect_links(
        items,
        {
            {"crop:SPELT",
             "2 state channels, vehicle harvester, vehicle trailer",
             {},
             {"vehicle:harvester", "vehicle:trailer"}},
            {"crop:CHIA", "1 state channel, vehicle harvester", {}, {"vehicle:harvester"}},
            {"crop:RYE", "1 state channel", {}, {}},
            {"fill:MYGRAIN", "", {}, {}},
            {"fill:PRODUCTX", "", {}, {}},
            {"vehicle:harvester", "combineDrivable, for CHIA, SPELT", {"fill:SPELT", "crop:SPELT", "fill:MYGRAIN"}, {}},
            {"vehicle:trailer", "trailer, for SPELT", {}, {}},
            {"vehicle:mower", "mower", {}, {}},
        });
}

// Without the game's lists, a map category cannot be told from one of the game's, so category
// links are dropped: CHIA and fill:MYGRAIN disappear from the harvester, while SPELT stays as it
// is named directly.
TEST(VehicleLinks, WithoutTheGamesCategoriesOnlyDirectNamesLink) {
    for (const bool game_folder : {false, true}) {
        SCOPED_TRACE(game_folder ? "game folder without lists" : "no game folder");
        TempDir dir;
        // Created in both passes but handed to the map only in the second, where it is a game
        // folder with no lists in it. Both must give the same result.
        std::filesystem::create_directories(dir / "game");
        test::StepMap map(dir / "map", "", {}, game_folder ? std::optional(dir / "game") : std::nullopt);
        const ScanContext ctx = map.context();
        std::vector<Item> items = linked_map_items();
        link_store_items(ctx, items, StoreItemsResult{{}, kLinks});
        expect_links(items, {
                                {"crop:SPELT",
                                 "2 state channels, vehicle harvester, vehicle trailer",
                                 {},
                                 {"vehicle:harvester", "vehicle:trailer"}},
                                {"crop:CHIA", "1 state channel", {}, {}},
                                {"crop:RYE", "1 state channel", {}, {}},
                                {"fill:MYGRAIN", "", {}, {}},
                                {"fill:PRODUCTX", "", {}, {}},
                                {"vehicle:harvester", "combineDrivable, for SPELT", {"fill:SPELT", "crop:SPELT"}, {}},
                                {"vehicle:trailer", "trailer, for SPELT", {}, {}},
                                {"vehicle:mower", "mower", {}, {}},
                            });
    }
}

}  // namespace
}  // namespace vrn
