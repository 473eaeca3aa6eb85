/*
 * Checks what a sync would do before it does it: which pack items come along, which are added,
 * skipped or blocked and why, and which notes and warnings follow. The fixture writes a generated
 * map into a temporary folder, optionally a game folder beside it, saves the pack under a library
 * folder and calls the sync with a null second argument, which yields a plan that is not applied.
 * Tests that need another map delete the target and write it again before planning, because the
 * map's files are located anew for each plan.
 */
#include "core/content/sync/plan.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/content/sync/sync.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/removal/crop_layers.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/content/saved_packs.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/content/sync_reads.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

using test::keys_of;

// Finds an entry by its full key, kind included, as in "fill:WHEAT". The reference points into the
// result passed in, so a temporary result may be used within the same expression but the reference
// must not be kept beyond it.
const SyncPlanItem& entry_of(const SyncResult& result, std::string_view key) {
    for (const SyncPlanItem& item : result.items) {
        if (item.key == key) return item;
    }
    ADD_FAILURE() << "no plan entry " << key;
    // Static, so the returned reference stays valid after the call. A missing entry is recorded as
    // a failure and the caller goes on with an empty item, which lets the remaining checks of the
    // test still run.
    static const SyncPlanItem none;
    return none;
}

// A pack planned into a generated target map, with or without a game folder.
class SyncPlanTest : public ::testing::Test {
protected:
    // Declared before the target because members are initialised in this order and the target's
    // path is built from it.
    test::TempDir tmp;
    fs::path target = tmp / "mods/FS25_Target";
    // Stays empty until a test calls use_game, so a plan made before that call runs without a game
    // folder.
    std::optional<fs::path> game;

    // Every test starts with the default target map on disk.
    void SetUp() override { test::write_content_map(target, test::sync_target_map()); }

    // Affects later plans only. The same test can plan once without the game's names and once with
    // them to compare the two.
    void use_game(const std::vector<std::string_view>& fills, const std::vector<std::string_view>& trees) {
        game = tmp / "game";
        test::write_sync_game(*game, fills, trees);
    }

    // Locates the map's files on each call, so a map rewritten since the last plan is picked up.
    // The pack's files go to a folder named after the pack's id, the same one the sync is given to
    // read from.
    Result<SyncResult> run_plan(const Pack& pack, const std::vector<std::string>& keys) {
        const MapFiles files = test::locate_content_map(target, game).files;
        test::write_pack_files(tmp / "library" / pack.id, pack);
        return sync_pack_to_map(files, nullptr, pack, tmp / "library" / pack.id, keys, game);
    }

    // Turns an error into a recorded failure plus an empty result, so a caller never dereferences
    // a failed one. The error message is evaluated just when the expectation fails, since the
    // streamed part of a gtest check does not run otherwise.
    SyncResult plan(const Pack& pack, const std::vector<std::string>& keys) {
        auto result = run_plan(pack, keys);
        EXPECT_TRUE(result) << result.error().message();
        return result ? *result : SyncResult{};
    }
    SyncResult plan_all(const Pack& pack) { return plan(pack, keys_of(pack)); }
};

// From store:mill the walk reaches FLOUR, then GRAIN, whose dependency leads back to the mill, and
// the companion sign. The mill was chosen by key, so the cycle must neither loop nor turn its flag
// to true. OTHER is reached by nothing and stays out.
TEST(HandledItems, FollowDepsAndCompanionsInPackOrderAndMarkWhatCameAlong) {
    Item mill = test::plain_item("store", "mill", {"fill:FLOUR", "fill:GHOST"});
    mill.companions = {"store:sign"};
    Item flour = test::plain_item("fill", "FLOUR", {"fill:GRAIN"});
    Item grain = test::plain_item("fill", "GRAIN", {"store:mill"});  // a cycle back to the chosen item
    Item sign = test::plain_item("store", "sign");
    Item other = test::plain_item("fill", "OTHER");
    // The pack order differs from the order in which the walk finds the items, so the expected
    // list proves that the result is sorted by pack position.
    const Pack pack = test::saved_pack("p", "P", {other, grain, sign, mill, flour});

    // Neither store:unknown nor the dependency fill:GHOST exists in the pack. Both are passed over
    // here without an entry or an error.
    const std::vector<std::string> keys = {"store:mill", "store:unknown"};
    std::vector<std::pair<std::string, bool>> got;
    for (const HandledItem& h : handled_items(pack, keys)) got.emplace_back(h.item->key, h.dependency);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"fill:GRAIN", true}, {"store:sign", true}, {"store:mill", false}, {"fill:FLOUR", true}};
    EXPECT_EQ(got, expected);
}

