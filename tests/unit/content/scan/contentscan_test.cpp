/*
 * Checks the content scan, which compares the items found in a map with the packs saved in the
 * library. The first tests give content_scan_of and pack_id_of_copy packs built in memory, and
 * check the JSON form of the result. The fixture then runs the whole path: it writes a map,
 * registers it in the library, finds it under the work lock and hands its context to
 * collect_map_content. The pack id ties the two together, since it decides which saved pack counts
 * as the map's own and so what is still unsaved.
 */
#include "core/content/scan/contentscan.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/datadir.hpp"
#include "core/content/packs/store.hpp"
#include "core/store/library.hpp"
#include "support/app/appdata.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/maps/library_maps.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

using test::plain_item;

// The scanned map: three items under the id "Valley".
Pack scanned_valley() {
    // The order matters: the known keys are expected in this order, and tests refer to items by
    // position.
    Pack pack;
    pack.id = "Valley";
    pack.items = {plain_item("crop", "QUINOA"), plain_item("fill", "CHEESE"), plain_item("fill", "MILKPOWDER")};
    return pack;
}

// Each key must have the form "kind:name" and is split at its first colon, so that the entry is
// made by the same item_list_entry as a real one. Skipped keys are stored as given.
PackSummary summary(std::string id, const Keys& keys, Keys skipped = {}, std::string created = "") {
    PackSummary made;
    made.id = std::move(id);
    made.created = std::move(created);
    for (const std::string& key : keys) {
        const auto colon = key.find(':');
        made.items.push_back(item_list_entry(plain_item(key.substr(0, colon), key.substr(colon + 1))));
    }
    made.skipped = std::move(skipped);
    return made;
}

// One library and the answer expected for the three items of scanned_valley. The known keys may
// come from any pack, while saved, unsaved and skipped depend on the map's own pack alone.
struct LibraryCase {
    const char* what;
    std::vector<PackSummary> packs;
    Keys known;
    std::optional<std::string> saved;
    std::uint64_t unsaved;
    Keys skipped;
};

TEST(ContentScanOf, ComparesTheScannedItemsWithTheLibraryByExactKey) {
    // An item stops being unsaved when the map's own pack holds or skips it. With packs of other
    // maps only, two keys are known and still all 3 are unsaved. In the skipped case CHEESE is
    // known through Hills and skipped in Valley, which leaves 3 - 1 = 2. In the last case the
    // first Valley pack has only "crop:quinoa", which matches nothing, so 3 remain, though the
    // second one makes crop:QUINOA known.
    const LibraryCase cases[] = {
        {"an empty library", {}, {}, std::nullopt, 3, {}},
        {"packs of other maps only",
         {summary("Hills", {"fill:MILKPOWDER", "fill:cheese"}), summary("valley", {"crop:QUINOA"})},
         {"crop:QUINOA", "fill:MILKPOWDER"},
         std::nullopt,
         3,
         {}},
        {"its own pack holds every item, one skipped",
         {summary("Valley", {"fill:MILKPOWDER", "crop:QUINOA"}, {"fill:CHEESE"}, "2026-03-01 10:00")},
         {"crop:QUINOA", "fill:MILKPOWDER"},
         "2026-03-01 10:00",
         0,
         {"fill:CHEESE"}},
        {"a skipped item another pack holds is known",
         {summary("Valley", {}, {"fill:CHEESE"}, "then"), summary("Hills", {"fill:CHEESE"})},
         {"fill:CHEESE"},
         "then",
         2,
         {"fill:CHEESE"}},
        {"the first pack of the id counts, letter case differs",
         {summary("Valley", {"crop:quinoa"}, {}, "first"), summary("Valley", {"crop:QUINOA"}, {}, "second")},
         {"crop:QUINOA"},
         "first",
         3,
         {}},
    };
    for (const LibraryCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ContentScan scan = content_scan_of(scanned_valley(), {}, c.packs, "/lib");
        EXPECT_EQ(scan.pack_id, "Valley");
        EXPECT_EQ(scan.known, c.known);
        EXPECT_EQ(scan.saved, c.saved);
        EXPECT_EQ(scan.unsaved, c.unsaved);
        EXPECT_EQ(scan.skipped, c.skipped);
        EXPECT_EQ(scan.packs, c.packs);
        ASSERT_EQ(scan.items.size(), 3u);
        // Items keep the scan's order whatever order the packs use.
        EXPECT_EQ(scan.items[1].key, "fill:CHEESE");
        EXPECT_EQ(scan.items[1].category, "fill");
    }
}

TEST(ContentScanOf, AMapWithoutItemsHasNothingUnsaved) {
    Pack empty;
    empty.id = "Valley";
    // The known keys are picked from the scanned items, so CHEESE in another pack adds nothing
    // here.
    const ContentScan scan = content_scan_of(empty, {}, {summary("Hills", {"fill:CHEESE"})}, "/lib");
    EXPECT_TRUE(scan.items.empty());
    EXPECT_TRUE(scan.known.empty());
    EXPECT_EQ(scan.unsaved, 0u);
    EXPECT_FALSE(scan.saved);
}

