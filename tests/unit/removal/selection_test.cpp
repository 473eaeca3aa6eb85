/*
 * Checks select_for_removal on hand-built items, without a map on disk. An item's deps are what it
 * needs, so it goes when one of them goes; its companions are what it brings, which may go once no
 * remaining item uses them. The selection tells what goes and why, what is merely offered, and how
 * the scanned items split into removed and kept.
 */
#include "core/removal/selection.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vrn {
namespace {

// Splits the key at its first colon: "fill:OAT" gives kind "fill" and name "OAT". Without a colon,
// find returns npos and npos + 1 wraps to 0, so the whole key becomes both kind and name.
Item item(std::string key, std::vector<std::string> deps = {}, std::vector<std::string> companions = {}) {
    Item out;
    out.key = key;
    out.kind = key.substr(0, key.find(':'));
    out.name = key.substr(key.find(':') + 1);
    out.title = out.name + " title";
    out.deps = std::move(deps);
    out.companions = std::move(companions);
    return out;
}

using Reasons = std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>;

// Tuples let a whole list be compared in one expectation, order included.
Reasons reasons(const std::vector<RemovedItem>& items) {
    Reasons out;
    for (const RemovedItem& removed : items) out.emplace_back(removed.key, removed.reason, removed.by);
    return out;
}

TEST(SelectForRemoval, RefusesNoKeysAndNamesAMissingKeyByItsNamePart) {
    const std::vector<Item> scanned = {item("fill:WHEAT")};
    auto none = select_for_removal(scanned, {}, false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Nothing is selected to remove.");

    // The name is the part between the first and second colon, or the whole key when it has none.
    // For "crop:" it is empty, so the message starts with the space before "is".
    const std::pair<std::string, std::string> cases[] = {
        {"fill:OAT", "OAT"}, {"vehicle:tractor:extra", "tractor"}, {"plainkey", "plainkey"}, {"crop:", ""}};
    for (const auto& [key, name] : cases) {
        // One missing key refuses the whole request, even with a valid key ahead of it.
        auto missing = select_for_removal(scanned, {"fill:WHEAT", key}, false);
        ASSERT_FALSE(missing) << key;
        EXPECT_EQ(missing.error().message(), name + " is not in this map any more. Reload the map and try again.");
    }
}

TEST(SelectForRemoval, PullsInWhatNeedsARemovedItemPassByPass) {
    // Scan order puts the dependants first; the list still reads selected, needed, needed.
    const std::vector<Item> scanned = {
        item("placeable:mill", {"crop:OATS"}),
        item("crop:OATS", {"fill:OAT", "fill:STRAW"}),
        item("fill:OAT"),
        item("fill:STRAW"),
        item("crop:BARLEY", {"fill:STRAW"}),
    };
    // The repeated key must be listed only once.
    auto selection = select_for_removal(scanned, {"fill:OAT", "fill:OAT"}, false);
    ASSERT_TRUE(selection) << selection.error().message();
    // The mill comes before OATS in the scan, so it is only found to be needed after OATS has been
    // taken, on a further pass. OATS names OAT alone, as its other dep, STRAW, is not removed.
    EXPECT_EQ(reasons(selection->items), (Reasons{{"fill:OAT", "selected", {}},
                                                  {"placeable:mill", "needed", {"OATS"}},
                                                  {"crop:OATS", "needed", {"OAT"}}}));
    // STRAW stays: BARLEY, which stays, needs it.
    EXPECT_TRUE(selection->offered.empty());
    ASSERT_EQ(selection->removed.size(), 3u);
    // Unlike items, which puts the selected first, removed keeps the scan order.
    EXPECT_EQ(selection->removed[0].key, "placeable:mill");
    ASSERT_EQ(selection->kept.size(), 2u);
    EXPECT_EQ(selection->kept[0].key, "fill:STRAW");
}

TEST(SelectForRemoval, OffersWhatOnlyTheRemovedUseAndTakesItAlongOnRequest) {
    const std::vector<Item> scanned = {
        item("placeable:shed", {}, {"placeable:shedTex"}),
        item("placeable:shedTex", {"fill:PAINT"}),
        item("fill:PAINT"),
        item("placeable:barn", {}, {"placeable:shared"}),
        item("placeable:shared", {}, {"placeable:deep"}),
        item("placeable:deep"),
        item("placeable:keeper", {}, {"placeable:shared"}),
    };
    auto offered = select_for_removal(scanned, {"placeable:shed", "placeable:barn"}, false);
    ASSERT_TRUE(offered);
    EXPECT_EQ(reasons(offered->items),
              (Reasons{{"placeable:shed", "selected", {}}, {"placeable:barn", "selected", {}}}));
    // shared (and what it brings) stays for keeper; shedTex is offered, its own dep not yet.
    EXPECT_EQ(reasons(offered->offered), (Reasons{{"placeable:shedTex", "along", {"shed"}}}));
    // Seven scanned less the two selected: an offered item still counts as kept until it is taken
    // along.
    EXPECT_EQ(offered->kept.size(), 5u);

    auto along = select_for_removal(scanned, {"placeable:shed", "placeable:barn"}, true);
    ASSERT_TRUE(along);
    // Taking along repeats: shed frees shedTex, whose removal then frees PAINT. Each `by` names
    // the item directly before it in that chain, not the one selected.
    EXPECT_EQ(reasons(along->items), (Reasons{{"placeable:shed", "selected", {}},
                                              {"placeable:barn", "selected", {}},
                                              {"placeable:shedTex", "along", {"shed"}},
                                              {"fill:PAINT", "along", {"shedTex"}}}));
    EXPECT_TRUE(along->offered.empty());
}

TEST(SelectForRemoval, RecordsCarryTheItemsFieldsInOrder) {
    Item crop = item("crop:SUNFLOWER");
    crop.title = "Sunflowers";
    const RemovedItem record = removed_item_record(crop, "needed", {"SEEDS"});
    // The category comes out as "crop" although item() sets only the kind.
    EXPECT_EQ(record, (RemovedItem{"crop:SUNFLOWER", "crop", "crop", "SUNFLOWER", "Sunflowers", "needed", {"SEEDS"}}));
    EXPECT_EQ(nlohmann::ordered_json(record).dump(),
              R"({"key":"crop:SUNFLOWER","kind":"crop","category":"crop","name":"SUNFLOWER","title":"Sunflowers",)"
              R"("reason":"needed","by":["SEEDS"]})");
}

}  // namespace
}  // namespace vrn
