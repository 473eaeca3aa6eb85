#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/base/progress.hpp"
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

// A library with one map folder and one zipped map, and changes cut off at chosen points: the
// backup and the mark are left as a killed program leaves them.
class ChangeMarkTest : public test::TwoMapLibraryTest {
protected:
    // Opens a backup, marks it as another process would have, records and writes the files, and
    // abandons it (no rollback: the process "died"). Commits into the zip first when asked.
    void cut_off_change(const WorkLock& lock, const MapContext& ctx, const std::vector<std::string>& rels,
                        bool committed) {
        auto backup = begin_backup(ctx.backups_dir, ctx.work_dir, "Set the title");
        ASSERT_TRUE(backup);
        write_bytes(change_mark_path(ctx.backups_dir),
                    "{\"backup\": \"" + backup->manifest.id + "\", \"kind\": \"" + ctx.entry.kind + "\"}");
        for (const std::string& rel : rels) {
            ASSERT_TRUE(backup_file(*backup, ctx.work_dir / rel));
            write_bytes(ctx.work_dir / rel, "<new/>");
        }
        if (committed) {
            ASSERT_TRUE(commit_map_changes(lock, zip, ctx.work_dir, internal_file_paths(backup->manifest.files)));
        }
        backup->done = true;
    }
};