// Blocking changes two lists together: the plan entry gets the new action and reason, and the
// pointers to the item leave the list of items to add. An entry left at "add" without its pointer,
// or the reverse, would make the plan and the work disagree.
TEST(BlockPlanItem, DropsEveryReferenceAndKeepsTheRestInOrder) {
    const Item a = test::plain_item("fill", "A"), b = test::plain_item("fill", "B"), c = test::plain_item("fill", "C");
    const auto entry = [](std::string key, std::string name) {
        SyncPlanItem item;
        item.key = std::move(key);
        item.kind = "fill";
        item.name = std::move(name);
        item.action = "add";
        return item;
    };
    std::vector<SyncPlanItem> entries = {entry("fill:A", "A"), entry("fill:B", "B"), entry("fill:C", "C")};
    // B is listed twice, so removing just the first match would leave one pointer to a blocked
    // item behind.
    std::vector<const Item*> add = {&a, &b, &c, &b};
    block_plan_item(entries, add, "fill:B", "no room");
    EXPECT_EQ(add, (std::vector<const Item*>{&a, &c}));
    EXPECT_EQ(entries[1].action, "blocked");
    EXPECT_EQ(entries[1].reason, "no room");
    EXPECT_EQ(entries[0].action, "add");
}

// A dot segment and a trailing slash make no difference. FS25_A2 begins with the same characters
// as FS25_A but is another folder name, which a plain prefix comparison would get wrong. An empty
// first path matches no map.
TEST(SourceMap, MatchesThePathByComponents) {
    EXPECT_TRUE(is_source_map("/mods/FS25_A", "/mods/FS25_A"));
    EXPECT_TRUE(is_source_map("/mods/./FS25_A/", "/mods/FS25_A"));
    EXPECT_FALSE(is_source_map("/mods/FS25_A2", "/mods/FS25_A"));
    EXPECT_FALSE(is_source_map("", "/mods/FS25_A"));
}

