/*
 * Checks the deletion of removed files together with the backup that can bring them back. Files
 * are passed as positions in a FileIndex; planned_deletions turns these into planned writes, and
 * delete_removed_files records the files in an open Backup, deletes them and clears the folders
 * left empty. The backup has to be begun for the same map folder beforehand and finished before
 * its files can be restored. A single position that is not a file of the map folder makes the
 * whole request fail with nothing deleted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/map/fileindex.hpp"
#include "core/removal/placedfiles.hpp"
#include "core/store/backup.hpp"
#include "support/system/links.hpp"
#include "support/maps/map_tree.hpp"
#include "support/removal/placed_objects_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Every file below the folder with its bytes, and every folder (as an empty text under a '/' key).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // The generic form has forward slashes on every platform, so the '/' added for folders
        // fits the rest of the key.
        const std::string rel = entry.path().lexically_relative(dir).generic_string();
        // Folders get entries of their own, so a restore that missed a folder or left an
        // additional empty one would show up in the comparison.
        if (entry.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = test::read_bytes(entry.path());
    }
    return out;
}

// The index is keyed by lower-case paths, so the paths have to be given in lower case. A path that
// is not there makes at() throw, which fails the test instead of picking a wrong file.
std::vector<std::size_t> positions_of(const FileIndex& index, const std::vector<std::string>& paths) {
    std::vector<std::size_t> out;
    for (const std::string& path : paths) out.push_back(index.by_lower.at(path));
    return out;
}

TEST(DeleteRemovedFiles, DeletesTheFilesAndTheFoldersTheyLeaveEmptyAndTheBackupBringsThemBack) {
    TempDir dir;
    const fs::path mod_dir = dir / "FS25_PlacedMap";
    test::write_placed_map(mod_dir);
    // A file two folders deeper makes the clearing climb through er, deep, textures and silo, each
    // of which is empty only once the one below it is gone.
    test::write_tree(mod_dir, {{"placeables/silo/textures/deep/er/only.dds", "only"}});
    const auto before = snapshot(mod_dir);
    const FileIndex index = list_files(mod_dir).value();
    const auto deleted =
        positions_of(index, {"placeables/silo/silo.i3d", "placeables/silo/silo.i3d.shapes", "placeables/silo/silo.xml",
                             "placeables/silo/textures/deep/er/only.dds", "placeables/silo/textures/silo_diffuse.dds"});

    // The backups lie beside the map folder and not in it, so they do not appear in the snapshots
    // that are compared.
    Backup backup = begin_backup(dir / "backups", mod_dir, "Remove content").value();
    ASSERT_TRUE(delete_removed_files(deleted, index, mod_dir, backup));
    // The silo's folders went; the folder that still holds the shed stops the climb.
    EXPECT_FALSE(fs::exists(mod_dir / "placeables/silo"));
    EXPECT_TRUE(fs::exists(mod_dir / "placeables/shared/roof_diffuse.dds"));
    // The manifest has one entry per deleted file; the cleared folders add none.
    EXPECT_EQ(backup.manifest.files.size(), deleted.size());

    // Finishing takes the backup over by move, so from here on the returned manifest supplies the
    // id, which is also the folder's name below backups, and the files to restore.
    const Manifest manifest = finish_backup(std::move(backup)).value();
    ASSERT_TRUE(restore_backup_files(dir / "backups" / manifest.id, mod_dir, manifest.files));
    EXPECT_EQ(snapshot(mod_dir), before);
}

TEST(DeleteRemovedFiles, NeverClimbsAboveTheMapFolder) {
    TempDir dir;
    const fs::path mod_dir = dir / "FS25_Lonely";
    test::write_tree(mod_dir, {{"only.dds", "x"}});
    const FileIndex index = list_files(mod_dir).value();
    Backup backup = begin_backup(dir / "backups", mod_dir, "Remove content").value();
    // Deleting the only file leaves the map folder itself empty, which is where the clearing has
    // to stop.
    ASSERT_TRUE(delete_removed_files(positions_of(index, {"only.dds"}), index, mod_dir, backup));
    EXPECT_TRUE(fs::is_directory(mod_dir));
    EXPECT_TRUE(fs::is_empty(mod_dir));
}

TEST(DeleteRemovedFiles, RefusesAnythingButFilesOfTheMapFolder) {
    TempDir dir;
    const fs::path mod_dir = dir / "map";
    test::write_tree(dir.path(), {{"map/modDesc.xml", "<modDesc/>"}, {"outside.dds", "not the map's"}});
    // Without links (where the system makes none) the other cases still run.
    const bool linked = test::make_link(dir / "outside.dds", mod_dir / "link.dds").empty();
    // The index is made by hand because it has to hold a path that leads out of the folder and a
    // link. In this order the entries get the positions 0, 1 and 2, so position 7 below is past
    // the end.
    const FileIndex index = make_file_index({{"../outside.dds", 13}, {"link.dds", 13}, {"modDesc.xml", 10}});

    const struct {
        std::size_t pos;
        std::string error;
    } cases[] = {
        {0, "../outside.dds is not a file inside the map folder, so the removal does not delete it."},
        {1, "link.dds is not a file inside the map folder, so the removal does not delete it."},
        {7, "A file to delete is not in the map's file list."},
    };
    for (const auto& c : cases) {
        if (c.pos == 1 && !linked) continue;
        // The valid modDesc.xml comes first, so deleting file by file would already have removed
        // it when the bad position is reached. It survives because all positions are checked
        // before anything is deleted.
        const std::vector<std::size_t> deleted = {index.by_lower.at("moddesc.xml"), c.pos};
        auto planned = planned_deletions(deleted, index, mod_dir);
        ASSERT_FALSE(planned) << c.error;
        EXPECT_EQ(planned.error().message(), c.error);

        Backup backup = begin_backup(dir / "backups", mod_dir, "Remove content").value();
        auto done = delete_removed_files(deleted, index, mod_dir, backup);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(), c.error);
        // A refused request leaves no entry in the backup either.
        EXPECT_TRUE(backup.manifest.files.empty());
    }
    EXPECT_TRUE(fs::exists(mod_dir / "modDesc.xml"));
    EXPECT_TRUE(fs::exists(dir / "outside.dds"));
}

TEST(DeleteRemovedFiles, RefusesABackupOfAnotherFolderAndPlansInOrder) {
    TempDir dir;
    const fs::path mod_dir = dir / "FS25_PlacedMap";
    test::write_placed_map(mod_dir);
    const FileIndex index = list_files(mod_dir).value();
    const auto deleted = positions_of(index, {"placeables/silo/silo.i3d", "placeables/silo/silo.xml"});

    // This backup is begun for another folder, so its manifest could not restore the map's files.
    // The deletion is refused even though both positions are valid.
    Backup other = begin_backup(dir / "backups", dir / "elsewhere", "Remove content").value();
    auto done = delete_removed_files(deleted, index, mod_dir, other);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "The backup of this change is not the map folder's own; nothing was deleted.");
    EXPECT_TRUE(fs::exists(mod_dir / "placeables/silo/silo.i3d"));

    const auto planned = planned_deletions(deleted, index, mod_dir).value();
    ASSERT_EQ(planned.size(), 2u);
    // The plan keeps the order of the positions and holds paths joined to the map folder.
    EXPECT_EQ(planned[0].path, mod_dir / "placeables/silo/silo.i3d");
    EXPECT_EQ(planned[1].path, mod_dir / "placeables/silo/silo.xml");
    EXPECT_EQ(planned[0].form, PlannedWrite::Form::Delete);
}

}  // namespace
}  // namespace vrn
