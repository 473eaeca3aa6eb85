/*
 * Checks the step that makes room in the map's layers before new items are written, for
 * tip-on-ground types and for crops. A helper writes a map, opens the sync's state on it and plans
 * the chosen items; each test then makes room either as a plan, without a backup, or as an applied
 * sync, with one. Results are read from three places: the documents held in the cache, the writes
 * queued there and the files on disk. The two layers differ in this: a widened tip density map is
 * queued, while a widened crop layer is written at once.
 */
#include "core/content/sync/room.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/store/backup.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/content/saved_packs.hpp"
#include "support/content/tip_room_maps.hpp"
#include "support/content/sync_maps.hpp"
#include "support/content/sync_state.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// The 60 types are the game's 48, the map's 10 and 2 new ones. 4 channels hold 2^4 - 1 = 15.
constexpr std::string_view kNoteFrom4To6 =
    "The tip-on-ground layer is expanded from 4 to 6 type channels: the map would have 60 tip types and 15 fit "
    "now. Existing savegames need a new save.";

// A target map written below a temporary folder, a pack "p" of the given items (all chosen), and
// the sync's state and plan on them, as the sync holds them when it makes room.
struct RoomSync {
    // First member, because the target's path is built from it.
    test::TempDir tmp;
    fs::path target = tmp / "mods/FS25_Target";
    std::optional<fs::path> game;
    // Optional, as the state and the plan can be made only after the constructor body has written
    // the files they read.
    std::optional<SyncState> state;
    std::optional<SyncPlan> plan;

    // `game_tips`: a game folder whose tip-on-ground list names these; none: no game folder.
    RoomSync(const test::ContentMap& map, std::vector<Item> items,
             const std::optional<std::vector<std::string>>& game_tips = std::nullopt) {
        // The map and the game folder have to be on disk before the state is opened on them below.
        test::write_content_map(target, map);
        if (game_tips) {
            game = tmp / "game";
            test::write_sync_game(*game, {"WHEAT"}, {"OAK"});
            test::write_game_tip_types(*game, *game_tips);
        }
        // Collected before the items are moved into the pack, after which the vector can no longer
        // be relied on.
        std::vector<std::string> keys;
        for (const Item& item : items) keys.push_back(item.key);
        state.emplace(test::open_sync_state(target, test::saved_pack("p", "Room pack", std::move(items)), game));
        plan.emplace(plan_sync(*state, keys).value());
    }

    // Without a backup this is the plan's variant, which leaves the files on disk alone.
    Result<NewTipTypes> make_room(Backup* backup = nullptr) { return make_room_for_new_items(*state, *plan, backup); }

    // Reads through the sync's cache, so edits not yet saved show up here but not in the file.
    // Reading also loads the document into the cache, which matters to the order of calls: the
    // crop layer must be widened before the i3d is first read.
    std::string cached(std::string_view rel) { return doc_text(state->cache, target / rel).value(); }

    // Documents with pending edits, as paths relative to the target so that they compare with
    // plain literals.
    std::vector<std::string> changed() const {
        std::vector<std::string> out;
        for (const fs::path& path : test::changed_docs(*state)) out.push_back(rel_path(target, path));
        return out;
    }

    // Kept outside the target folder, so the copies do not become part of the map under test.
    Result<Backup> open_backup() { return begin_backup(tmp / "backups", target, "Add content from Room pack"); }
};

