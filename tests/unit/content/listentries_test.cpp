/*
 * Checks how an Item is turned into the entry shown in a list: the category chosen for it, the
 * word taken from its detail text and the JSON written for it. Small items are built in memory and
 * passed to item_category or item_list_entry, and no files are involved. Two of the tests are
 * tables in which each row isolates one rule.
 */
#include "core/content/listentries.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vrn {
namespace {

// Sets just the three members that the category rules read; the rest keep their defaults.
Item listed_item(std::string kind, std::string group, std::string detail) {
    Item item;
    item.kind = std::move(kind);
    item.group = std::move(group);
    item.detail = std::move(detail);
    return item;
}

TEST(ItemCategory, KindThenGroupThenDetailDecide) {
    struct Case {
        std::string_view kind, group, detail, category;
    };
    // Foliage wins over a pallet group, and that group counts for a vehicle but not for "other".
    // Without a group, "BAGPallet" or "BigBag" in the detail makes a vehicle a pallet, while "big
    // bag" and "carries pallets" do not. "(ProductionPoint)" matches in either case of its first
    // letter, and a fill item leaves "fill" only for the product group.
    const Case cases[] = {
        {"foliage", "pallet", "", "foliage"},
        {"vehicle", "pallet", "tractor", "pallet"},
        {"vehicle", "", "Big BAGPallet, 1000 l", "pallet"},
        {"vehicle", "", "BigBag, x", "pallet"},
        {"vehicle", "", "big bag, x", "vehicle"},
        {"vehicle", "", "trailer, carries pallets", "vehicle"},
        {"crop", "product", "", "crop"},
        {"bale", "", "", "bale"},
        {"tree", "", "", "tree"},
        {"fill", "product", "", "product"},
        {"fill", "material", "", "fill"},
        {"fill", "crop", "", "fill"},
        {"store", "production", "", "production"},
        {"store", "", "Bakery (ProductionPoint)", "production"},
        {"store", "", "Silo (silo)", "placeable"},
        {"other", "", "(productionPoint)", "production"},
        {"other", "pallet", "", "placeable"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(item_category(listed_item(std::string(c.kind), std::string(c.group), std::string(c.detail))),
                  c.category)
            << c.kind << " " << c.group << " " << c.detail;
    }
}

TEST(ItemListEntry, TypeWordFromTheDetail) {
    struct Case {
        std::string_view kind, detail, ty;
    };
    // For a store the word runs from the first opening bracket to the next bracket of either kind
    // or the end of the text, then is trimmed: "Shed (a(b)" gives "a". For a vehicle it is the
    // trimmed text before the first comma. A fill item gives none, even with brackets.
    const Case cases[] = {
        {"store", "Bakery (productionPoint)", "productionPoint"},
        {"store", "Silo ( silo ) (extra)", "silo"},
        {"store", "Shed (a(b)", "a"},
        {"store", "Open (unclosed ", "unclosed"},
        {"store", "No bracket", ""},
        {"vehicle", "  tractor , 200 hp", "tractor"},
        {"vehicle", "trailer", "trailer"},
        {"fill", "Bakery (x)", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(item_list_entry(listed_item(std::string(c.kind), "", std::string(c.detail))).ty, c.ty) << c.detail;
    }
}

TEST(ItemListEntry, CopiesTheItemWithoutEditsAndWritesEveryKeyInOrder) {
    Item item = listed_item("store", "production", "Bakery (productionPoint)");
    item.key = "store:bakery";
    item.name = "bakery";
    item.title = "Bakery";
    item.files = {"a.xml", "a.i3d"};
    // Too large for 32 bits, so a narrower type anywhere on the way to the JSON would change the
    // number.
    item.bytes = 5'000'000'000;
    item.deps = {"fill:FLOUR"};
    item.companions = {"fill:BREAD"};
    item.blocked = "scripts";
    item.needs_mods = {"OtherMod"};
    item.edited = true;
    item.icon = "store_bakery.png";
    item.edits = {edit::Sound{"x"}};

    const ListEntry entry = item_list_entry(item);
    // The item has an icon, yet the entry starts without one; icon and fills are set on the entry
    // separately, as further down.
    EXPECT_EQ(entry.icon, std::nullopt);
    EXPECT_TRUE(entry.fills.empty());
    EXPECT_TRUE(entry.fill_cats.empty());

    // An ordered_json keeps the order of insertion, which lets the dump below pin the order of
    // keys. The two file names appear as the count 2, and the edits do not appear.
    const nlohmann::ordered_json json = entry;
    EXPECT_EQ(json.dump(),
              R"j({"key":"store:bakery","kind":"store","name":"bakery","title":"Bakery","group":"production",)j"
              R"j("detail":"Bakery (productionPoint)","files":2,"bytes":5000000000,"deps":["fill:FLOUR"],)j"
              R"j("companions":["fill:BREAD"],"blocked":"scripts","needs_mods":["OtherMod"],"edited":true,)j"
              R"j("icon":null,"category":"production","fills":[],"fill_cats":[],"ty":"productionPoint"})j");

    ListEntry listed = entry;
    listed.icon = "pics/a.png";
    listed.blocked = std::nullopt;
    // Each pack in the third member is written as a two-element array, not as an object with named
    // keys.
    listed.fills = {FillUse{"FLOUR", "library", {{"p1", "Pack one"}}, true, false}};
    listed.fill_cats = {"GRAIN"};
    const nlohmann::ordered_json listed_json = listed;
    EXPECT_EQ(listed_json["blocked"], nullptr);
    EXPECT_EQ(listed_json["icon"], "pics/a.png");
    EXPECT_EQ(listed_json["fills"].dump(),
              R"j([{"name":"FLOUR","status":"library","from":[["p1","Pack one"]],"takes":true,"gives":false}])j");
}

}  // namespace
}  // namespace vrn