// Plans one pack of mixed kinds twice and compares both plans with a table. Fill type names are
// compared with their letter case, so wheat is new beside WHEAT, while tree names ignore case and
// outer blanks: " oak " is found in the map and pine matches the game's PINE.
TEST_F(SyncPlanTest, EachKindIsDecidedAgainstTheMapsAndTheGamesNames) {
    Item blocked = test::plain_item("store", "scripted");
    blocked.blocked = "it uses scripts";
    // Names enter the keys exactly as written, blanks included, which is why the table looks up
    // "tree: oak ".
    const std::vector<Item> items = {
        test::plain_item("fill", "WHEAT"),
        test::plain_item("fill", "wheat"),
        test::plain_item("fill", "BARLEY"),
        test::plain_item("tree", " oak "),
        test::plain_item("tree", "pine"),
        test::plain_item("tree", "birch"),
        test::plain_item("bale", "squareBale"),
        test::plain_item("bale", "roundBale"),
        test::plain_item("store", "Silo"),
        test::plain_item("vehicle", "tractor"),
        test::crop_item("WHEAT"),
        test::crop_item("rye", 11),
        test::crop_item("oats", 10),
        blocked,
    };
    struct Case {
        std::string key;
        std::string action, reason;  // with the game's lists
        std::string no_game_action;  // without a game folder (same reason when "skip" or "blocked")
    };
    const Case cases[] = {
        {"fill:WHEAT", "skip", "already in the map", "skip"},
        {"fill:wheat", "add", "", "add"},
        {"fill:BARLEY", "skip", "a base game fill type (the pack only adjusts it)", "add"},
        {"tree: oak ", "skip", "already in the map", "skip"},
        {"tree:pine", "skip", "a base game tree type", "add"},
        {"tree:birch", "add", "", "add"},
        {"bale:squareBale", "skip", "the map already has its own version of this bale", "skip"},
        {"bale:roundBale", "add", "", "add"},
        {"store:Silo", "skip", "already in the map's store", "skip"},
        {"vehicle:tractor", "add", "", "add"},
        {"crop:WHEAT", "skip", "already in the map", "skip"},
        {"crop:rye", "blocked", "it needs 11 state channels, the map's foliage layer has 10", "blocked"},
        {"crop:oats", "add", "", "add"},
        {"store:scripted", "blocked", "it uses scripts", "blocked"},
    };
    const Pack pack = test::saved_pack("FS25_Source", "Source", items);

    // Must run before use_game, which sets the folder for the plans that follow.
    const SyncResult without_game = plan_all(pack);
    use_game({"BARLEY"}, {"PINE"});
    const SyncResult with_game = plan_all(pack);
    for (const Case& c : cases) {
        const SyncPlanItem& e = entry_of(with_game, c.key);
        EXPECT_EQ(e.action, c.action) << c.key;
        EXPECT_EQ(e.reason, c.reason) << c.key;
        // Without a game folder the action alone is compared, because BARLEY and pine turn from
        // "skip" into "add" and the table's reason no longer applies to them.
        EXPECT_EQ(entry_of(without_game, c.key).action, c.no_game_action) << c.key;
    }
    // Added with the game known: wheat, birch, roundBale, tractor and oats. Without it BARLEY and
    // pine join them, which makes 7.
    EXPECT_EQ(with_game.added, 5u);
    EXPECT_EQ(without_game.added, 7u);
    EXPECT_FALSE(with_game.applied);
}

// The warning belongs to plans that add fill types while the game's own are unknown. It has to go
// away both when a game folder is given and when the chosen items add no fill type.
TEST_F(SyncPlanTest, WithoutAGameFolderThePlanSaysEveryFillTypeWouldBeAdded) {
    const std::string warning =
        "No game folder is set, so the game's own fill types cannot be told from new ones: every fill type below "
        "would be added to the map.";
    const Pack pack = test::saved_pack(
        "FS25_Source", "Source",
        {test::plain_item("fill", "DIRT"), test::plain_item("fill", "WHEAT"), test::plain_item("fill", "DIESEL"),
         test::plain_item("fill", "MYFILL"), test::plain_item("tree", "birch")});
    const SyncResult without_game = plan_all(pack);
    EXPECT_EQ(without_game.fill_types_warning, warning);
    // WHEAT is missing from the list because the map has it, and birch because it is a tree. The
    // rest keep the pack's order.
    EXPECT_EQ(without_game.added_fill_types, (std::vector<std::string>{"DIRT", "DIESEL", "MYFILL"}));
    // Nothing of it when no fill type would be added.
    const SyncResult trees_only = plan(pack, {"tree:birch"});
    EXPECT_EQ(trees_only.fill_types_warning, std::nullopt);
    EXPECT_TRUE(trees_only.added_fill_types.empty());

    // DIRT and DIESEL are now known as the game's and are skipped, so MYFILL alone remains new.
    use_game({"DIRT", "DIESEL"}, {});
    const SyncResult with_game = plan_all(pack);
    EXPECT_EQ(with_game.fill_types_warning, std::nullopt);
    EXPECT_EQ(with_game.added_fill_types, (std::vector<std::string>{"MYFILL"}));
}

// The origin of the pack decides ahead of the checks on single items: the entries are skipped with
// the origin as reason, not with one about their own kind.
TEST_F(SyncPlanTest, ThePackSyncedBackIntoItsOwnMapSkipsEverything) {
    Pack pack = test::saved_pack("FS25_Target", "Own", {test::plain_item("fill", "NEW"), test::crop_item("rye")});
    // The trailing slash makes the stored source differ from the target as text, so the match
    // depends on comparing paths by components.
    pack.source = target.string() + "/";
    const SyncResult result = plan_all(pack);
    for (const SyncPlanItem& e : result.items) {
        EXPECT_EQ(e.action, "skip") << e.key;
        EXPECT_EQ(e.reason, "this is the map it came from") << e.key;
    }
    EXPECT_EQ(result.added, 0u);
}