TEST_F(ChangeMarkTest, ACutOffChangeIsRecoveredBeforeTheMapIsUsed) {
    struct Case {
        const char* what;
        const char* id;
        bool committed;
        const char* told;     // a piece of what the user is told
        const char* now;      // modDesc.xml afterwards ("" = as before)
        std::size_t backups;  // listed afterwards
    };
    const Case cases[] = {
        {"a map folder is rolled back", "FolderMap-1", false, "was rolled back", "", 0},
        {"a zipped map whose zip never got the change", "ZipMap-2", false, "had not reached the zip", "", 0},
        {"a zipped map whose zip holds the change", "ZipMap-2", true, "was kept", "<new/>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lock = WorkLock::take();
        const MapContext before = context(lock, c.id);
        const std::string old = read_bytes(before.work_dir / "modDesc.xml");
        cut_off_change(lock, before, {"modDesc.xml", "maps/map.xml", "maps/new.xml"}, c.committed);

        // Until it is recovered the map is no current map, and the cut-off backup no change.
        const auto unlocked = find_map_in_unlocked(data, c.id);
        ASSERT_FALSE(unlocked);
        EXPECT_EQ(unlocked.error().code, ErrorCode::StaleWorkingCopy);
        EXPECT_TRUE(list_backups(before.backups_dir).empty());

        const MapContext ctx = context(lock, c.id);
        ASSERT_TRUE(ctx.recovered);
        EXPECT_NE(ctx.recovered->find(c.told), std::string::npos) << *ctx.recovered;
        EXPECT_NE(ctx.recovered->find("Set the title"), std::string::npos) << *ctx.recovered;
        const std::string want = *c.now ? std::string(c.now) : old;
        EXPECT_EQ(read_bytes(ctx.work_dir / "modDesc.xml"), want);
        EXPECT_EQ(read_bytes(ctx.work_dir / "maps/map.xml") == "<new/>", c.committed) << "never mixed";
        EXPECT_EQ(fs::exists(ctx.work_dir / "maps/new.xml"), c.committed);
        if (ctx.entry.kind == "zip") {
            EXPECT_EQ(read_zip_entry(zip, "modDesc.xml").value(), want);
        }
        EXPECT_FALSE(fs::exists(change_mark_path(ctx.backups_dir)));

        const auto listed = list_backups(ctx.backups_dir);
        ASSERT_EQ(listed.size(), c.backups);
        EXPECT_EQ(fs::is_empty(ctx.backups_dir), c.backups == 0) << "a rolled-back backup is removed";
        if (c.backups) {
            ASSERT_TRUE(revert_change(lock, ctx, listed[0].id));
            EXPECT_EQ(read_zip_entry(zip, "modDesc.xml").value(), old);
            EXPECT_FALSE(read_zip_entry(zip, "maps/new.xml").value());
        }
        EXPECT_TRUE(find_map_in_unlocked(data, c.id)) << "recovered once";
        EXPECT_FALSE(context(lock, c.id).recovered);
    }
}

// A change whose manifest is written is made, even when its mark cannot be removed afterwards:
// the mark is rewritten as finished, so no look-up rolls the change back. Only when the mark still
// says the change is in progress does a map folder's change get undone now; a zipped map's stands
// in the zip, with a warning, and the next look-up keeps it.
TEST_F(ChangeMarkTest, ACompleteChangeIsKeptWhenItsMarkCannotBeRemoved) {
    const auto on_mark = [](const test::FileOpCall& call) { return call.path.filename() == change_mark_name; };
    struct Case {
        const char* what;
        const char* id;
        test::FileOpFault fault;  // the mark's first write is its first picked step
        bool made;
        bool warned;
        const char* told;  // a piece of what the next look-up tells ("" = nothing)
    };
    const Case cases[] = {
        {"a map folder whose mark cannot be removed",
         "FolderMap-1",
         {.where = test::calls_of(test::FileOpKind::Remove, fs::path(change_mark_name))},
         true,
         false,
         ""},
        {"a zipped map whose mark cannot be removed",
         "ZipMap-2",
         {.where = test::calls_of(test::FileOpKind::Remove, fs::path(change_mark_name))},
         true,
         false,
         ""},
        {"a map folder whose mark can be neither removed nor rewritten",
         "FolderMap-1",
         {.step = 2, .mode = test::FaultMode::FromThenOn, .where = on_mark},
         false,
         false,
         "before it had changed any file"},
        {"a zipped map whose mark can be neither removed nor rewritten",
         "ZipMap-2",
         {.step = 2, .mode = test::FaultMode::FromThenOn, .where = on_mark},
         true,
         true,
         "was kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lock = WorkLock::take();
        const MapContext ctx = context(lock, c.id);
        const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
        const std::string old = read_bytes(map_xml);
        Result<ChangeMade<int>> made = fail_msg("not run");
        std::string log;
        {
            test::FailingFileOps failing(c.fault);
            job_start("Edit");
            made = run_change_keeping<int>(lock, ctx, "Edit", [&](Backup& backup) -> Result<int> {
                const std::vector<PlannedWrite> writes{{map_xml, "<edited/>"}};
                if (Status written = apply_planned_writes(backup, writes); !written) return fail(written.error());
                return 1;
            });
            job_close();
            log = job_live_text().value_or("");
            EXPECT_GT(failing.failures(), 0u);
        }
        ASSERT_EQ(static_cast<bool>(made), c.made) << (made ? "made" : made.error().message());
        if (made) {
            EXPECT_EQ(made->backup_warning.has_value(), c.warned);
            // The warning reaches the job's log too.
            if (made->backup_warning) {
                EXPECT_NE(log.find(*made->backup_warning), std::string::npos) << log;
            }
        }
        if (c.made && !c.warned) {
            EXPECT_EQ(list_backups(ctx.backups_dir).size(), 1u) << "listed at once";
            EXPECT_TRUE(find_map_in_unlocked(data, c.id)) << "nothing to recover";
        }

        const MapContext after = context(lock, c.id);
        if (*c.told) {
            EXPECT_NE(after.recovered.value_or("").find(c.told), std::string::npos) << after.recovered.value_or("");
        } else {
            EXPECT_FALSE(after.recovered) << *after.recovered;
        }
        EXPECT_FALSE(fs::exists(change_mark_path(ctx.backups_dir)));
        EXPECT_EQ(read_bytes(map_xml), c.made ? "<edited/>" : old);
        if (after.entry.kind == "zip") {
            EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value(), c.made ? "<edited/>" : old);
        }
        const auto listed = list_backups(ctx.backups_dir);
        ASSERT_EQ(listed.size(), c.made ? 1u : 0u);
        if (c.made) {
            ASSERT_TRUE(revert_change(lock, after, listed[0].id));
            EXPECT_EQ(read_bytes(map_xml), old);
        }
        EXPECT_TRUE(fs::is_empty(ctx.backups_dir));
    }
}

TEST_F(ChangeMarkTest, ARevertWhoseMarkCannotBeRemovedStandsAndIsTidiedQuietly) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
    const std::string old = read_bytes(map_xml);
    const std::vector<PlannedWrite> writes{{map_xml, "<edited/>"}};
    ASSERT_TRUE(apply_change(lock, ctx, "Edit", writes));
    const Manifest change = list_backups(ctx.backups_dir).at(0);
    {
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::Remove, fs::path(change_mark_name))});
        const auto reverted = revert_change(lock, ctx, change.id);
        ASSERT_TRUE(reverted) << reverted.error().message();
    }
    EXPECT_EQ(read_bytes(map_xml), old);
    EXPECT_TRUE(list_backups(ctx.backups_dir).empty());
    EXPECT_TRUE(find_map_in_unlocked(data, "FolderMap-1")) << "nothing to recover";
    const MapContext after = context(lock, "FolderMap-1");
    EXPECT_FALSE(after.recovered);
    EXPECT_EQ(read_bytes(map_xml), old);
    EXPECT_TRUE(fs::is_empty(ctx.backups_dir));
}

