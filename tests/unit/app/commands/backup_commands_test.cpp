/*
 * Calls the backup and job log commands directly as functions, on one folder map and one zipped
 * map in a temporary library. Most tests make a change through the fixture's change(), read the
 * new backup's id from backups_list and hand it to backup_revert or backup_delete, then look at
 * the map's files, at the zip or at the library entry. The backup commands are each given a
 * freshly taken WorkLock, while the job commands take none. Faults are injected for the length of
 * a block to see what a failed revert or rollback leaves behind. The job test works on global
 * flags and one current log, so its calls depend on their order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/backups.hpp"
#include "app/commands/jobs.hpp"
#include "core/base/datadir.hpp"
#include "core/base/progress.hpp"
#include "core/formats/zipread.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "support/app/appdata.hpp"
#include "support/system/fileopfault.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::LocalAppData;
using vrn::test::TempDir;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

class BackupCommandsTest : public ::testing::Test {
protected:
    // tmp comes first because the members below are built from it, and being destroyed last it
    // outlives env.
    TempDir tmp;
    LocalAppData env{tmp / "local"};
    fs::path data;
    fs::path folder_map = tmp / "maps/FolderMap";
    fs::path zip_map = tmp / "maps/ZipMap.zip";

    void SetUp() override {
        data = app_data_dir().value();
        tmp.write("maps/FolderMap/modDesc.xml", "<modDesc/>");
        tmp.write("maps/FolderMap/maps/map.xml", "old map");
        test::make_zip(zip_map, {{"modDesc.xml", "<modDesc/>"}, {"maps/Map.xml", "old zip map"}});
        ASSERT_TRUE(test::save_lib_maps(
            data, {test::lib_entry("folder", folder_map, "folder", ""), test::lib_entry("zip", zip_map, "zip", "")}));
    }

    // One change to a map the way a changing command makes it.
    void change(const std::string& id, const std::string& rel, const std::string& bytes) {
        // Held until the helper returns, so the change is finished and the lock released before
        // the test takes its own for the next command.
        const auto lock = WorkLock::take();
        auto ctx = find_map(lock, id);
        // A failed ASSERT leaves only this helper; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(ctx) << ctx.error().message();
        // The path is built on the context's work_dir, so the same code serves both maps: for the
        // zipped one the write goes to the working copy and from there into the zip.
        auto done = apply_change(lock, *ctx, "Edit " + rel, std::vector<PlannedWrite>{{ctx->work_dir / rel, bytes}});
        ASSERT_TRUE(done) << done.error().message();
    }

    std::string zip_entry(const std::string& name) { return read_zip_entry(zip_map, name).value().value_or("<none>"); }
};

TEST_F(BackupCommandsTest, UnknownMapsAreRefusedByEveryCommand) {
    const std::string gone = "That map is no longer in the manager.";
    // The map's id is folder; FOLDER is refused, so ids are matched with their case.
    EXPECT_EQ(commands::backups_list(WorkLock::take(), "FOLDER").error().message(), gone);
    // The backup id x does not exist either, but the answer is about the map, which is looked up
    // first.
    EXPECT_EQ(commands::backup_delete(WorkLock::take(), "nope", "x").error().message(), gone);
    EXPECT_EQ(commands::backup_revert(WorkLock::take(), "nope", "x").error().message(), gone);
    EXPECT_EQ(commands::job_logs("nope").error().message(), gone);
    EXPECT_EQ(commands::job_log_read("nope", "x.log").error().message(), gone);
}

TEST_F(BackupCommandsTest, ListOfAnUnchangedMapIsEmptyAndNamesItsStore) {
    auto list = commands::backups_list(WorkLock::take(), "zip");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->items.empty());
    // The store's path is answered even though the folder is not there yet; the check below shows
    // that listing does not create it.
    EXPECT_EQ(list->store, path_display(data / "backups" / "zip"));
    EXPECT_FALSE(fs::exists(data / "work"));  // listing makes no working copy
    EXPECT_FALSE(fs::exists(data / "backups"));
    EXPECT_FALSE(list->emptied);
    // The path goes through Json so that it is quoted and escaped as in the answer, which matters
    // for backslashes in Windows paths. Comparing the dump also fixes the order of the keys.
    EXPECT_EQ(Json(*list).dump(),
              R"({"items":[],"store":)" + Json(path_display(data / "backups" / "zip")).dump() + R"(,"emptied":false})");
}

TEST_F(BackupCommandsTest, FolderMapChangeIsListedAndReverted) {
    change("folder", "maps/map.xml", "new map");
    auto list = commands::backups_list(WorkLock::take(), "folder");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 1u);
    const Json item = Json(*list)["items"][0];
    std::vector<std::string> keys;
    for (const auto& [k, v] : item.items()) keys.push_back(k);
    // Json is the ordered kind, so this checks the order of the fields as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "action", "created", "files", "bytes", "blocked_by"}));
    EXPECT_TRUE(item["blocked_by"].is_null());
    EXPECT_EQ(item["action"], "Edit maps/map.xml");
    EXPECT_FALSE(list->emptied);

    auto reverted = commands::backup_revert(WorkLock::take(), "folder", list->items[0].id);
    ASSERT_TRUE(reverted) << reverted.error().message();
    EXPECT_EQ(reverted->restored, 1u);
    EXPECT_FALSE(reverted->warning);
    // Without a warning the key is still there, with null as its value.
    EXPECT_EQ(Json(*reverted), (Json{{"restored", 1}, {"warning", nullptr}}));
    EXPECT_EQ(tmp.read("maps/FolderMap/maps/map.xml"), "old map");
    EXPECT_TRUE(commands::backups_list(WorkLock::take(), "folder")->items.empty());
}

// A reverted descriptor change brings the library entry back with it, as the edit had changed it.
TEST_F(BackupCommandsTest, RevertOfTheDescriptorRefreshesTheLibraryEntry) {
    // Puts the title into both the mod's and the map's title element, so it does not matter which
    // of them the library entry is read from.
    const auto desc = [](const std::string& title, const std::string& version) {
        return "<modDesc descVersion=\"92\"><author>Tester</author><version>" + version + "</version><title><en>" +
               title + "</en></title><maps><map id=\"MapA\" configFilename=\"maps/map.xml\"><title><en>" + title +
               "</en></title></map></maps></modDesc>";
    };
    // Loads the library again at each call, so it sees what a command has just saved. If the entry
    // is missing, the default one makes the title checks fail.
    const auto entry = [&] {
        for (const MapEntry& m : load_library(data).maps)
            if (m.id == "folder") return m;
        return MapEntry{};
    };
    // Written straight to disk, without a backup, so it is the state that the next change records
    // as the old one.
    tmp.write("maps/FolderMap/modDesc.xml", desc("Old Title", "1.0.0.0"));
    change("folder", "modDesc.xml", desc("New Title", "1.0.0.1"));
    ASSERT_TRUE(refresh_library_entry("folder", folder_map));  // as the descriptor's editor does
    // Makes sure that the entry really moved to the new title; otherwise the check after the
    // revert would prove little.
    ASSERT_EQ(entry().title, "New Title");

    const std::string id = commands::backups_list(WorkLock::take(), "folder")->items.at(0).id;
    auto reverted = commands::backup_revert(WorkLock::take(), "folder", id);
    ASSERT_TRUE(reverted) << reverted.error().message();
    EXPECT_FALSE(reverted->warning);
    // No refresh is called while the old descriptor is in place, so this title can only come from
    // the revert reading the restored file.
    EXPECT_EQ(entry().title, "Old Title");
    EXPECT_EQ(entry().version, "1.0.0.0");

    // A restored descriptor that does not parse: the files are back and the backup is gone, so the
    // revert answers success, with the entry's problem as its warning.
    const std::string broken = "<modDesc><title><en>Broken</title></modDesc>";
    // The en element is closed by the title's end tag, which is the mismatch that the warning
    // reports. The change after it replaces this text, so reverting brings the broken descriptor
    // back.
    tmp.write("maps/FolderMap/modDesc.xml", broken);
    change("folder", "modDesc.xml", desc("New Title", "1.0.0.1"));
    ASSERT_TRUE(refresh_library_entry("folder", folder_map));
    const std::string again = commands::backups_list(WorkLock::take(), "folder")->items.at(0).id;
    reverted = commands::backup_revert(WorkLock::take(), "folder", again);
    ASSERT_TRUE(reverted) << reverted.error().message();
    EXPECT_EQ(reverted->restored, 1u);
    ASSERT_TRUE(reverted->warning);
    // Only the start is compared; what follows the parser's message is left open.
    EXPECT_TRUE(
        reverted->warning->starts_with("The change was made, but the map's title, author and version in the "
                                       "list of maps could not be read again: XML: modDesc.xml: mismatched tag"))
        << *reverted->warning;
    EXPECT_EQ(Json(*reverted)["warning"], *reverted->warning);
    EXPECT_EQ(tmp.read("maps/FolderMap/modDesc.xml"), broken);
    EXPECT_TRUE(commands::backups_list(WorkLock::take(), "folder")->items.empty());
    // The failed read leaves the entry with the last values that could be read, although the file
    // no longer holds them.
    EXPECT_EQ(entry().title, "New Title");
}

// With its only backup deleted, the change stands in the map: the list says its backups are gone.
TEST_F(BackupCommandsTest, AMapWhoseOnlyBackupWasDeletedIsToldApartFromAnUnchangedOne) {
    change("folder", "maps/map.xml", "new map");
    const std::string id = commands::backups_list(WorkLock::take(), "folder")->items.at(0).id;
    ASSERT_TRUE(commands::backup_delete(WorkLock::take(), "folder", id));
    auto list = commands::backups_list(WorkLock::take(), "folder");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->items.empty());
    // The items alone look the same as for a map that was never changed; this flag is the
    // difference, and the untouched zip map below has it false.
    EXPECT_TRUE(list->emptied);
    EXPECT_EQ(Json(*list)["emptied"], true);
    EXPECT_EQ(tmp.read("maps/FolderMap/maps/map.xml"), "new map");
    EXPECT_FALSE(commands::backups_list(WorkLock::take(), "zip")->emptied);
}

TEST_F(BackupCommandsTest, ZipMapRevertReachesTheZip) {
    change("zip", "maps/Map.xml", "new zip map");
    // Shows that the change reached the zip, so that the old text found after the revert is really
    // the revert's work.
    ASSERT_EQ(zip_entry("maps/Map.xml"), "new zip map");
    const std::string id = commands::backups_list(WorkLock::take(), "zip")->items.at(0).id;
    auto reverted = commands::backup_revert(WorkLock::take(), "zip", id);
    ASSERT_TRUE(reverted) << reverted.error().message();
    EXPECT_EQ(reverted->restored, 1u);
    EXPECT_EQ(zip_entry("maps/Map.xml"), "old zip map");
    EXPECT_TRUE(commands::backups_list(WorkLock::take(), "zip")->items.empty());
}

TEST_F(BackupCommandsTest, ZipRevertWhoseCommitFailsKeepsTheBackupAndDropsTheStamp) {
    change("zip", "maps/Map.xml", "new zip map");
    const std::string id = commands::backups_list(WorkLock::take(), "zip")->items.at(0).id;
    const fs::path work = data / "work" / "zip";
    {
        // The rebuilt zip cannot be renamed over the map's zip.
        test::FailingFileOps failing({.where = test::calls_onto(zip_map)});
        auto reverted = commands::backup_revert(WorkLock::take(), "zip", id);
        ASSERT_FALSE(reverted);
        // The message is checked at both ends only; the cause reported in between is left open.
        EXPECT_TRUE(reverted.error().message().starts_with(
            "Files were restored in the working copy but the zip could not be updated: The map's zip "))
            << reverted.error().message();
        EXPECT_TRUE(reverted.error().message().ends_with("The backup was kept, so the revert can be tried again."));
    }
    EXPECT_EQ(zip_entry("maps/Map.xml"), "new zip map");
    // The stamp ties the working copy to the zip. The copy now holds the old text and the zip the
    // new one, so without the stamp being dropped the next command could take the copy for
    // current.
    EXPECT_FALSE(fs::exists(path_with_suffix(work, stamp_suffix)));
    EXPECT_FALSE(fs::exists(path_with_suffix(work, sync_zip_suffix))) << "the kept update goes with the rollback";
    // The backup must outlive the failed commit, since the second revert below uses the same id.
    ASSERT_EQ(commands::backups_list(WorkLock::take(), "zip")->items.size(), 1u);

    // The next command takes the zip as it is; the revert can be tried again.
    auto again = commands::backup_revert(WorkLock::take(), "zip", id);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(zip_entry("maps/Map.xml"), "old zip map");
}

// A work that throws midway is rolled back like one that fails; what could not be put back goes
// with the exception into the answer, and nothing to standard error.
TEST_F(BackupCommandsTest, AChangeThatThrowsIsRolledBackAndCarriesItsRollbackProblem) {
    const fs::path file = folder_map / "maps/map.xml";
    // Every way out gives a string: the context's error, the exception's text or the marker at the
    // end, which matches none of the expected texts. The lock is released on each of them, so the
    // lambda can be called twice.
    const auto throwing_change = [&]() -> std::string {
        const auto lock = WorkLock::take();
        auto ctx = find_map(lock, "folder");
        if (!ctx) return ctx.error().message();
        try {
            (void)run_change(lock, *ctx, "Edit", [&](Backup& backup) -> Status {
                // The file has to be recorded before it is overwritten, as the rollback can only
                // put back what the backup holds.
                if (Status recorded = backup_file(backup, file); !recorded) return recorded;
                test::write_bytes(file, "half written");
                throw std::runtime_error("The work stopped.");
            });
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no exception";
    };
    // The capture runs over both changes and is read at the very end, so output from either
    // rollback would be caught.
    testing::internal::CaptureStderr();
    // An exact match: when the rollback succeeds, nothing is added to the exception's text.
    EXPECT_EQ(throwing_change(), "The work stopped.");
    EXPECT_EQ(tmp.read("maps/FolderMap/maps/map.xml"), "old map");
    EXPECT_TRUE(commands::backups_list(WorkLock::take(), "folder")->items.empty());

    std::string text;
    {
        // Now putting the old file back fails. The text still begins with the exception's own
        // message, which shows that the work got as far as the throw and that the problem is
        // appended to it.
        test::FailingFileOps failing({.where = test::calls_onto(file)});
        text = throwing_change();
    }
    EXPECT_TRUE(text.starts_with("The work stopped. ")) << text;
    EXPECT_NE(text.find("Not restored: maps/map.xml."), std::string::npos) << text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(BackupCommandsTest, DeleteRefusesBadIdsAndRemovesTheBackup) {
    change("folder", "maps/map.xml", "new map");
    const std::string id = commands::backups_list(WorkLock::take(), "folder")->items.at(0).id;
    // An empty id, the parent folder and a path with a separator are refused for their form, with
    // a different text from the one for an unknown map.
    for (const char* bad : {"", "..", "x/y"})
        EXPECT_EQ(commands::backup_delete(WorkLock::take(), "folder", bad).error().message(), "Invalid backup id.")
            << bad;
    ASSERT_TRUE(commands::backup_delete(WorkLock::take(), "folder", id));
    EXPECT_TRUE(commands::backups_list(WorkLock::take(), "folder")->items.empty());
    EXPECT_EQ(tmp.read("maps/FolderMap/maps/map.xml"), "new map");  // the change stays
}

TEST_F(BackupCommandsTest, JobCommandsShowFlagsAndSavedLogs) {
    // Both calls only set their flags, and no job has to be running for that.
    commands::job_cancel();
    commands::job_reveal();
    EXPECT_TRUE(job_cancel_flag);
    EXPECT_TRUE(job_reveal_flag);
    job_start("Bake collision");
    // Starting a job clears a cancel left over from before; otherwise the new job would begin
    // already cancelled.
    EXPECT_FALSE(job_cancel_flag);
    // The time in front counts from the start of the job, so this expects the read to follow
    // within the first second.
    EXPECT_EQ(commands::job_live(), "[0:00] Bake collision\n");
    job_log_finished();
    job_close();

    auto none = commands::job_logs("folder");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->logs.empty());
    EXPECT_EQ(none->dir, path_display(data / "logs" / "folder"));
    // Asking for the logs names their folder but does not create it.
    EXPECT_FALSE(fs::exists(data / "logs"));

    // Saves the log of the job closed above: its text is still there after job_close, until this
    // call writes it into the map's log folder.
    auto saved = job_finish(job_logs_dir(data, "folder"), true, job_logs_kept);
    ASSERT_TRUE(saved);
    // Puts a foreign file beside the saved log. tmp.write takes paths relative to tmp, so the part
    // from local down to the data folder is worked out first.
    tmp.write("local/" + fs::relative(data, tmp / "local").string() + "/logs/folder/notes.txt", "x");
    auto logs = commands::job_logs("folder");
    ASSERT_TRUE(logs);
    // Two files are in the folder but one log is listed: notes.txt is passed over.
    ASSERT_EQ(logs->logs.size(), 1u);
    EXPECT_EQ(logs->logs[0].title, "Bake collision");
    const Json json = *logs;
    EXPECT_EQ(json["logs"][0].size(), 6u);
    EXPECT_EQ(json["logs"][0]["reverted"], false);
    EXPECT_EQ(json.begin().key(), "dir");

    EXPECT_EQ(commands::job_log_read("folder", logs->logs[0].name).value(),
              "[0:00] Bake collision\n[0:00] Finished.\n");
    // The file exists, so this refusal is about what it is, unlike the next one, where the file is
    // missing.
    EXPECT_EQ(commands::job_log_read("folder", "notes.txt").error().message(),
              "notes.txt could not be read: not a log of the app");
    EXPECT_TRUE(
        commands::job_log_read("folder", "gone.log").error().message().starts_with("gone.log could not be read: "));
}

}  // namespace