// A new crop needs a layer with type-index channels and a density map that fits it. When either is
// missing the crop is blocked with a reason and the plan itself still succeeds.
TEST_F(SyncPlanTest, CropsNeedAUsableMultiTypeLayer) {
    struct Case {
        const char* label;
        std::string i3d_body;
        // No value at all keeps the generated density map, which differs from an empty string.
        std::optional<std::string> gdm;  // replaces the layer's density map; empty: removed
        std::string reason;
    };
    // This description of the layer is in order, so the two cases that use it are blocked by the
    // state of the density map alone.
    const std::string layer = test::foliage_i3d_body({{5, {{"wheat", ""}}}});
    const Case cases[] = {
        {"no layer with type-index channels", test::foliage_i3d_body({{0, {{"grass", ""}}}}), std::nullopt,
         "the map has no multi-type foliage layer"},
        {"density map missing", layer, "", "the map's foliage layer has to be repaired first (Foliage layers tab)"},
        {"density map with other channels", layer, test::make_fruit_layer(1, 5, 4, 10, 1),
         "the map's foliage layer has to be repaired first (Foliage layers tab)"},
    };
    const Pack pack = test::saved_pack("FS25_Source", "Source", {test::crop_item("rye")});
    for (const Case& c : cases) {
        test::ContentMap parts = test::sync_target_map();
        parts.i3d_body = c.i3d_body;
        // Relies on the density map being the last file of the generated map. If the generator
        // appends another file after it, this line and the next would change the wrong one.
        if (c.gdm && !c.gdm->empty()) parts.files.back().second = *c.gdm;
        if (c.gdm && c.gdm->empty()) parts.files.pop_back();
        // Without the removal, a density map written earlier would still be on disk and the case
        // of the missing file would test nothing.
        fs::remove_all(target);
        test::write_content_map(target, parts);
        const SyncResult result = plan_all(pack);
        EXPECT_EQ(entry_of(result, "crop:rye").action, "blocked") << c.label;
        EXPECT_EQ(entry_of(result, "crop:rye").reason, c.reason) << c.label;
    }
}

// A layer with n type-index channels holds 2^n - 1 types: 15 at 4 channels, 31 at 5 and 63 at 6.
// The plan widens up to 6 channels when the new crops need it, and crops beyond that are blocked.
TEST_F(SyncPlanTest, NewCropsWidenTheLayerOrAreBlockedAtTheGamesLimit) {
    struct Case {
        int type_bits;
        int types;
        int crops;
        std::uint64_t added;
        std::optional<FoliageWidening> widening;
        std::string note;
    };
    const std::string full = "the foliage layer is full at the game's limit of 6 type-index channels";
    // 14 + 3 = 17 types exceed 15 but fit in 31, so 5 channels do. 30 + 40 = 70 exceed even 63, so
    // the layer goes to 6 channels and takes 63 - 30 = 33 crops, leaving 7 blocked. 2 + 3 = 5 fit
    // as they are. With 63 types at 6 channels nothing fits and nothing is widened.
    const Case cases[] = {
        {6, 63, 2, 0, std::nullopt, ""},
        {4, 14, 3, 3, FoliageWidening{{4, 10}, {5, 10}, 1},
         "The foliage layer is expanded from 4 to 5 type-index channels (31 types) to make room. Existing savegames "
         "need their copy of the fruit density map converted (Foliage layers tab) or a new save."},
        {5, 30, 40, 33, FoliageWidening{{5, 10}, {6, 10}, 1},
         "The foliage layer is expanded from 5 to 6 type-index channels (63 types) to make room. Existing savegames "
         "need their copy of the fruit density map converted (Foliage layers tab) or a new save."},
        {5, 2, 3, 3, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::string label = fmt::format("{} bits, {} types, {} crops", c.type_bits, c.types, c.crops);
        fs::remove_all(target);
        test::write_content_map(target, test::sync_target_map(c.type_bits, c.types));
        std::vector<Item> crops;
        for (int i = 0; i < c.crops; ++i) {
            crops.push_back(test::crop_item(fmt::format("new{}", i)));
            crops.back().foliage->fruit = false;  // no fruit type list is made, so the notes are the layer's
        }
        const SyncResult result = plan_all(test::saved_pack("FS25_Source", "Source", crops));

        EXPECT_EQ(result.added, c.added) << label;
        EXPECT_EQ(result.expand_foliage, c.widening) << label;
        EXPECT_EQ(result.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note})
            << label;
        for (std::size_t i = 0; i < result.items.size(); ++i) {
            const SyncPlanItem& e = result.items[i];
            // Room is given out in pack order, so the crops that fit form the front of the list
            // and the blocked ones its end.
            EXPECT_EQ(e.action, i < c.added ? "add" : "blocked") << label << " " << e.key;
            if (i >= c.added) {
                EXPECT_EQ(e.reason, full) << label << " " << e.key;
            }
        }
    }
}