// A revert cut off at each of its moments: the map ends either as before the revert, with the
// change still listed, or fully reverted with nothing listed; never half way.
TEST_F(ChangeMarkTest, ACutOffRevertIsRolledBackOrFinishedWhole) {
    struct Case {
        const char* what;
        const char* id;
        std::size_t restored;  // records put back before the kill
        bool committed;        // the zip got them
        bool manifest_gone;    // the reverted backup's manifest was removed
        bool reverted;         // the map ends reverted
        const char* told;
    };
    const Case cases[] = {
        {"a map folder half put back", "FolderMap-1", 1, false, false, false, "so it was undone"},
        {"a map folder put back whole, its backup still listed", "FolderMap-1", 3, false, false, false,
         "so it was undone"},
        {"a map folder whose reverted backup lost its manifest", "FolderMap-1", 3, false, true, true, "is undone"},
        {"a zipped map whose zip never got the files", "ZipMap-2", 3, false, false, false, "so it was undone"},
        {"a zipped map whose zip holds the files", "ZipMap-2", 3, true, false, true, "is undone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lock = WorkLock::take();
        const MapContext ctx = context(lock, c.id);
        const std::string old = read_bytes(ctx.work_dir / "modDesc.xml");
        const std::vector<PlannedWrite> writes{{ctx.work_dir / "modDesc.xml", "<new/>"},
                                               {ctx.work_dir / "maps/map.xml", "<new/>"},
                                               {ctx.work_dir / "maps/new.xml", "<new/>"}};
        ASSERT_TRUE(apply_change(lock, ctx, "Set the title", writes));
        const Manifest change = list_backups(ctx.backups_dir).at(0);
        const fs::path reverted_dir = ctx.backups_dir / change.id;

        // As a killed revert leaves it: its own backup marked and recording each file it put back.
        auto journal = begin_backup(ctx.backups_dir, ctx.work_dir, change.action);
        ASSERT_TRUE(journal);
        write_bytes(change_mark_path(ctx.backups_dir), "{\"backup\": \"" + journal->manifest.id + "\", \"kind\": \"" +
                                                           ctx.entry.kind + "\", \"reverts\": \"" + change.id + "\"}");
        const std::span<const FileRec> put_back(change.files.data(), c.restored);
        ASSERT_TRUE(restore_backup_files(reverted_dir, ctx.work_dir, put_back, &*journal));
        if (c.committed) {
            ASSERT_TRUE(commit_map_changes(lock, zip, ctx.work_dir, internal_file_paths(change.files)));
        }
        if (c.manifest_gone) fs::remove(reverted_dir / "manifest.json");
        journal->done = true;

        const MapContext after = context(lock, c.id);
        ASSERT_TRUE(after.recovered);
        EXPECT_NE(after.recovered->find(c.told), std::string::npos) << *after.recovered;
        const std::string want = c.reverted ? old : "<new/>";
        EXPECT_EQ(read_bytes(after.work_dir / "modDesc.xml"), want);
        EXPECT_EQ(read_bytes(after.work_dir / "maps/map.xml") == "<new/>", !c.reverted) << "never mixed";
        EXPECT_EQ(fs::exists(after.work_dir / "maps/new.xml"), !c.reverted);
        if (after.entry.kind == "zip") {
            EXPECT_EQ(read_zip_entry(zip, "modDesc.xml").value(), want);
        }
        EXPECT_FALSE(fs::exists(change_mark_path(ctx.backups_dir)));
        const auto listed = list_backups(ctx.backups_dir);
        ASSERT_EQ(listed.size(), c.reverted ? 0u : 1u);
        if (!c.reverted) {
            EXPECT_EQ(listed[0].id, change.id);
            ASSERT_TRUE(revert_change(lock, after, change.id));
            EXPECT_EQ(read_bytes(after.work_dir / "modDesc.xml"), old);
        }
        EXPECT_TRUE(fs::is_empty(ctx.backups_dir)) << "neither backup is left behind";
    }
}

// A revert that fails on the way puts the map back as it was before the revert.
TEST_F(ChangeMarkTest, AFailedRevertOfAMapFolderIsRolledBackWhole) {
    struct Case {
        const char* what;
        const char* fails;  // the path whose operation fails
        bool removal;       // the failing operation is a removal, else a copy
    };
    const Case cases[] = {
        {"the second file cannot be put back", "maps/map.xml", false},
        {"the reverted backup cannot be removed", "manifest.json", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lock = WorkLock::take();
        const MapContext ctx = context(lock, "FolderMap-1");
        const std::vector<PlannedWrite> writes{{ctx.work_dir / "modDesc.xml", "<new/>"},
                                               {ctx.work_dir / "maps/map.xml", "<new/>"},
                                               {ctx.work_dir / "maps/new.xml", "<new/>"}};
        ASSERT_TRUE(apply_change(lock, ctx, "Set the title", writes));
        const Manifest change = list_backups(ctx.backups_dir).at(0);
        {
            // A removal of the path, or a copy from a backup's stored files onto it.
            test::FailingFileOps failing({.where = [&c](const test::FileOpCall& call) {
                if (!call.path.generic_string().ends_with(c.fails)) return false;
                if (c.removal) return call.kind == test::FileOpKind::Remove;
                return call.kind == test::FileOpKind::Copy && call.from.generic_string().contains("/files/") &&
                       !call.path.generic_string().contains("/files/");
            }});
            EXPECT_FALSE(revert_change(lock, ctx, change.id));
        }
        for (const PlannedWrite& w : writes) EXPECT_EQ(read_bytes(w.path), "<new/>") << path_display(w.path);
        EXPECT_FALSE(fs::exists(change_mark_path(ctx.backups_dir)));
        const auto listed = list_backups(ctx.backups_dir);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0], change);
        ASSERT_TRUE(revert_change(lock, ctx, change.id));
        EXPECT_TRUE(fs::is_empty(ctx.backups_dir));
    }
}