std::vector<Item> tip_items(const std::vector<std::string>& names) {
    std::vector<Item> items;
    for (const std::string& name : names) items.push_back(test::tip_item(name));
    return items;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The count must not exceed the number of names, since the end iterator is computed without a
// check.
std::vector<std::string> first_names(const std::vector<std::string>& names, std::size_t count) {
    return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count)};
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A layer with n type channels holds 2^n - 1 tip types, up to 255 at 8 channels. The smallest
// width that holds the old and new types is chosen, and when even 8 channels are too few, the
// first new types in order are kept and a warning names the count.
TEST(MakeRoomForTipTypes, NewTypesGetTheChannelsTheirCountNeedsUpToTheGamesLimit) {
    const auto game_types = test::numbered_names("GAME", 48);
    struct Case {
        const char* what;
        int bits;
        std::vector<std::string> own;
        bool game;
        int new_types;
        std::size_t kept;
        int target;  // the channels afterwards; `bits` when nothing is widened
        std::string note;
        std::string warning;
    };
    // With the game known, its 48 names in the map's list count once: 48 + 10 + 2 = 60, within the
    // 63 of 6 channels. Without it, 48 assumed types are counted on top of the map's 58, so 106 +
    // 2 = 108 need 7. At 253 there is room for 255 - 253 = 2, and at 248 for 7. The note gives the
    // wanted total of 258, not the 255 that fit.
    const Case cases[] = {
        {"the game's 48 and 10 of its own, game known: 58 + 2 need 6 channels", 4,
         concat(game_types, test::numbered_names("OWN", 10)), true, 2, 2, 6, std::string(kNoteFrom4To6), ""},
        {"the same without a game folder: 106 + 2 need 7 channels", 4,
         concat(game_types, test::numbered_names("OWN", 10)), false, 2, 2, 7,
         "The tip-on-ground layer is expanded from 4 to 7 type channels: the map would have 108 tip types and 15 fit "
         "now. Existing savegames need a new save.",
         ""},
        {"room enough already", 6, concat(game_types, test::numbered_names("OWN", 10)), true, 2, 2, 6, "", ""},
        {"at 8 channels, 253 + 7: only 2 fit", 8, test::numbered_names("OWN", 205), false, 7, 2, 8, "",
         "Only 2 of the 7 new tip-on-ground types fit. The others are added as fill types but cannot be tipped on "
         "the ground."},
        {"248 + 10 from 6 channels: widened to 8, where 7 fit", 6, test::numbered_names("OWN", 200), false, 10, 7, 8,
         "The tip-on-ground layer is expanded from 6 to 8 type channels: the map would have 258 tip types and 63 fit "
         "now. Existing savegames need a new save.",
         "Only 7 of the 10 new tip-on-ground types fit. The others are added as fill types but cannot be tipped on "
         "the ground."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TipLayerSpec tips;
        tips.type_bits = c.bits;
        tips.own_types = c.own;
        const auto new_names = test::numbered_names("NEWTIP", c.new_types);
        // OWN1 is in the map's list already, so it is no new type.
        RoomSync sync(test::room_target_map(tips), tip_items(concat({"OWN1"}, new_names)),
                      c.game ? std::optional(game_types) : std::nullopt);
        // OWN1 is still an item to add, because the plan decides on fill types; it just takes no
        // new place among the tip types. Stopping here keeps a wrong plan from showing up as a
        // wrong count below.
        ASSERT_EQ(sync.plan->add.size(), new_names.size() + 1);

        const NewTipTypes kept = sync.make_room().value();
        // The kept names are the front of the list in item order, so which types lose their place
        // is predictable.
        EXPECT_EQ(kept.names, first_names(new_names, c.kept));
        EXPECT_EQ(kept.contains("NEWTIP1"), c.kept > 0);
        EXPECT_FALSE(kept.contains("OWN1"));
        EXPECT_EQ(sync.state->notes, c.note.empty() ? std::set<std::string>{} : std::set{c.note});
        EXPECT_EQ(sync.state->warnings, c.warning.empty() ? std::set<std::string>{} : std::set{c.warning});

        const bool widened = c.target != c.bits;
        // The channel count stands in both documents, so they have to change together or not at
        // all.
        const std::vector<std::string> changed_when_widened = {std::string(test::kHeapList), "maps/map.i3d"};
        EXPECT_EQ(sync.changed(), widened ? changed_when_widened : std::vector<std::string>{});
        const std::string i3d = sync.cached("maps/map.i3d");
        // The 4 height channels follow the type channels. With 6 type channels the layer has 10 in
        // total and the height starts at channel 6, so each of these numbers moves when the type
        // channels grow.
        EXPECT_TRUE(contains(i3d, fmt::format("numDensityMapChannels=\"{}\" compressionChannels=\"{}\" "
                                              "heightFirstChannel=\"{}\" heightNumChannels=\"4\"",
                                              c.target + 4, c.target, c.target)))
            << i3d;
        EXPECT_TRUE(contains(sync.cached(test::kHeapList), fmt::format("numChannels=\"{}\"", c.target)));
        EXPECT_TRUE(sync.state->cache.writes.empty());  // a plan never re-packs the density map
    }
}

// Runs the same map and items once as a plan and once as an applied sync, in separate folders, and
// compares what each leaves in the cache and on disk.
TEST(MakeRoomForTipTypes, APlanLeavesTheDensityMapAloneAnAppliedSyncQueuesItRepacked) {
    test::TipLayerSpec tips;
    tips.own_types = concat(test::numbered_names("GAME", 48), test::numbered_names("OWN", 10));
    // The expected content of the old file, with 4 type and 4 height channels, taken as bytes to
    // show later that the file was not touched.
    const std::string old_gdm = test::heap_gdm(4, 4);

    RoomSync plan(test::room_target_map(tips), tip_items({"NEWTIP1", "NEWTIP2"}), test::numbered_names("GAME", 48));
    ASSERT_TRUE(plan.make_room());
    EXPECT_TRUE(plan.state->cache.writes.empty());
    EXPECT_EQ(plan.tmp.read("mods/FS25_Target/" + std::string(test::kHeapGdm)), old_gdm);

    RoomSync applied(test::room_target_map(tips), tip_items({"NEWTIP1", "NEWTIP2"}), test::numbered_names("GAME", 48));
    auto backup = applied.open_backup().value();
    const NewTipTypes kept = applied.make_room(&backup).value();
    EXPECT_EQ(kept.names, (std::vector<std::string>{"NEWTIP1", "NEWTIP2"}));
    EXPECT_EQ(applied.state->notes, std::set{std::string(kNoteFrom4To6)});
    // The documents come out as in the plan; the density map waits for the closing writes.
    EXPECT_EQ(applied.cached("maps/map.i3d"), plan.cached("maps/map.i3d"));
    EXPECT_EQ(applied.cached(test::kHeapList), plan.cached(test::kHeapList));
    // No file has been replaced yet, so the backup has nothing recorded at this point.
    EXPECT_TRUE(backup.manifest.files.empty());
    EXPECT_EQ(applied.tmp.read("mods/FS25_Target/" + std::string(test::kHeapGdm)), old_gdm);

    ASSERT_EQ(applied.state->cache.writes.size(), 1u);
    const auto& [path, bytes] = applied.state->cache.writes.front();
    EXPECT_EQ(path, applied.target / test::kHeapGdm);
    const auto old_px = decode_gdm_image(old_gdm).value();
    const auto new_px = decode_gdm_image(bytes).value();
    // The sizes must agree before the loop indexes both images with one counter.
    ASSERT_EQ(new_px.size(), old_px.size());
    // The type stays in the low bits and the height above it moves up from bit 4 to bit 6. A pixel
    // of 53 holds type 5 and height 3 and becomes 5 + 3 * 64 = 197. Copying pixels without the
    // shift would turn height bits into type bits.
    for (std::size_t i = 0; i < old_px.size(); ++i)
        ASSERT_EQ(new_px[i], (old_px[i] & 15u) | ((old_px[i] >> 4) << 6)) << i;
}

// The layer cannot be widened without its density map, because the pixels would keep the old
// layout. The sync goes on with the current width and warns instead of failing.
TEST(MakeRoomForTipTypes, WithoutItsDensityMapTheLayerKeepsItsChannelsAndOnlyWhatFitsNowIsNew) {
    struct Case {
        const char* what;
        int bits;
        std::vector<std::string> own;
        int new_types;
        std::size_t kept;
    };
    // 6 channels hold 63 types, so 63 - 48 leaves 15 places. In the second case 106 types already
    // exceed the 15 of 4 channels, and the room left has to come out as 0 rather than a negative
    // or wrapped number.
    const Case cases[] = {
        {"48 assumed game types, 6 channels: 15 of 20 fit", 6, {}, 20, 15},
        {"106 types on 4 channels: none fits", 4,
         concat(test::numbered_names("GAME", 48), test::numbered_names("OWN", 10)), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TipLayerSpec tips;
        tips.type_bits = c.bits;
        tips.own_types = c.own;
        tips.gdm = false;
        const auto new_names = test::numbered_names("NEWTIP", c.new_types);
        RoomSync sync(test::room_target_map(tips), tip_items(new_names));
        // A backup is passed, so this is the applied variant, and even that leaves the documents
        // and the write queue untouched.
        auto backup = sync.open_backup().value();

        const NewTipTypes kept = sync.make_room(&backup).value();
        EXPECT_EQ(kept.names, first_names(new_names, c.kept));
        EXPECT_EQ(
            sync.state->warnings,
            std::set{fmt::format("maps/data/densityMap_height.gdm was not found, so the tip-on-ground layer could "
                                 "not be expanded and only {} new tip types were added.",
                                 c.kept)});
        EXPECT_TRUE(sync.state->notes.empty());
        EXPECT_TRUE(sync.changed().empty());
        EXPECT_TRUE(sync.state->cache.writes.empty());
    }
}

// With no layer to measure there is no limit to apply. All 70 names are kept, though 48 + 70 = 118
// would not fit in the 63 places of 6 channels, and a warning says that the count was not checked.
TEST(MakeRoomForTipTypes, WithoutATipLayerEveryNewTypeStaysUnchecked) {
    test::TipLayerSpec tips;
    tips.layer = false;
    const auto new_names = test::numbered_names("NEWTIP", 70);  // more than 6 channels hold beside the game's 48
    RoomSync sync(test::room_target_map(tips), tip_items(new_names));
    const NewTipTypes kept = sync.make_room().value();
    EXPECT_EQ(kept.names, new_names);
    EXPECT_EQ(sync.state->warnings,
              std::set<std::string>{"Could not read the terrainDetailHeight layer from the i3d, so the number of "
                                    "tip-on-ground types was not checked."});
    EXPECT_TRUE(sync.changed().empty());
}

// Unlike a density map that is not found, this ends the step with an error. The message names the
// .gdm file, although the i3d refers to it with a .png ending.
TEST(MakeRoomForTipTypes, ADensityMapTheI3dPlacesOutsideTheMapFolderIsNeitherReadNorWidened) {
    // One reference climbs out from the i3d's folder maps past the target, the other is absolute.
    for (std::string_view ref : {"../../../outside/densityMap_height.png", "/tmp/outside/densityMap_height.png"}) {
        SCOPED_TRACE(ref);
        test::TipLayerSpec tips;
        tips.gdm_ref = std::string(ref);
        RoomSync sync(test::room_target_map(tips), tip_items({"NEWTIP1"}));
        auto backup = sync.open_backup().value();
        const auto kept = sync.make_room(&backup);
        ASSERT_FALSE(kept);
        EXPECT_TRUE(contains(kept.error().message(), "lies outside the map folder")) << kept.error().message();
        EXPECT_TRUE(contains(kept.error().message(), "outside/densityMap_height.gdm")) << kept.error().message();
        // The refusal comes before any document is edited, so the failed step leaves no half-made
        // change in the cache.
        EXPECT_TRUE(sync.state->cache.writes.empty());
        EXPECT_TRUE(sync.changed().empty());
    }
}

// A map whose crop layer of 5 type-index channels is full (31 types) and two new crops.
struct FullCropLayer : RoomSync {
    FullCropLayer() : RoomSync(test::sync_target_map(5, 31), {test::crop_item("a"), test::crop_item("b")}) {}
};

TEST(MakeRoomForCrops, AnAppliedSyncWidensTheLayerFirstAndRegistersTheCropsInTheWidenedI3d) {
    FullCropLayer sync;
    // Checks that the plan really asks for the step from 5 to 6 channels; otherwise the rest would
    // pass or fail for another reason.
    ASSERT_TRUE(sync.plan->expand_foliage);
    ASSERT_EQ(sync.plan->expand_foliage->to.type_bits, 6);
    // Both files are read before room is made, as the old content is needed for the pixel
    // comparison and for the rollback check at the end.
    const std::string old_gdm = sync.tmp.read("mods/FS25_Target/" + std::string(test::kSyncLayerGdm));
    const std::string old_i3d = sync.tmp.read("mods/FS25_Target/maps/map.i3d");
    auto backup = sync.open_backup().value();

    ASSERT_TRUE(sync.make_room(&backup));
    const auto old_px = decode_gdm_image(old_gdm).value();
    const auto new_px = decode_gdm_image(sync.tmp.read("mods/FS25_Target/" + std::string(test::kSyncLayerGdm))).value();
    ASSERT_EQ(new_px.size(), old_px.size());
    // The 5 type bits stay and the bits above them move from bit 5 to bit 6. A pixel of 69 holds
    // type 5 and the value 2 above it, and becomes 5 + 2 * 64 = 133.
    for (std::size_t i = 0; i < old_px.size(); ++i)
        ASSERT_EQ(new_px[i], (old_px[i] & 31u) | ((old_px[i] >> 5) << 6)) << i;

    // The cache starts from the widened i3d and adds the two foliage types to it.
    const std::string i3d = sync.cached("maps/map.i3d");
    // The file on disk is widened already, while the new crops are so far registered only in the
    // cached text.
    EXPECT_TRUE(contains(sync.tmp.read("mods/FS25_Target/maps/map.i3d"), "numTypeIndexChannels=\"6\""));
    EXPECT_TRUE(contains(i3d, "numTypeIndexChannels=\"6\"")) << i3d;
    EXPECT_TRUE(contains(i3d, "<File fileId=\"2\" filename=\"synced/p/crops/a/a.xml\"/>")) << i3d;
    // A foliage type refers to its definition by file id: crop a uses file 2 and crop b file 3, so
    // the ids must be handed out before the types are written.
    EXPECT_TRUE(contains(i3d, "<FoliageType name=\"a\" foliageXmlId=\"2\"/>")) << i3d;
    EXPECT_TRUE(contains(i3d, "<FoliageType name=\"b\" foliageXmlId=\"3\"/>")) << i3d;

    std::vector<std::string> recorded;
    for (const FileRec& rec : backup.manifest.files) recorded.push_back(rec.path);
    // Sorted so that the check does not depend on which file the backup recorded first.
    std::ranges::sort(recorded);
    EXPECT_EQ(recorded, (std::vector<std::string>{std::string(test::kSyncLayerGdm), "maps/map.i3d"}));
    // The backup is moved away here, which is why its file names were copied out before. The
    // rollback has to bring back both files, since an i3d and a density map of different widths do
    // not belong together.
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(sync.tmp.read("mods/FS25_Target/" + std::string(test::kSyncLayerGdm)), old_gdm);
    EXPECT_EQ(sync.tmp.read("mods/FS25_Target/maps/map.i3d"), old_i3d);
}

// The cached i3d gets both registrations but still says 5 channels, because the widening edits the
// files themselves and a plan must not do that.
TEST(MakeRoomForCrops, APlanRegistersTheCropsWithoutWidening) {
    FullCropLayer sync;
    const std::string old_i3d = sync.tmp.read("mods/FS25_Target/maps/map.i3d");
    ASSERT_TRUE(sync.make_room());
    EXPECT_EQ(sync.tmp.read("mods/FS25_Target/maps/map.i3d"), old_i3d);
    const std::string i3d = sync.cached("maps/map.i3d");
    EXPECT_TRUE(contains(i3d, "numTypeIndexChannels=\"5\"")) << i3d;
    EXPECT_TRUE(contains(i3d, "<FoliageType name=\"b\" foliageXmlId=\"3\"/>")) << i3d;
}

// An i3d cached before the widening would hold the old channel count, and saving it later would
// undo the widening in the file. The step therefore stops with an error, before the density map is
// written.
TEST(MakeRoomForCrops, AnI3dReadBeforeTheWideningRefusesItAndNothingIsWritten) {
    FullCropLayer sync;
    const std::string old_gdm = sync.tmp.read("mods/FS25_Target/" + std::string(test::kSyncLayerGdm));
    // Called for its side effect: it loads the i3d into the cache too early.
    sync.cached("maps/map.i3d");
    auto backup = sync.open_backup().value();
    const auto kept = sync.make_room(&backup);
    ASSERT_FALSE(kept);
    EXPECT_TRUE(contains(kept.error().message(), "read before its foliage layer was widened"))
        << kept.error().message();
    EXPECT_TRUE(backup.manifest.files.empty());
    EXPECT_EQ(sync.tmp.read("mods/FS25_Target/" + std::string(test::kSyncLayerGdm)), old_gdm);
}

TEST(MakeRoomForCrops, RegistrationsNameTheirDefinitionsInTheSyncedFolderBesideTheI3d) {
    Item a = test::crop_item("a");
    Item b = test::crop_item("b");
    a.foliage->xml = "crops/a.xml";
    // A backslash in the pack's path has to come out as a forward slash in the i3d.
    b.foliage->xml = "crops\\b.xml";
    // This map has places left in its crop layer, so the i3d changes through the registrations
    // alone.
    RoomSync sync(test::sync_target_map(), {a, b});
    ASSERT_TRUE(sync.make_room());
    const std::string i3d = sync.cached("maps/map.i3d");
    // The name is relative to the i3d, which lies in maps, so "synced/p/crops/a.xml" stands for
    // maps/synced/p/crops/a.xml in the target.
    EXPECT_TRUE(contains(i3d, "<File fileId=\"2\" filename=\"synced/p/crops/a.xml\"/>")) << i3d;
    EXPECT_TRUE(contains(i3d, "<File fileId=\"3\" filename=\"synced/p/crops/b.xml\"/>")) << i3d;
    EXPECT_EQ(sync.changed(), std::vector<std::string>{"maps/map.i3d"});

    // A definition that climbs out of the pack's files is not named in the i3d.
    a.foliage->xml = "../../crops/a.xml";
    RoomSync climbing(test::sync_target_map(), {a, b});
    EXPECT_FALSE(climbing.make_room());
    // Crop b has a usable path, yet it is not registered either: one bad definition fails the
    // whole step and leaves the i3d unchanged.
    EXPECT_TRUE(climbing.changed().empty());
}

}  // namespace
}  // namespace vrn