// A dependency that is blocked, or that the pack does not contain, blocks the item that needs it.
// One that is skipped because the map has it already counts as met.
TEST_F(SyncPlanTest, BlockingSpreadsToEverythingThatNeedsABlockedItem) {
    // Layer full at 6 channels: the crop has no room, so the product made from it and the pallet
    // that carries the product are blocked in later passes; a fill type the map has is no obstacle.
    fs::remove_all(target);
    test::write_content_map(target, test::sync_target_map(6, 63));
    const Pack pack = test::saved_pack(
        "FS25_Source", "Source",
        {test::crop_item("rye"), test::plain_item("fill", "WHEAT"), test::plain_item("fill", "FLOUR", {"crop:rye"}),
         test::plain_item("store", "pallet", {"fill:FLOUR"}), test::plain_item("store", "mill", {"fill:WHEAT"}),
         test::plain_item("store", "ghostly", {"fill:x:GHOST"})});
    // The crop, FLOUR and WHEAT are not chosen here and enter the plan as dependencies of the
    // stores.
    const SyncResult result = plan(pack, {"store:pallet", "store:mill", "store:ghostly"});

    const std::pair<std::string, std::string> expected[] = {
        {"crop:rye", "the foliage layer is full at the game's limit of 6 type-index channels"},
        {"fill:FLOUR", "it needs rye, which cannot be added"},
        {"store:pallet", "it needs FLOUR, which cannot be added"},
        {"store:ghostly", "it needs GHOST, which cannot be added"},
    };
    for (const auto& [key, reason] : expected) {
        EXPECT_EQ(entry_of(result, key).action, "blocked") << key;
        EXPECT_EQ(entry_of(result, key).reason, reason) << key;
    }
    EXPECT_EQ(entry_of(result, "fill:WHEAT").action, "skip");
    EXPECT_TRUE(entry_of(result, "fill:WHEAT").dependency);
    EXPECT_EQ(entry_of(result, "store:mill").action, "add");
    EXPECT_FALSE(entry_of(result, "store:mill").dependency);
    // The mill is the one addition, since WHEAT is skipped and the other four entries are blocked.
    EXPECT_EQ(result.added, 1u);
}

// Guards the order of decisions: the widening has to reflect the crops left after blocking has
// spread, not those first considered.
TEST_F(SyncPlanTest, TheLayerIsNotWidenedForCropsThatDependenciesBlock) {
    // The layer is full at 4 channels and could be widened, but the only new crop needs an item
    // the pack lacks: nothing is added, so nothing may be widened or noted.
    fs::remove_all(target);
    // 15 types are the most that 4 channels hold, so one more crop would call for a fifth channel.
    test::write_content_map(target, test::sync_target_map(4, 15));
    const Pack pack = test::saved_pack("FS25_Source", "Source", {test::crop_item("rye", std::nullopt, {"fill:GHOST"})});
    const SyncResult result = plan_all(pack);
    EXPECT_EQ(entry_of(result, "crop:rye").reason, "it needs GHOST, which cannot be added");
    EXPECT_EQ(result.added, 0u);
    EXPECT_EQ(result.expand_foliage, std::nullopt);
    EXPECT_TRUE(result.notes.empty());
    // A plan that adds nothing must also report no touched file, or it would announce changes that
    // do not happen.
    EXPECT_FALSE(result.i3d_changed);
    EXPECT_TRUE(result.changed_files.empty());
}