TEST(ContentScanJson, WritesEveryKeyInOrderWithNulls) {
    CropRow row;
    row.index = 3;
    row.layer_name = "quinoa";
    const ContentScan never_saved = content_scan_of(scanned_valley(), {row}, {}, "/data/foliage");
    const Json json = never_saved;
    Keys keys;
    // ordered_json keeps the order of insertion, so comparing this list checks the order of the
    // keys as well as their names.
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (Keys{"pack_id", "crops", "items", "known", "saved", "unsaved", "skipped", "packs", "library_dir"}));
    EXPECT_TRUE(json["saved"].is_null());
    EXPECT_EQ(json["unsaved"], 3);
    EXPECT_EQ(json["crops"][0]["layer_name"], "quinoa");
    // The row was built without a key, and the field is written as null where it could have been
    // left out.
    EXPECT_EQ(json["crops"][0]["key"], nullptr);
    EXPECT_EQ(json["items"][0]["key"], "crop:QUINOA");
    EXPECT_EQ(json["library_dir"], "/data/foliage");

    const Json saved = content_scan_of(scanned_valley(), {}, {summary("Valley", {}, {}, "today")}, "/x");
    EXPECT_EQ(saved["saved"], "today");
    EXPECT_EQ(saved["packs"][0]["id"], "Valley");
}

// Copies of one map share the mod's name, and so the id it gives: a pack saved from another path
// is that copy's, never this one's.
TEST(PackIdOfCopy, CopiesAreToldApartByTheirPath) {
    const auto from = [](std::string id, std::string source) {
        PackSummary pack;
        pack.id = std::move(id);
        pack.source = std::move(source);
        return pack;
    };
    // Paths are compared without regard to letter case, slash direction or a closing slash, and a
    // pack with no source counts as the map's own. Otherwise the id gets a number, starting at 2.
    // A pack already saved from this path wins over a free number: _3 is chosen although _2 is
    // unused. In the last case the plain id and _2 belong to others, which gives _3; Hills has the
    // right source but an id not built from this name, so it is ignored.
    struct Case {
        const char* what;
        std::vector<PackSummary> packs;
        std::string id;
    } cases[] = {
        {"an empty library", {}, "FS25_Valley"},
        {"its own pack", {from("FS25_Valley", "C:/maps/FS25_Valley/")}, "FS25_Valley"},
        {"its own pack, written in another letter case", {from("FS25_Valley", "c:\\MAPS\\FS25_Valley")}, "FS25_Valley"},
        {"a pack saved before packs kept their source", {from("FS25_Valley", "")}, "FS25_Valley"},
        {"another copy's pack", {from("FS25_Valley", "D:/work/valley")}, "FS25_Valley_2"},
        {"its own numbered pack after a free number",
         {from("FS25_Valley", "D:/work/valley"), from("FS25_Valley_3", "C:/maps/FS25_Valley")},
         "FS25_Valley_3"},
        {"two other copies",
         {from("FS25_Valley", "D:/a"), from("FS25_Valley_2", "D:/b"), from("Hills", "C:/maps/FS25_Valley")},
         "FS25_Valley_3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pack_id_of_copy("FS25_Valley", "C:/maps/FS25_Valley", c.packs), c.id) << c.what;
}

// A generated map in the library, read through its map context.
class CollectMapContent : public ::testing::Test {
protected:
    test::TempDir tmp;
    // Declared after tmp because its initializer uses it, as does that of map_dir; members are
    // initialized in the order of declaration. It points the app data folder into the temporary
    // one, so the library of the real user is not touched.
    test::LocalAppData env{tmp / "local"};
    fs::path map_dir = tmp / "maps/FS25_Valley";

    // Writes the map, optionally deletes one file given relative to the map folder, and registers
    // the map as "valley" before looking it up. A failed lookup comes back through the same Result
    // as a failed scan, so callers see one kind of error.
    Result<CollectedContent> collect(const test::ContentMap& parts, const char* removed = nullptr) {
        test::write_content_map(map_dir, parts);
        if (removed) fs::remove(map_dir / removed);
        EXPECT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("valley", map_dir, "folder")}));
        auto ctx = find_map(WorkLock::take(), "valley");
        if (!ctx) return fail(std::move(ctx.error()));
        return collect_map_content(*ctx);
    }
};

TEST_F(CollectMapContent, AnswersTheScanOfANeverSavedMap) {
    auto collected = collect(test::sample_content_map());
    ASSERT_TRUE(collected) << collected.error().message();
    const ContentScan& scan = collected->scan;
    EXPECT_EQ(collected->pack.id, "FS25_Valley");
    EXPECT_EQ(scan.pack_id, "FS25_Valley");
    ASSERT_EQ(scan.items.size(), collected->pack.items.size());
    // Without this check an empty scan would pass the loop and the unsaved count below.
    ASSERT_FALSE(scan.items.empty());
    for (std::size_t i = 0; i < scan.items.size(); ++i) EXPECT_EQ(scan.items[i].key, collected->pack.items[i].key);
    EXPECT_EQ(scan.unsaved, scan.items.size());
    EXPECT_FALSE(scan.saved);
    EXPECT_TRUE(scan.packs.empty());
    // The library's folder is named, never made.
    const fs::path library = tmp / "local" / "com.vrn.mapmanager" / "foliage";
    EXPECT_EQ(scan.library_dir, path_utf8(library));
    EXPECT_FALSE(fs::exists(library));
}

