/*
 * Checks how removing fill types renumbers the heap layer of a map, and how the resulting bytes
 * are put on disk and taken back. A fixture sets up a map folder, a game folder and a painted
 * density map; the step then edits the map's type list in the store and plans a rewrite of the map
 * where pixels change. Type numbers run through the game's list first and then the map's own
 * additions, so the step needs the game's list to know which pixels a removal affects. The last
 * test carries the planned bytes through a backup, the write and a rollback.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/gdm/gdm.hpp"
#include "core/map/mapfacts.hpp"
#include "core/removal/densitysteps.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "support/removal/density_maps.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/removal/density_steps.hpp"

using namespace vrn;
using namespace vrn::test;

namespace {

constexpr const char* kHeapMap = "maps/data/heights.gdm";
constexpr const char* kListInItsFile = "<map><densityMapHeightTypes filename=\"maps/heapTypes.xml\"/></map>";

// 4 heap-type + 6 height channels with types 0..8 painted (7 and 8 are named by no list).
std::uint32_t heaps_painted(std::uint32_t x, std::uint32_t y) { return ((x + y) % 9) | (((x * y) % 64) << 4); }
// The type bits are 0 but the height bits are not, so the file is far from blank and still counts
// as having no heaps.
std::uint32_t no_heaps(std::uint32_t x, std::uint32_t y) { return ((x + y) % 64) << 4; }
// Paints types 0 to 4 only. In the fixture's lists that leaves MYHEAP2 (5) and MYHEAP3 (6) without
// a pixel.
std::uint32_t own_heap_unpainted(std::uint32_t x, std::uint32_t y) { return ((x + y) % 5) | ((x % 64) << 4); }

std::string heap_map(std::uint32_t (*pixel)(std::uint32_t, std::uint32_t)) {
    return make_gdm(gdm_layout(1, 5, {4, 10}), pixel);
}

// A map whose own list repeats a game type and one of its own types.
struct HeapMapFolder {
    DensityMapFolder map;
    TempDir game;
    // The bytes as first written, kept to compare with the file after a step or a rollback.
    std::string gdm;

    explicit HeapMapFolder(std::uint32_t (*pixel)(std::uint32_t, std::uint32_t),
                           std::string_view map_xml = kListInItsFile,
                           std::string_view i3d_body = heap_layer_i3d_body(4, 6))
        : map(i3d_body, map_xml), gdm(heap_map(pixel)) {
        // The density map and the list file are written whatever map XML or i3d body is passed in.
        // A case without a list or layer therefore differs only in what the map refers to, not in
        // the files on disk.
        map.dir.write(kHeapMap, gdm);
        // Names are compared without regard to case or outer spaces, so " myheap1 " repeats
        // myHeap1 and takes no number. If it counted, MYHEAP3 would be 7 instead of 6.
        map.dir.write("maps/heapTypes.xml",
                      height_type_list({"WHEAT", "myHeap1", "BARLEY", "MYHEAP2", " myheap1 ", "MYHEAP3"}));
        // WHEAT, BARLEY and OAT take 1 to 3. OAT is absent from the map's list yet still holds its
        // number, so the map's own types start at 4.
        game.write("data/maps/maps_densityMapHeightTypes.xml", height_type_list({"WHEAT", "BARLEY", "OAT"}));
    }

    // Without the game the folder in the environment keeps its default, which stands for a user
    // who has not set it.
    GameEnv env(bool with_game) const {
        GameEnv env;
        if (with_game) env.game_dir = game.path();
        return env;
    }
};

// The result has three outcomes: an error, true when the density map is to be rewritten, and false
// when the step succeeded without needing that.
Result<bool> run_heap_step(const HeapMapFolder& heaps, const GameEnv& env, const std::vector<std::string>& names,
                           DensityStepOutput& out) {
    auto docs = read_map_docs(heaps.map.files);
    if (!docs) return std::unexpected(docs.error());
    return clear_heap_types(heaps.map.files, *docs, env, names, out.store, out.writes, out.notes);
}

// Gives an empty string when the path has no pending change. A check that a name is absent would
// hold for that too, so pair it with a check for a name that must remain.
std::string store_text(const DensityStepOutput& out, const std::filesystem::path& path) {
    for (const auto& [changed, text] : out.store.changed())
        if (changed == path) return text;
    return {};
}

}  // namespace

TEST(TipOnGroundStep, MovesOnlyTheMapsOwnTypesAfterTheGames) {
    HeapMapFolder heaps(heaps_painted);
    DensityStepOutput out;
    // The game's BARLEY is removed from the map's list but keeps its place in the layer.
    auto rewrote = run_heap_step(heaps, heaps.env(true), {"MYHEAP2", "BARLEY"}, out);
    ASSERT_TRUE(rewrote) << rewrote.error().message();
    EXPECT_TRUE(*rewrote);

    // Game types 1..3, the map's own MYHEAP1 4, MYHEAP2 5 (removed), MYHEAP3 6 (moves to 5).
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0].path, heaps.map.dir / kHeapMap);
    const std::vector<std::uint32_t> before = gdm_pixels(heaps.gdm);
    const std::vector<std::uint32_t> after = gdm_pixels(out.writes[0].bytes);
    ASSERT_EQ(after.size(), before.size());
    std::uint64_t cleared = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::uint32_t type = before[i] & 15u;
        // With height 9, MYHEAP3 goes from 6 | 144 = 150 to 149. A MYHEAP2 pixel turns to 0 with
        // its height, and BARLEY's pixels stay 2 because the game's list still holds it.
        const std::uint32_t expected = type == 5 ? 0 : type == 6 ? (5u | (before[i] & ~15u)) : before[i];
        ASSERT_EQ(after[i], expected) << "pixel " << i << " was " << before[i];
        cleared += type == 5 ? 1 : 0;
    }
    EXPECT_EQ(out.notes.notes,
              (std::vector<std::string>{"The tip-on-ground layer was renumbered so heaps placed on the map keep their "
                                        "fill type (" +
                                        std::to_string(cleared) +
                                        " pixels of heaps of removed fill types were cleared). Savegames started "
                                        "before need a new save."}));
    const std::string list = store_text(out, heaps.map.dir / "maps/heapTypes.xml");
    EXPECT_EQ(list.find("MYHEAP2"), std::string::npos) << list;
    EXPECT_NE(list.find("MYHEAP3"), std::string::npos) << list;
    EXPECT_EQ(heaps.map.dir.read(kHeapMap), heaps.gdm) << "nothing is written by the step";
}

// Without the game's list the number of MYHEAP2 is unknown, so renumbering would be a guess. The
// step may go on only if no heap is painted, and then it still edits the list.
TEST(TipOnGroundStep, WithoutTheGamesListOnlyAnEmptyLayerIsLeftAlone) {
    const std::string refusal =
        "This map has heaps placed in its tip-on-ground layer. Set the game folder in Settings first, so the app "
        "knows which heap types move when tip types are removed.";
    struct Case {
        const char* name;
        std::uint32_t (*pixel)(std::uint32_t, std::uint32_t);
        bool game_without_list;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"no game folder, nothing painted", no_heaps, false, std::nullopt},
        {"no game folder, heaps painted", heaps_painted, false, refusal},
        {"a game folder without the list, heaps painted", heaps_painted, true, refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapMapFolder heaps(c.pixel);
        GameEnv env = heaps.env(false);
        // Declared outside the if so that the folder still exists while the step runs.
        TempDir empty_game;
        if (c.game_without_list) env.game_dir = empty_game.path();
        DensityStepOutput out;
        auto rewrote = run_heap_step(heaps, env, {"MYHEAP2"}, out);
        EXPECT_TRUE(out.writes.empty());
        EXPECT_TRUE(out.notes.notes.empty());
        if (c.error) {
            ASSERT_FALSE(rewrote);
            EXPECT_EQ(rewrote.error().message(), *c.error);
            // The checks after this read the result's value, which a failed result does not have.
            continue;
        }
        ASSERT_TRUE(rewrote) << rewrote.error().message();
        EXPECT_FALSE(*rewrote);
        EXPECT_EQ(store_text(out, heaps.map.dir / "maps/heapTypes.xml").find("MYHEAP2"), std::string::npos);
    }
}

TEST(TipOnGroundStep, SkipsQuietlyWhatItCannotOrNeedNotRenumber) {
    struct Case {
        const char* name;
        std::uint32_t (*pixel)(std::uint32_t, std::uint32_t);
        std::string map_xml;
        std::string i3d_body;
        // The list edit and the renumbering are separate: a missing layer or an unpainted type
        // stops only the second. Without a list of its own the map has nothing to edit either.
        bool list_edited;
    };
    const std::vector<Case> cases = {
        {"the map has no list of its own", heaps_painted, "<map/>", heap_layer_i3d_body(4, 6), false},
        {"the i3d has no tip-on-ground layer", heaps_painted, kListInItsFile, "<Files/><Scene/>", true},
        {"the removed type is painted nowhere", own_heap_unpainted, kListInItsFile, heap_layer_i3d_body(4, 6), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapMapFolder heaps(c.pixel, c.map_xml, c.i3d_body);
        DensityStepOutput out;
        auto rewrote = run_heap_step(heaps, heaps.env(true), {"MYHEAP3"}, out);
        ASSERT_TRUE(rewrote) << rewrote.error().message();
        EXPECT_FALSE(*rewrote);
        EXPECT_TRUE(out.writes.empty());
        EXPECT_TRUE(out.notes.notes.empty());
        EXPECT_EQ(out.store.changed().size(), c.list_edited ? 1u : 0u);
    }

    HeapMapFolder gone(heaps_painted);
    std::filesystem::remove(gone.map.dir / kHeapMap);
    DensityStepOutput out;
    // The game folder is left unset on purpose. With no density map there are no heaps to protect,
    // so this must not end in the refusal that painted heaps bring.
    auto rewrote = run_heap_step(gone, gone.env(false), {"MYHEAP3"}, out);
    ASSERT_TRUE(rewrote) << "a missing density map is no failure: " << rewrote.error().message();
    EXPECT_FALSE(*rewrote);
}

TEST(DensityMapWrites, GoThroughTheBackupAndRollBack) {
    HeapMapFolder heaps(heaps_painted);
    DensityStepOutput out;
    // MYHEAP1 is type 4, so its pixels are cleared while 5 and 6 move to 4 and 5. That ensures a
    // rewrite for the backup to handle.
    ASSERT_TRUE(run_heap_step(heaps, heaps.env(true), {"MYHEAP1"}, out));
    ASSERT_EQ(out.writes.size(), 1u);
    // Copied now because the planned writes are moved away below.
    const std::string new_bytes = out.writes[0].bytes;

    TempDir backups;
    auto backup = begin_backup(backups.path(), heaps.map.dir.path(), "Remove content");
    ASSERT_TRUE(backup) << backup.error().message();
    const std::vector<PlannedWrite> writes = density_map_writes(std::move(out.writes));
    ASSERT_TRUE(apply_planned_writes(*backup, writes));
    EXPECT_EQ(heaps.map.dir.read(kHeapMap), new_bytes);

    // Moving the backup in hands it over, so it must not be used afterwards. The file must then
    // hold its first bytes again.
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(heaps.map.dir.read(kHeapMap), heaps.gdm);
}