TEST_F(SyncPlanTest, TwoTreeTypeLinesAreWarnedAboutOnlyWhenATreeIsAdded) {
    test::ContentMap parts = test::sync_target_map();
    // Clears the generated tree type list, so the two lines set next are the ones the warning is
    // about. The empty line has to come first, because the warning says that the first line names
    // no file.
    parts.tree_types.clear();
    parts.map_xml_extra = "    <treeTypes/>\n    <treeTypes filename=\"maps/config/trees.xml\"/>\n";
    fs::remove_all(target);
    test::write_content_map(target, parts);
    const std::string warning =
        "map.xml has two <treeTypes> lines and the game reads only the first, which names no file. Merge them into "
        "one line, or the map's own tree types (the new ones included) are not loaded.";

    const Pack pack = test::saved_pack("FS25_Source", "Source",
                                       {test::plain_item("tree", "birch"), test::plain_item("fill", "FLOUR")});
    // Both plans use the same map and the same pack. The chosen item alone decides whether the
    // warning appears.
    EXPECT_EQ(plan(pack, {"tree:birch"}).warnings, std::vector<std::string>{warning});
    EXPECT_TRUE(plan(pack, {"fill:FLOUR"}).warnings.empty());
}

TEST_F(SyncPlanTest, AnUnreadableMapXmlEndsThePlan) {
    const Pack pack = test::saved_pack("FS25_Source", "Source", {test::plain_item("fill", "FLOUR")});
    // The files are located while map.xml is still valid, so the error comes from the sync's own
    // reading. This is also why the test calls the sync directly: run_plan would locate the files
    // again after the damage.
    const MapFiles files = test::locate_content_map(target, game).files;
    test::write_bytes(target / "maps/map.xml", "<map><treeTypes>");
    auto result = sync_pack_to_map(files, nullptr, pack, tmp / "library/p", keys_of(pack), game);
    // Stops the test here if the plan succeeded, since there would be no error to read below.
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("XML: ")) << result.error().message();
}

// Of the fill types named in the vehicle's file, WHEAT is in the map, BARLEY is the game's and
// FLOUR comes with the pack. SUGAR and SALT remain, in the file's order and with salt in capitals.
TEST_F(SyncPlanTest, VehiclesListTheFillTypesTheMapWouldStillLack) {
    Item silo = test::saved_store_item("silo2", "items/silo2/silo2.xml");
    // Kind and key are changed together, because the key carries the kind as its prefix and the
    // lookups below use it.
    silo.kind = "vehicle";
    silo.key = "vehicle:silo2";
    const Pack pack = test::saved_pack("FS25_Source", "Source", {test::plain_item("fill", "FLOUR"), silo});
    // Puts real XML behind the item. The fill types are read from this text, so the plans below
    // depend on it still being in the library folder when they run.
    test::write_saved_pack(tmp / "library" / pack.id, pack,
                           {{"items/silo2/silo2.xml",
                             "<placeable><input fillTypes=\"WHEAT BARLEY FLOUR SUGAR\"/>"
                             "<output fillType=\"salt\"/></placeable>"}});

    // With the game's fill types unknown, BARLEY could not be told from a missing type, so the
    // list stays empty.
    EXPECT_TRUE(entry_of(plan_all(pack), "vehicle:silo2").missing_fills.empty()) << "no game folder";
    use_game({"BARLEY"}, {});
    EXPECT_EQ(entry_of(plan_all(pack), "vehicle:silo2").missing_fills, (std::vector<std::string>{"SUGAR", "SALT"}));
    // FLOUR is in the pack but not chosen, and the vehicle does not declare it as a dependency, so
    // the map would lack it too.
    EXPECT_EQ(entry_of(plan(pack, {"vehicle:silo2"}), "vehicle:silo2").missing_fills,
              (std::vector<std::string>{"FLOUR", "SUGAR", "SALT"}))
        << "a fill type that is not added";
}

}  // namespace
}  // namespace vrn
