/*
 * Runs remove_content on a small map written to a temporary folder and checks three things: the
 * report it returns, the files it leaves on disk, and that the backup undoes it. A RemovalFixture
 * writes the map, locates its files and takes a byte snapshot; a preview then calls remove_content
 * without a backup, while an application calls it inside one. preview_then_apply ties the two
 * together by demanding equal reports. Reverting relies on the backup id that a successful
 * application leaves in the fixture, so it has to come after one.
 */
#include "core/removal/removal.hpp"

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "core/store/backup.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/system/links.hpp"
#include "support/removal/removal_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// Keys are paths relative to the folder with forward slashes, the form in which RemovalResult
// names files, so a snapshot can be looked up with a reported path. Folders get no entry, so a
// test that cares about a folder itself has to check it separately.
std::map<std::string, std::string> tree_bytes(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Links are followed twice here: a link to a file counts as a regular file, and
        // fs::relative resolves it, so its key tells where the target lies and its value holds the
        // target's bytes.
        if (entry.is_regular_file())
            out[fs::relative(entry.path(), dir).generic_string()] = test::read_bytes(entry.path());
    }
    return out;
}

// Gives texts such as "crop:HEMP selected" in the order of the items, so a comparison also pins
// the order. The `by` names are left out and checked separately where they matter.
std::vector<std::string> keys_and_reasons(const std::vector<RemovedItem>& items) {
    std::vector<std::string> out;
    for (const RemovedItem& item : items) out.push_back(item.key + " " + item.reason);
    return out;
}

// The removal map in a folder of its own, with its backups beside it.
struct RemovalFixture {
    // Declared first because the two paths below are initialised from it.
    test::TempDir dir;
    fs::path map_dir = dir / "map";
    // Kept out of map_dir so that backups never show up in a snapshot of the map.
    fs::path backups_dir = dir / "backups";
    test::LocatedContentMap located;
    // The state after construction. A test that alters the map afterwards has to take it again, or
    // the later comparisons fail.
    std::map<std::string, std::string> before;
    // Empty until an application succeeds; each further success replaces it, so only the latest
    // one is reverted.
    std::string backup_id;

    explicit RemovalFixture(const test::ContentMap& parts = test::removal_map_parts()) {
        test::write_content_map(map_dir, parts);
        // Written before the files are located and the snapshot is taken, so that both include the
        // density map.
        test::write_bytes(map_dir / test::removal_density_map, test::removal_density_bytes());
        located = test::locate_content_map(map_dir);
        before = tree_bytes(map_dir);
    }

    // The null backup is what makes this a preview: the same call, but nothing may be written.
    Result<RemovalResult> preview(const std::vector<std::string>& keys, bool along = false) {
        return remove_content(located.files, located.env, nullptr, keys, along);
    }

    // Applied inside a backup that is finished on success and rolled back on failure.
    Result<RemovalResult> apply(const std::vector<std::string>& keys, bool along = false) {
        auto backup = begin_backup(backups_dir, map_dir, "removal");
        EXPECT_TRUE(backup);
        auto result = remove_content(located.files, located.env, &*backup, keys, along);
        if (!result) {
            // The backup is moved into the rollback, as into finish_backup below, and must not be
            // used afterwards. No id is recorded on this path.
            EXPECT_TRUE(rollback_backup(std::move(*backup)));
            return result;
        }
        auto manifest = finish_backup(std::move(*backup));
        EXPECT_TRUE(manifest);
        backup_id = manifest->id;
        return result;
    }

    // A fatal assertion returns only from this method, so a failed revert skips the comparison but
    // not the rest of the calling test.
    void expect_revert_restores_every_byte() {
        ASSERT_TRUE(revert_backup(backups_dir, map_dir, backup_id));
        EXPECT_EQ(tree_bytes(map_dir), before);
    }

    std::string text(std::string_view rel) const { return test::read_bytes(map_dir / rel); }
};

// Preview, then the application: the same result but for `applied`.
RemovalResult preview_then_apply(RemovalFixture& map, const std::vector<std::string>& keys, bool along = false) {
    auto preview = map.preview(keys, along);
    EXPECT_TRUE(preview) << preview.error().message();
    // Checked between the two runs: the application has to start from the same bytes as the
    // preview for their results to be comparable.
    EXPECT_EQ(tree_bytes(map.map_dir), map.before);
    auto applied = map.apply(keys, along);
    EXPECT_TRUE(applied) << applied.error().message();
    // Fatal assertions need a void function, so the checks above cannot end the test; returning
    // here keeps a failed result from being dereferenced.
    if (!preview || !applied) return {};
    EXPECT_FALSE(preview->applied);
    EXPECT_TRUE(applied->applied);
    // Comparing whole results with one flag set covers the remaining fields at once, instead of
    // naming each of them.
    RemovalResult expected = *preview;
    expected.applied = true;
    EXPECT_EQ(*applied, expected);
    return *applied;
}