TEST_F(ChangeMarkTest, ARevertIsMarkedAndItsOwnBackupNeverListed) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "ZipMap-2");
    const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
    const std::string old = read_bytes(map_xml);
    const std::vector<PlannedWrite> writes{{map_xml, "<edited/>"}};
    ASSERT_TRUE(apply_change(lock, ctx, "Edit", writes));
    const Manifest change = list_backups(ctx.backups_dir).at(0);
    {
        // Seen from inside the revert, as it copies the file back.
        FileOps ops = real_file_ops();
        ops.copy_file = [&, real = ops.copy_file](const fs::path& from, const fs::path& to) {
            if (to == map_xml) {
                const auto mark = read_change_mark(ctx.backups_dir);
                EXPECT_TRUE(mark && mark->reverts == change.id && mark->backup_id != change.id);
                const auto listed = list_backups(ctx.backups_dir);
                EXPECT_TRUE(listed.size() == 1 && listed[0].id == change.id) << "the revert's own backup is hidden";
            }
            return real(from, to);
        };
        ScopedFileOps scoped(ops);
        ASSERT_TRUE(revert_change(lock, ctx, change.id));
    }
    EXPECT_EQ(read_zip_entry(zip, "maps/map.xml").value(), old);
    EXPECT_FALSE(fs::exists(change_mark_path(ctx.backups_dir)));
    EXPECT_TRUE(fs::is_empty(ctx.backups_dir));
    EXPECT_FALSE(revert_change(lock, ctx, "../..")) << "an id naming no backup is refused, and marks nothing";
    EXPECT_FALSE(fs::exists(change_mark_path(ctx.backups_dir)));
}

TEST_F(ChangeMarkTest, AMarkWithoutABackupIsClearedWithNothingPutBack) {
    const auto lock = WorkLock::take();
    const MapContext before = context(lock, "ZipMap-2");
    const std::string old = read_bytes(before.work_dir / "modDesc.xml");
    // Killed between the mark and the first record (a damaged mark reads the same).
    write_bytes(before.backups_dir / "20260101-000000" / "files" / "0.bin", "part of a cop");
    for (const char* mark : {"{\"backup\": \"20260101-000000\", \"kind\": \"zip\"}", "{\"backup\": \"../x\"}", "{"}) {
        SCOPED_TRACE(mark);
        write_bytes(change_mark_path(before.backups_dir), mark);
        write_bytes(before.work_dir / "modDesc.xml", "<half written/>");
        const MapContext ctx = context(lock, "ZipMap-2");
        ASSERT_TRUE(ctx.recovered);
        EXPECT_NE(ctx.recovered->find("before it had changed any file"), std::string::npos);
        EXPECT_EQ(read_bytes(ctx.work_dir / "modDesc.xml"), old) << "the working copy is read again from the zip";
        EXPECT_TRUE(fs::is_empty(ctx.backups_dir));
    }
}

