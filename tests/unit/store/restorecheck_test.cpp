// A backup trusts no copy it has not measured: a saved copy that came out short is refused before
// the change writes, a rollback never puts back a copy that differs from its record, the copies
// and the manifest are on disk before the map file changes, a zipped map's rolled-back working
// copy never passes for its zip, and a backup folder a kill left bare is tidied at start-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/changemark.hpp"
#include "core/store/mapcontext.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/tempdir.hpp"
#include "unit/store/twomaps.hpp"

using namespace vrn;
using vrn::test::read_bytes;
using vrn::test::write_bytes;
namespace fs = std::filesystem;

namespace {

class RestoreCheckTest : public test::TwoMapLibraryTest {
protected:
    // A big file in the map folder, as a density map would be.
    std::string big_bytes() const { return std::string(300'000, 'g') + "end"; }
};

// The layer save's case: the backup's copy of the map file comes out short while reporting success,
// then the new file cannot be written. The map file must stay whole and nothing stay listed.
TEST_F(RestoreCheckTest, AShortBackupCopyStopsTheChangeBeforeTheMapFileIsTouched) {
    const auto lock = WorkLock::take();
    for (const char* id : {"FolderMap-1", "ZipMap-2"}) {
        const MapContext ctx = context(lock, id);
        const fs::path layer = ctx.work_dir / "maps" / "densityMap_fruits.gdm";
        write_bytes(layer, big_bytes());
        const std::vector<PlannedWrite> writes{{layer, "new layer"}};
        Status changed;
        {
            test::FailingFileOps shorter(
                {.where = test::calls_of(test::FileOpKind::Copy), .effect = test::FaultEffect::Short});
            changed = apply_change(lock, ctx, "Paint", writes);
        }
        ASSERT_FALSE(changed) << id;
        EXPECT_NE(changed.error().message().find("densityMap_fruits.gdm"), std::string::npos)
            << changed.error().message();
        EXPECT_EQ(read_bytes(layer), big_bytes()) << id;
        EXPECT_TRUE(list_backups(ctx.backups_dir).empty()) << id;
    }
}

// A saved copy damaged after it was made is never put back: the rollback keeps the file as the
// change left it, keeps the backup, and names the file.
TEST_F(RestoreCheckTest, ARollbackNeverPutsBackACopyThatDiffersFromItsRecord) {
    struct Case {
        const char* name;
        void (*damage)(const fs::path& copy);
    };
    const Case cases[] = {
        {"cut short", [](const fs::path& copy) { fs::resize_file(copy, 1000); }},
        {"one byte changed",
         [](const fs::path& copy) {
             std::string bytes = read_bytes(copy);
             bytes[5000] = 'X';
             write_bytes(copy, bytes);
         }},
        {"gone", [](const fs::path& copy) { fs::remove(copy); }},
    };
    const auto lock = WorkLock::take();
    for (const Case& c : cases) {
        const MapContext ctx = context(lock, "FolderMap-1");
        const fs::path file = ctx.work_dir / "maps" / "big.bin";
        write_bytes(file, big_bytes());
        auto backup = begin_backup(ctx.backups_dir, ctx.work_dir, "Change");
        ASSERT_TRUE(backup);
        ASSERT_TRUE(backup_file(*backup, file));
        ASSERT_EQ(backup->manifest.files.size(), 1u);
        EXPECT_TRUE(backup->manifest.files[0].crc32.has_value());
        write_bytes(file, "changed");
        const fs::path kept = backup->dir;
        c.damage(kept / "files" / *backup->manifest.files[0].stored);

        const Status rolled = rollback_backup(std::move(*backup));
        ASSERT_FALSE(rolled) << c.name;
        EXPECT_NE(rolled.error().message().find("maps/big.bin"), std::string::npos) << rolled.error().message();
        EXPECT_EQ(read_bytes(file), "changed") << c.name << ": a damaged copy was put back";
        ASSERT_TRUE(read_manifest(kept)) << c.name;
        EXPECT_EQ(read_manifest(kept)->files.size(), 1u) << c.name;
        fs::remove_all(kept);
    }
}

// Manifests written before copies carried a CRC-32 are still read, checked by size and restored.
TEST_F(RestoreCheckTest, AManifestWithoutCrcIsRestoredAndASizeMismatchStillRefused) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path file = ctx.work_dir / "maps" / "map.xml";
    const std::string old = read_bytes(file);
    for (const bool short_copy : {false, true}) {
        const fs::path dir = ctx.backups_dir / (short_copy ? "20240101-000001" : "20240101-000000");
        write_bytes(dir / "files" / "0.bin", short_copy ? old.substr(0, old.size() / 2) : old);
        write_bytes(dir / "manifest.json",
                    "{\"id\": \"" + dir.filename().string() +
                        "\", \"action\": \"Old\", \"created\": \"x\", "
                        "\"files\": [{\"path\": \"maps/map.xml\", \"external\": false, \"existed\": true, \"size\": " +
                        std::to_string(old.size()) + ", \"stored\": \"0.bin\"}], \"bytes\": 1}");
        ASSERT_TRUE(read_manifest(dir)) << "an old manifest stays readable";
        EXPECT_FALSE(read_manifest(dir)->files[0].crc32);
        write_bytes(file, "<edited/>");
        const auto restored = restore_backup_files(dir, ctx.work_dir, read_manifest(dir)->files);
        EXPECT_EQ(static_cast<bool>(restored), !short_copy);
        EXPECT_EQ(read_bytes(file), short_copy ? "<edited/>" : old);
        fs::remove_all(dir);
    }
}

// Seen through the file-operation table: the saved copy's folder is flushed before the manifest
// that names it is written, and the manifest's folder before the map file is replaced.
TEST_F(RestoreCheckTest, CopiesAndTheManifestReachTheDiskBeforeTheMapFileChanges) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path file = ctx.work_dir / "maps" / "map.xml";
    std::vector<std::pair<std::string, fs::path>> calls;
    FileOps ops = real_file_ops();
    ops.copy_file = [&, real = ops.copy_file](const fs::path& from, const fs::path& to) {
        calls.emplace_back("copy", to);
        return real(from, to);
    };
    ops.write_file = [&, real = ops.write_file](const fs::path& path, std::string_view bytes) {
        calls.emplace_back("write", path);
        return real(path, bytes);
    };
    ops.sync_folder = [&, real = ops.sync_folder](const fs::path& folder) {
        calls.emplace_back("sync", folder);
        return real(folder);
    };
    {
        ScopedFileOps scoped(std::move(ops));
        const std::vector<PlannedWrite> writes{{file, "<edited/>"}};
        ASSERT_TRUE(apply_change(lock, ctx, "Edit", writes));
    }
    const auto at = [&](const std::string& kind, const auto& picks) {
        const auto found = std::find_if(calls.begin(), calls.end(),
                                        [&](const auto& call) { return call.first == kind && picks(call.second); });
        EXPECT_NE(found, calls.end()) << kind;
        return found - calls.begin();
    };
    const auto copy = at("copy", [](const fs::path& p) { return p.parent_path().filename() == "files"; });
    const auto copies_synced = at("sync", [](const fs::path& p) { return p.filename() == "files"; });
    const auto manifest = at("write", [](const fs::path& p) { return p.filename() == "manifest.json"; });
    const auto manifest_synced = at("sync", [&](const fs::path& p) { return p.parent_path() == ctx.backups_dir; });
    const auto map_written = at("write", [&](const fs::path& p) { return p == file; });
    EXPECT_LT(copy, copies_synced);
    EXPECT_LT(copies_synced, manifest);
    EXPECT_LT(manifest, manifest_synced);
    EXPECT_LT(manifest_synced, map_written);
}

// A zipped map's change that fails, and whose rollback cannot put a working-copy file back, never
// reached the zip: the working copy is extracted afresh and no backup is listed as a change made.
TEST_F(RestoreCheckTest, AZippedMapsFailedRollbackLeavesTheWorkingCopyToTheZip) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "ZipMap-2");
    const fs::path first = ctx.work_dir / "maps" / "map.xml";
    const fs::path second = ctx.work_dir / "modDesc.xml";
    const std::vector<PlannedWrite> writes{{first, "<first/>"}, {second, "<second/>"}};
    Status changed;
    {
        // The second file cannot be written, nor the first one put back.
        test::FailingFileOps failing({.where = [&](const test::FileOpCall& call) {
            return (call.path == second && call.kind == test::FileOpKind::WriteFile) ||
                   (call.path == first && call.kind != test::FileOpKind::WriteFile);
        }});
        changed = apply_change(lock, ctx, "Remove 4 items from the map", writes);
    }
    ASSERT_FALSE(changed);
    EXPECT_TRUE(list_backups(ctx.backups_dir).empty())
        << "the change never reached the zip: " << changed.error().message();
    EXPECT_FALSE(fs::exists(path_with_suffix(ctx.work_dir, stamp_suffix))) << "the stamp vouches for a damaged copy";
    const MapContext after = context(lock, "ZipMap-2");
    EXPECT_EQ(read_bytes(after.work_dir / "maps" / "map.xml"), read_zip_entry(zip, "maps/map.xml").value().value());
}

