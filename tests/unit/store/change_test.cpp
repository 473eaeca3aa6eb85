/*
 * Applies planned writes, copies, moves and deletions to a library holding one map folder and one
 * zipped map, then reads the disk to see what stands. Each test takes the work lock first, builds
 * a map context with it, and hands both to apply_change, or to run_change when the test does the
 * work itself. File faults are injected through scoped objects: while one lives, the file
 * operations it picks fail, and the change has to roll back. The checks after a failure cover the
 * map's files, the folders made on the way and the backup list, since a change must end either
 * whole with one backup or undone with none.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/changemark.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "support/system/fileopfault.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "unit/store/twomaps.hpp"

using namespace vrn;
using vrn::test::read_bytes;
using vrn::test::TempDir;
using vrn::test::write_bytes;
namespace fs = std::filesystem;

namespace {

// The rollback test builds its expected message from this code, so it has to equal the error the
// injected faults report.
std::error_code refused() { return std::make_error_code(std::errc::io_error); }

using ChangeTest = test::TwoMapLibraryTest;

// The form decides how the UTF-8 text of a planned write reaches the disk: Bytes stores it
// untouched, while TextLike looks at the file being replaced and keeps its byte-order mark or its
// Latin-1 encoding.
TEST_F(ChangeTest, WritesKeepTheFormOfTheFileTheyReplace) {
    struct Case {
        const char* what;
        std::string before;  // empty: no file yet
        PlannedWrite::Form form;
        std::string text;
        std::string after;
    };
    // The letter é is C3 A9 in UTF-8 and E9 in Latin-1. In the third case the old file holds a
    // lone E9, which is not valid UTF-8, so the new text's C3 A9 has to come out as the single
    // byte E9.
    const Case cases[] = {
        {"bytes replace whatever was there", "\xEF\xBB\xBFold", PlannedWrite::Form::Bytes, "new", "new"},
        {"a byte-order mark is kept", "\xEF\xBB\xBFold", PlannedWrite::Form::TextLike, "n\xC3\xA9w",
         "\xEF\xBB\xBFn\xC3\xA9w"},
        {"a Latin-1 file stays Latin-1", "caf\xE9", PlannedWrite::Form::TextLike, "n\xC3\xA9w", "n\xE9w"},
        {"a new text is UTF-8", "", PlannedWrite::Form::TextLike, "n\xC3\xA9w", "n\xC3\xA9w"},
    };
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    for (const Case& c : cases) {
        const fs::path file = ctx.work_dir / "new folder" / "file.xml";
        // The cases share one path, so the folder goes before each of them. Without this the last
        // case, which needs no file there, would find the Latin-1 file of the case before it. It
        // also makes that write create its own folder.
        fs::remove_all(file.parent_path());
        if (!c.before.empty()) write_bytes(file, c.before);
        const std::vector<PlannedWrite> writes{{file, c.text, c.form}};
        ASSERT_TRUE(apply_change(lock, ctx, "Edit", writes)) << c.what;
        EXPECT_EQ(read_bytes(file), c.after) << c.what;
    }
    // The four changes have the same action name and follow each other at once, yet each must keep
    // a backup of its own.
    EXPECT_EQ(list_backups(ctx.backups_dir).size(), std::size(cases));
}

// The refused file comes last, so by then one existing file has been replaced and one new file
// made in a new folder. The rollback has to undo both kinds: put the old bytes back, and delete
// what was not there before.
TEST_F(ChangeTest, AFailedWritePutsBackEveryFileAndLeavesNoBackup) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
    const std::string before = read_bytes(map_xml);
    const fs::path created = ctx.work_dir / "config" / "new.xml";
    const fs::path refused_file = ctx.work_dir / "maps" / "map.i3d";

    // The fault stays in force during the rollback too. It picks only writes to map.i3d, so
    // putting map.xml back is not hindered.
    test::FailingFileOps failing({.where = test::calls_on(test::FileOpKind::WriteFile, refused_file)});
    const std::vector<PlannedWrite> writes{{map_xml, "<changed/>"}, {created, "<new/>"}, {refused_file, "<i3d/>"}};
    const Status done = apply_change(lock, ctx, "Edit three files", writes);

    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, path_display(refused_file));
    EXPECT_EQ(read_bytes(map_xml), before);
    EXPECT_FALSE(fs::exists(created));
    EXPECT_FALSE(fs::exists(created.parent_path())) << "the folder made for the new file goes too";
    EXPECT_TRUE(list_backups(ctx.backups_dir).empty());
}

TEST_F(ChangeTest, AWriteRefusedOnAFileItNeverChangedRollsBackCleanly) {
    // map.xml cannot be written at all (read-only): its write fails before changing it, and the
    // rollback, which could not copy over it either, has nothing to put back there.
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path i3d = ctx.work_dir / "maps" / "map.i3d";
    const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
    const std::string i3d_before = read_bytes(i3d);
    const std::string xml_before = read_bytes(map_xml);

    Status done;
    {
        // Neither written nor put back by a copy.
        test::FailingFileOps failing({.where = [&](const test::FileOpCall& call) {
            // For a copy, path is the destination. Copying map.xml into the backup therefore still
            // works, and only a copy onto it is refused.
            return call.path == map_xml &&
                   (call.kind == test::FileOpKind::WriteFile || call.kind == test::FileOpKind::Copy);
        }});
        const std::vector<PlannedWrite> writes{{i3d, "<i3d/>"}, {map_xml, "<map/>"}};
        done = apply_change(lock, ctx, "Edit two files", writes);
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), io_error(map_xml, refused()).message()) << "and nothing about a rollback";
    EXPECT_EQ(read_bytes(i3d), i3d_before);
    EXPECT_EQ(read_bytes(map_xml), xml_before);
    // Looks at the folder itself, because a leftover backup that is merely not listed would slip
    // past list_backups.
    EXPECT_TRUE(!fs::exists(ctx.backups_dir) || fs::is_empty(ctx.backups_dir)) << "the rolled-back backup is removed";
}

TEST_F(ChangeTest, CopiesAndDeletionsAreAppliedAndPutBackLikeWrites) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path source = ctx.work_dir / "maps" / "map.i3d";
    const fs::path copy = ctx.work_dir / "maps" / "other" / "copy.i3d";
    const fs::path lone = ctx.work_dir / "maps" / "only" / "deep" / "lone.dds";
    const fs::path kept = ctx.work_dir / "maps" / "map.xml";
    write_bytes(lone, "dds");
    // The write to map.xml stands last so that the copy and the deletion are already done when it
    // is refused. The same list is applied again below, which works only if the rollback brought
    // lone.dds back.
    const std::vector<PlannedWrite> changes{
        PlannedWrite::copy_of(source, copy), PlannedWrite::deletion(lone), {kept, "<last/>"}};

    {
        test::FailingFileOps failing({.where = test::calls_on(test::FileOpKind::WriteFile, kept)});
        ASSERT_FALSE(apply_change(lock, ctx, "Copy and delete", changes));
    }
    EXPECT_FALSE(fs::exists(copy.parent_path()));
    EXPECT_EQ(read_bytes(lone), "dds") << "a deleted file and its folders come back";

    ASSERT_TRUE(apply_change(lock, ctx, "Copy and delete", changes));
    EXPECT_EQ(read_bytes(copy), read_bytes(source));
    // Deleting lone.dds empties deep, and removing deep empties only, so the tidying climbs two
    // levels. It must stop at maps, which still holds files.
    EXPECT_FALSE(fs::exists(ctx.work_dir / "maps" / "only")) << "the folders it left empty go with it";
    EXPECT_TRUE(fs::exists(ctx.work_dir / "maps"));
    EXPECT_EQ(read_bytes(kept), "<last/>");
}

TEST_F(ChangeTest, MovesAndFolderRemovalsAreAppliedAndPutBackLikeWrites) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path from = ctx.work_dir / "maps" / "old" / "deep" / "moved.dds";
    const fs::path to = ctx.work_dir / "maps" / "new" / "moved.dds";
    const fs::path empty = ctx.work_dir / "maps" / "empty";
    const fs::path full = ctx.work_dir / "maps";
    const fs::path kept = ctx.work_dir / "maps" / "map.xml";
    write_bytes(from, "dds");
    fs::create_directories(empty);
    // The second folder removal names maps, which is not empty. It has to leave the folder alone
    // without failing the change, so the write after it still takes place.
    const std::vector<PlannedWrite> changes{PlannedWrite::move_of(from, to),
                                            PlannedWrite::folder_removal(empty),
                                            PlannedWrite::folder_removal(full),
                                            {kept, "<last/>"}};
    {
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::WriteFile, "map.xml")});
        ASSERT_FALSE(apply_change(lock, ctx, "Move", changes));
    }
    EXPECT_EQ(read_bytes(from), "dds") << "a moved file comes back where it was";
    // The folder new existed only for the moved file, so undoing the move takes it away again.
    EXPECT_FALSE(fs::exists(to.parent_path()));

    ASSERT_TRUE(apply_change(lock, ctx, "Move", changes));
    EXPECT_EQ(read_bytes(to), "dds");
    EXPECT_FALSE(fs::exists(ctx.work_dir / "maps" / "old")) << "the folders the move left empty go with it";
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_TRUE(fs::exists(kept)) << "a folder that still holds something stays";
}

TEST_F(ChangeTest, ABackupWhoseManifestCannotBeWrittenAtTheEndUndoesTheChange) {
    // Left standing, the change would be rolled back unseen by the next start's recovery.
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
    const std::string before = read_bytes(map_xml);
    const fs::path made = ctx.work_dir / "maps" / "made.xml";
    Status done;
    {
        // The first manifest comes with the record; the file made unseen changes it, so a second
        // closes the backup.
        test::FailingFileOps failing(
            {.step = 2, .where = test::calls_of(test::FileOpKind::WriteFile, "manifest.json")});
        done = run_change(lock, ctx, "Edit", [&](Backup& backup) -> Status {
            if (Status st = apply_planned_write(backup, {map_xml, "<changed/>"}); !st) return st;
            // The note comes before the file exists, so the rollback knows to delete it. It
            // changes the manifest without writing it out, which is why a second manifest write is
            // due when the change ends.
            note_new_file(backup, made);
            write_bytes(made, "<made/>");
            return {};
        });
        EXPECT_EQ(failing.failures(), 1u);
    }
    EXPECT_FALSE(fs::exists(made));
    ASSERT_FALSE(done);
    EXPECT_EQ(read_bytes(map_xml), before);
    EXPECT_TRUE(list_backups(ctx.backups_dir).empty());
    // An undone change must not look cut off, or the next look-up would set about recovering it
    // again.
    EXPECT_FALSE(has_interrupted_change(ctx.backups_dir));
}

// Each record puts its manifest on the disk before its file changes; ending the change writes it
// again only when it no longer stands there as it is (a file noted without a record of its own),
// on a map folder and a zipped map alike.
TEST_F(ChangeTest, TheManifestIsWrittenOnceForEachStateItTakes) {
    const auto lock = WorkLock::take();
    struct Case {
        const char* map;
        std::size_t records;
        bool noted;
        std::size_t writes;
    };
    // Each record costs one manifest write, and a noted file adds one at the end. Two records
    // without a note give 2 writes, as the last one already left the manifest current; one record
    // and a note give 1 + 1 = 2.
    const Case cases[] = {{"FolderMap-1", 1, false, 1}, {"FolderMap-1", 2, false, 2}, {"FolderMap-1", 1, true, 2},
                          {"ZipMap-2", 1, false, 1},    {"ZipMap-2", 2, false, 2},    {"ZipMap-2", 1, true, 2}};
    for (const Case& c : cases) {
        const MapContext ctx = context(lock, c.map);
        // The step SIZE_MAX is never reached, so nothing fails and the object only counts. It is
        // created after the context, which keeps the look-up's own file operations out of the
        // count.
        test::FailingFileOps counting(
            {.step = SIZE_MAX, .where = test::calls_of(test::FileOpKind::WriteFile, "manifest.json")});
        Status done = run_change(lock, ctx, "Edit", [&](Backup& backup) -> Status {
            for (std::size_t i = 0; i < c.records; ++i) {
                const fs::path file = ctx.work_dir / "maps" / ("edited" + std::to_string(i) + ".xml");
                if (Status st = apply_planned_write(backup, {file, "<edited/>"}); !st) return st;
            }
            if (c.noted) {
                note_new_file(backup, ctx.work_dir / "maps" / "noted.xml");
                write_bytes(ctx.work_dir / "maps" / "noted.xml", "<noted/>");
            }
            return {};
        });
        ASSERT_TRUE(done) << c.map << ": " << done.error().message();
        EXPECT_EQ(counting.steps(), c.writes) << c.map << " " << c.records << " " << c.noted;
        // Backups of earlier cases on the same map are still there, so this relies on the newest
        // being listed first. One record with a noted file gives 1 + 1 = 2 files.
        EXPECT_EQ(list_backups(ctx.backups_dir)[0].files.size(), c.records + (c.noted ? 1 : 0));
    }
}

TEST_F(ChangeTest, AZippedMapIsCommittedOrPutBackWhole) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "ZipMap-2");
    const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
    const std::string before = read_bytes(map_xml);

    {
        // Only operations landing on the zip fail, so the edit of the working copy succeeds and
        // the change breaks at the commit.
        test::FailingFileOps failing({.where = test::calls_onto(zip)});
        const std::vector<PlannedWrite> writes{{map_xml, "<refused/>"}};
        EXPECT_FALSE(apply_change(lock, ctx, "Edit", writes));
    }
    EXPECT_EQ(read_bytes(map_xml), before) << "the working copy is put back when the zip cannot take the change";
    EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value(), before);
    EXPECT_TRUE(list_backups(ctx.backups_dir).empty());
    EXPECT_FALSE(fs::exists(path_with_suffix(ctx.work_dir, sync_zip_suffix)))
        << "the updated zip kept by the failed commit holds the change that was undone";

    const std::vector<PlannedWrite> writes{{map_xml, "<committed/>"}};
    ASSERT_TRUE(apply_change(lock, ctx, "Edit", writes));
    EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value(), "<committed/>");
    ASSERT_EQ(list_backups(ctx.backups_dir).size(), 1u);
    EXPECT_EQ(list_backups(ctx.backups_dir)[0].action, "Edit");
}

// The side bar shows the zip's length from the library: a commit and a revert each bring it up to date.
TEST_F(ChangeTest, TheLibraryTakesTheZipsLengthAfterEachCommit) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "ZipMap-2");
    // Loads the library again on each call, so it sees the saved length. The size is read within
    // the same expression because the loaded library is a temporary that ends with it.
    const auto entry_size = [&] { return find_library_map(load_library(data), "ZipMap-2").value()->size; };
    const std::uint64_t before = fs::file_size(zip);

    // Text that does not compress, so the zip grows by about its length.
    std::string noise(40000, ' ');
    // A fixed seed gives the same text on every run, and unsigned arithmetic wraps around by
    // definition. From 7 the first step gives 3429651764, whose remainder by 26 is 6, so the text
    // starts with g.
    std::uint32_t seed = 7;
    for (char& c : noise) c = static_cast<char>('a' + (seed = seed * 1103515245u + 12345u) % 26u);
    const std::vector<PlannedWrite> writes{{ctx.work_dir / "maps" / "map.xml", noise}};
    ASSERT_TRUE(apply_change(lock, ctx, "Edit", writes));
    const std::uint64_t committed = fs::file_size(zip);
    // Letters picked from 26 take about 4.7 bits each even when packed: 40000 * 4.7 / 8 is some
    // 23500 bytes, which leaves room above the 20000 asked for.
    ASSERT_GT(committed, before + 20000);
    EXPECT_EQ(entry_size(), committed);

    ASSERT_TRUE(revert_change(lock, context(lock, "ZipMap-2"), list_backups(ctx.backups_dir).at(0).id));
    // Were the zip not shorter now, a length left over from the commit could pass the next check.
    ASSERT_LT(fs::file_size(zip), committed);
    EXPECT_EQ(entry_size(), fs::file_size(zip));
}

TEST_F(ChangeTest, AFileThatCannotBePutBackIsNamedInTheAnswer) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
    // Held outside the work so that the fault can start in the middle of it, after map.xml is
    // written, and still be in force when run_change rolls back after the work has returned.
    std::optional<test::FailingFileOps> copies_refused;
    auto done = run_change(lock, ctx, "Edit", [&](Backup& backup) -> Status {
        const std::vector<PlannedWrite> writes{{map_xml, "<changed/>"}};
        if (Status written = apply_planned_writes(backup, writes); !written) return written;
        // From here on nothing can be moved or copied back, so the rollback cannot restore map.xml.
        copies_refused.emplace(test::FileOpFault{.where = test::calls_onto(map_xml)});
        return fail_msg("The work failed.");
    });
    copies_refused.reset();
    ASSERT_FALSE(done);
    const std::string text = done.error().message();
    EXPECT_TRUE(text.starts_with("The work failed.")) << text;
    // The reason for the failure comes first, and the file is named by its path inside the map,
    // with forward slashes.
    EXPECT_NE(text.find("Not restored: maps/map.xml."), std::string::npos) << text;
    EXPECT_EQ(read_bytes(map_xml), "<changed/>");
}

// Callers can tell a vanished map from other failures by the code, without comparing the message.
TEST_F(ChangeTest, AMapNoLongerInTheLibraryCarriesItsCode) {
    const auto lock = WorkLock::take();
    const auto gone = find_map_in(lock, data, "Elsewhere-9");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, ErrorCode::MapGone);
    EXPECT_EQ(gone.error().message(), "That map is no longer in the manager.");
}

}  // namespace