TEST_F(ChangeMarkTest, ARunningChangeIsNotTakenForACutOffOne) {
    const auto lock = WorkLock::take();
    for (const char* id : {"FolderMap-1", "ZipMap-2"}) {
        SCOPED_TRACE(id);
        const MapContext ctx = context(lock, id);
        const fs::path map_xml = ctx.work_dir / "maps" / "map.xml";
        const Status done = run_change(lock, ctx, "Edit", [&](Backup& backup) -> Status {
            EXPECT_TRUE(fs::exists(change_mark_path(ctx.backups_dir))) << "marked before the first write";
            const std::vector<PlannedWrite> writes{{map_xml, "<edited/>"}};
            if (Status written = apply_planned_writes(backup, writes); !written) return written;
            EXPECT_TRUE(list_backups(ctx.backups_dir).empty()) << "an unfinished change is not listed";
            // The change's own look-ups see its work, recover nothing and roll nothing back.
            EXPECT_TRUE(find_map_in_unlocked(data, id));
            EXPECT_FALSE(context(lock, id).recovered);
            return {};
        });
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(read_bytes(map_xml), "<edited/>");
        EXPECT_FALSE(fs::exists(change_mark_path(ctx.backups_dir)));
        EXPECT_EQ(list_backups(ctx.backups_dir).size(), 1u);

        const Status failed = run_change(lock, ctx, "Fail", [](Backup&) -> Status { return fail_msg("no"); });
        EXPECT_FALSE(failed);
        EXPECT_FALSE(fs::exists(change_mark_path(ctx.backups_dir))) << "a rolled-back change leaves no mark";
    }
}

// A look-up without the lock that starts while a change takes its mark away waits for it and reads
// the map as the change left it, never as cut off.
TEST_F(ChangeMarkTest, ALookUpWithoutTheLockWhileTheMarkGoesReadsTheMap) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "FolderMap-1");
    const fs::path mark = change_mark_path(ctx.backups_dir);
    std::thread reader;
    std::optional<Result<MapContext>> read;
    FileOps ops = real_file_ops();
    ops.remove = [&, real = ops.remove](const fs::path& path) {
        if (path == mark && !reader.joinable()) {
            reader = std::thread([&] { read = find_map_in_unlocked(data, "FolderMap-1"); });
            // Nothing tells when the look-up waits on the marks' lock, so it is given time to get
            // there: a look-up that comes later reads the map after the change, and passes as well.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return real(path);
    };
    Status done = fail_msg("not run");
    {
        ScopedFileOps hooked(ops);
        done = run_change(lock, ctx, "Edit", [&](Backup& backup) -> Status {
            const std::vector<PlannedWrite> writes{{ctx.work_dir / "maps" / "map.xml", "<edited/>"}};
            return apply_planned_writes(backup, writes);
        });
        ASSERT_TRUE(reader.joinable());
        reader.join();
    }
    ASSERT_TRUE(done) << done.error().message();
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read) << read->error().message();
}

// While a change of a zipped map runs, the zip may already differ from the working copy's stamp
// (it is taking the change in): a look-up without the lock reads the working copy as it stands.
TEST_F(ChangeMarkTest, ALookUpWithoutTheLockDuringAChangeOfAZippedMapReadsItsWorkingCopy) {
    const auto lock = WorkLock::take();
    const MapContext ctx = context(lock, "ZipMap-2");
    const Status done = run_change(lock, ctx, "Edit", [&](Backup& backup) -> Status {
        const std::vector<PlannedWrite> writes{{ctx.work_dir / "maps" / "map.xml", "<edited/>"}};
        if (Status written = apply_planned_writes(backup, writes); !written) return written;
        const auto stamped = fs::last_write_time(zip);
        fs::last_write_time(zip, stamped + std::chrono::hours(1));
        const auto read = find_map_in_unlocked(data, "ZipMap-2");
        fs::last_write_time(zip, stamped);
        EXPECT_TRUE(read) << read.error().message();
        if (read) {
            EXPECT_EQ(read->work_dir, ctx.work_dir);
        }
        return {};
    });
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(find_map_in_unlocked(data, "ZipMap-2")) << "the stamp is current again once the change is in";
}

}  // namespace