TEST(RemovalRun, ACropLeavesItsListsLayerAndPixelsAndTheBackupPutsItAllBack) {
    RemovalFixture map;
    const RemovalResult result = preview_then_apply(map, {"crop:HEMP"});
    // A single item: the fill type HEMP is not taken along, since the need runs from the crop to
    // its fill type and not back.
    EXPECT_EQ(keys_and_reasons(result.items), std::vector<std::string>{"crop:HEMP selected"});
    EXPECT_TRUE(result.optional.empty());
    EXPECT_EQ(result.changed_files, (std::vector<std::string>{"maps/config/fruitTypes.xml", "maps/map.i3d",
                                                              std::string(test::removal_density_map)}));
    EXPECT_EQ(result.deleted_files, std::vector<std::string>{"maps/foliage/hemp/hemp.xml"});
    EXPECT_TRUE(result.i3d_changed);
    EXPECT_EQ(result.notes.back(), "The map's i3d changed: use \"Refresh caches in GE\" before playing.");

    EXPECT_EQ(map.text("maps/config/fruitTypes.xml").find("hemp"), std::string::npos);
    EXPECT_EQ(map.text("maps/map.i3d").find("hemp"), std::string::npos);
    EXPECT_NE(map.text("maps/map.i3d").find("lentil"), std::string::npos);
    // HEMP's pixels cleared, LENTIL's moved from type 2 to 1 with their states.
    const auto before = test::gdm_pixels(test::removal_density_bytes());
    const auto after = test::gdm_pixels(map.text(test::removal_density_map));
    // Fatal, because the loop indexes both arrays by the size of the first.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The low five bits hold the type, the higher ones the state. A pixel of 66 is type 2 with
        // state bits 64 and must become 64 | 1 = 65; one of 33 is type 1 and must become 0, its
        // state cleared too. Other types keep their value.
        const std::uint32_t type = before[i] & 31;
        const std::uint32_t want = type == 1 ? 0 : type == 2 ? (before[i] & ~31u) | 1 : before[i];
        ASSERT_EQ(after[i], want) << i;
    }
    map.expect_revert_restores_every_byte();
}

TEST(RemovalRun, AFillTypeTakesTheCropAndStoreItemsThatNeedIt) {
    RemovalFixture map;
    const RemovalResult result = preview_then_apply(map, {"fill:HEMP"});
    ASSERT_EQ(result.items.size(), 3u);
    EXPECT_EQ(keys_and_reasons(result.items)[0], "fill:HEMP selected");
    EXPECT_EQ(result.items[1].key, "crop:HEMP");
    EXPECT_EQ(result.items[1].by, std::vector<std::string>{"HEMP"});
    EXPECT_EQ(result.items[2].reason, "needed");
    // `by` holds names without their kind, so HEMP here could stand for the fill type or for the
    // crop, which share it.
    EXPECT_EQ(result.items[2].by, std::vector<std::string>{"HEMP"});
    const std::string fills = map.text("maps/config/fillTypes.xml");
    EXPECT_EQ(fills.find("name=\"HEMP\""), std::string::npos);
    // The match runs from bracket to bracket, so it also shows that HEMP left no stray space in
    // the category's list.
    EXPECT_NE(fills.find(">LENTIL CHAFFX<"), std::string::npos);
    EXPECT_EQ(map.text("maps/config/storeItems.xml").find("silo"), std::string::npos);
    EXPECT_FALSE(fs::exists(map.map_dir / "placeables/silo/silo.xml"));
    map.expect_revert_restores_every_byte();
}

TEST(RemovalRun, APlaceableGoesWithItsFilesAndFolder) {
    RemovalFixture map;
    const RemovalResult result = preview_then_apply(map, {"store:shed"});
    EXPECT_EQ(result.deleted_files,
              (std::vector<std::string>{"placeables/shed/shed.i3d", "placeables/shed/shed.i3d.shapes",
                                        "placeables/shed/shed.xml", "placeables/shed/shed_diffuse.dds"}));
    std::uint64_t bytes = 0;
    // Sizes come from the snapshot because the files are gone by now; at() throws if a reported
    // path was never in the map.
    for (const std::string& file : result.deleted_files) bytes += map.before.at(file).size();
    EXPECT_EQ(result.deleted_bytes, bytes);
    EXPECT_EQ(result.changed_files, std::vector<std::string>{"maps/config/storeItems.xml"});
    EXPECT_FALSE(result.i3d_changed);
    // Needs its own check, as the snapshots do not show folders.
    EXPECT_FALSE(fs::exists(map.map_dir / "placeables/shed"));
    EXPECT_TRUE(fs::exists(map.map_dir / "placeables/silo/silo.xml"));
    map.expect_revert_restores_every_byte();
}