// What a change killed between making its backup folder and writing its mark leaves behind.
TEST_F(RestoreCheckTest, StartUpTidiesOnlyTheBareBackupFoldersAndTemporaryFilesOfTheProgram) {
    const fs::path backups = data / "backups" / "FolderMap-1";
    fs::create_directories(backups / "20250101-000000" / "files");
    fs::create_directories(backups / "20250101-000001");
    write_bytes(backups / "change-in-progress.json.tmp-4242-0", "{\"ba");
    write_bytes(backups / "20250101-000002" / "manifest.json", "{}");
    write_bytes(backups / "20250101-000002" / "manifest.json.tmp-4242-3", "{");
    write_bytes(backups / "20250101-000002" / "files" / "0.bin.tmp-4242-4", "par");
    write_bytes(backups / "20250101-000003" / "notes.txt", "mine");
    fs::create_directories(backups / "20250101-000004" / "files");
    write_bytes(backups / "20250101-000004" / "files" / "0.bin", "saved");
    write_bytes(backups / "change-in-progress.json.tmp-x", "not ours");
    write_bytes(backups / "readme.txt", "mine");
    // A marked change is the recovery's to settle, however bare its folder.
    const fs::path marked_map = data / "backups" / "ZipMap-2";
    fs::create_directories(marked_map / "20250101-000005" / "files");
    write_bytes(change_mark_path(marked_map), "{\"backup\": \"20250101-000005\", \"kind\": \"zip\"}");

    const std::vector<fs::path> removed = tidy_backup_leftovers(data);
    EXPECT_EQ(removed.size(), 5u);
    for (const char* gone : {"20250101-000000", "20250101-000001", "change-in-progress.json.tmp-4242-0",
                             "20250101-000002/manifest.json.tmp-4242-3", "20250101-000002/files/0.bin.tmp-4242-4"})
        EXPECT_FALSE(fs::exists(backups / gone)) << gone;
    for (const char* kept : {"20250101-000002/manifest.json", "20250101-000003/notes.txt",
                             "20250101-000004/files/0.bin", "change-in-progress.json.tmp-x", "readme.txt"})
        EXPECT_TRUE(fs::exists(backups / kept)) << kept;
    EXPECT_TRUE(fs::exists(marked_map / "20250101-000005" / "files"));
}

}  // namespace