// The map's own pack saved on disk (one item kept, one left out) and a damaged pack beside it.
TEST_F(CollectMapContent, ComparesTheScanWithThePacksOnDisk) {
    // A first scan supplies real items and the pack to save, so the keys are sure to match those
    // of the second scan.
    auto first = collect(test::sample_content_map());
    ASSERT_TRUE(first) << first.error().message();
    const std::vector<Item>& items = first->pack.items;
    // One item is saved and one skipped, so a third is needed for the unsaved count to be above
    // zero.
    ASSERT_GE(items.size(), 3u);
    Pack saved = first->pack;
    saved.created = "2026-12-17 18:00";
    saved.items = {items[0]};
    saved.skipped = {items[1].key};
    const fs::path library = tmp / "local/com.vrn.mapmanager/foliage";
    ASSERT_TRUE(save_pack_json(library, saved));
    test::write_bytes(library / "Broken" / "pack.json", "{");

    auto again = collect(test::sample_content_map());
    ASSERT_TRUE(again) << again.error().message();
    const ContentScan& scan = again->scan;
    EXPECT_EQ(scan.saved, "2026-12-17 18:00");
    EXPECT_EQ(scan.known, std::vector<std::string>{items[0].key});
    EXPECT_EQ(scan.skipped, std::vector<std::string>{items[1].key});
    EXPECT_EQ(scan.unsaved, items.size() - 2);
    ASSERT_EQ(scan.packs.size(), 2u);
    // A pack that cannot be read stays in the list with its error and does not fail the scan.
    EXPECT_EQ(scan.packs[0].id, "Broken");
    EXPECT_TRUE(scan.packs[0].error);
    EXPECT_EQ(scan.packs[1].id, "FS25_Valley");
    EXPECT_EQ(scan.packs[1].error, std::nullopt);
}

// Content saved from one copy of the map is offered to another copy at another path: that copy
// saves under an id of its own and sees the first copy's pack as another map's.
TEST_F(CollectMapContent, AnotherCopyOfTheMapIsNotThisMap) {
    auto first = collect(test::sample_content_map());
    ASSERT_TRUE(first) << first.error().message();
    Pack saved = first->pack;
    saved.created = "2026-12-17 18:00";
    ASSERT_TRUE(save_pack_json(tmp / "local/com.vrn.mapmanager/foliage", saved));

    const fs::path copy_dir = tmp / "copies/FS25_Valley";
    test::write_content_map(copy_dir, test::sample_content_map());
    // Both folders are called FS25_Valley, so both maps give the same base id and differ only in
    // their path.
    ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("valley", map_dir, "folder"),
                                                             test::lib_entry("copy", copy_dir, "folder")}));
    auto ctx = find_map(WorkLock::take(), "copy");
    ASSERT_TRUE(ctx) << ctx.error().message();
    auto copy = collect_map_content(*ctx);
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(copy->pack.id, "FS25_Valley_2");
    EXPECT_EQ(copy->scan.pack_id, "FS25_Valley_2");
    // The first copy's pack is on disk, but not under this copy's id, so this copy counts as never
    // saved.
    EXPECT_FALSE(copy->scan.saved);
    ASSERT_EQ(copy->scan.packs.size(), 1u);
    EXPECT_EQ(copy->scan.packs[0].id, "FS25_Valley");
    // The copy the pack was saved from still calls it its own.
    auto again = collect(test::sample_content_map());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->scan.pack_id, "FS25_Valley");
    EXPECT_EQ(again->scan.saved, "2026-12-17 18:00");
}

TEST_F(CollectMapContent, FailsWithTheFirstFailingStepsText) {
    struct Case {
        const char* what;
        const char* file;
        const char* bytes;  // null: the file is removed
        std::string message_start;
    };
    const Case cases[] = {
        {"no descriptor", "modDesc.xml", nullptr, "No modDesc.xml in "},
        {"a broken fill types list", "maps/config/fillTypes.xml", "<map><fillTypes>",
         "XML: maps/config/fillTypes.xml: "},
        {"a map i3d that is not XML", "maps/map.i3d", "<i3D><Scene>", "XML: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ContentMap parts = test::sample_content_map();
        // The damaged text is added after the sample's own files and is meant to take the place of
        // the file at that path.
        if (c.bytes) parts.files.emplace_back(c.file, c.bytes);
        auto collected = collect(parts, c.bytes ? nullptr : c.file);
        ASSERT_FALSE(collected);
        // Only the start is compared, since the rest holds a path or a parser's text.
        EXPECT_TRUE(collected.error().message().starts_with(c.message_start)) << collected.error().message();
        // Clears the folder so that a damaged file from one case cannot decide the result of the
        // next.
        fs::remove_all(map_dir);
    }
}

}  // namespace
}  // namespace vrn