TEST(RemovalRun, AHeapTypeLeavesTheHeightListAndTheFillTypes) {
    RemovalFixture map;
    const RemovalResult result = preview_then_apply(map, {"fill:CHAFFX"});
    EXPECT_EQ(keys_and_reasons(result.items), std::vector<std::string>{"fill:CHAFFX selected"});
    EXPECT_EQ(map.text("maps/config/heights.xml").find("CHAFFX"), std::string::npos);
    // The bare name is searched, so this covers the category's list as well as the fill type's own
    // entry.
    EXPECT_EQ(map.text("maps/config/fillTypes.xml").find("CHAFFX"), std::string::npos);
    map.expect_revert_restores_every_byte();
}

TEST(RemovalRun, AnEditThatLeavesAListUnparsableFailsWithNothingWritten) {
    // Taking the name out of this category's text also takes it out of the odd attribute inside.
    test::ContentMap parts = test::removal_map_parts();
    // Without the name the inner element reads <note a = "1" = "2"/>, which is no longer
    // well-formed.
    parts.fill_categories =
        "        <fillTypeCategory name=\"BULK\">HEMP LENTIL CHAFFX <note a = \"1\" CHAFFX = \"2\"/>"
        "</fillTypeCategory>";
    RemovalFixture map(parts);
    // The preview has to fail as well, so that a user learns of the problem before anything is
    // applied; the application additionally goes through the rollback.
    for (bool apply : {false, true}) {
        auto result = apply ? map.apply({"fill:CHAFFX"}) : map.preview({"fill:CHAFFX"});
        ASSERT_FALSE(result) << apply;
        EXPECT_NE(result.error().message().find("fillTypes"), std::string::npos) << result.error().message();
        EXPECT_EQ(tree_bytes(map.map_dir), map.before);
    }
    // Accepts a backups folder that was never created as well as one the rollback left empty.
    EXPECT_FALSE(fs::exists(map.backups_dir) && !fs::is_empty(map.backups_dir));
}

TEST(RemovalRun, ATextOutsideTheMapFolderIsNeverWritten) {
    // The map's i3d is a link to a file beside the map folder: removing a crop would change it.
    test::TempDir outside;
    RemovalFixture map;
    const fs::path i3d = outside / "map.i3d";
    fs::copy_file(map.map_dir / "maps/map.i3d", i3d);
    fs::remove(map.map_dir / "maps/map.i3d");
    VRN_LINK_OR_SKIP(i3d, map.map_dir / "maps/map.i3d");
    // The constructor located the files and took the snapshot while the i3d was still a regular
    // file, so both are renewed.
    map.located = test::locate_content_map(map.map_dir);
    map.before = tree_bytes(map.map_dir);
    // Guards the setup: without this the refusals below could have another cause.
    ASSERT_FALSE(map.located.files.map_i3d_inside);
    const std::string i3d_before = test::read_bytes(i3d);

    for (bool apply : {false, true}) {
        auto result = apply ? map.apply({"crop:HEMP"}) : map.preview({"crop:HEMP"});
        ASSERT_FALSE(result) << apply;
        EXPECT_NE(result.error().message().find("maps/map.i3d lies outside the map folder"), std::string::npos)
            << result.error().message();
        EXPECT_EQ(tree_bytes(map.map_dir), map.before);
        EXPECT_EQ(test::read_bytes(i3d), i3d_before);
    }
}

TEST(RemovalRun, ResultsAreSentWithEveryKeyInOrder) {
    RemovalResult result;
    result.map = "Valley";
    // Only two fields are set, so the expected text also shows that empty lists, zeros and false
    // are written out rather than left out.
    result.kept_files = {{"a.dds", "b.xml"}};
    EXPECT_EQ(nlohmann::ordered_json(result).dump(),
              R"({"map":"Valley","applied":false,"items":[],"optional":[],"deleted_files":[],"deleted_bytes":0,)"
              R"("kept_files":[{"path":"a.dds","used_by":"b.xml"}],"changed_files":[],"placed":0,"notes":[],)"
              R"("warnings":[],"i3d_changed":false})");
}

}  // namespace
}  // namespace vrn
