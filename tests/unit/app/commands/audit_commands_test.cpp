// The file audit's commands called as the page calls them: deleting unused and chosen files of a
// map folder and of a zipped map (backed up, put back whole when a deletion fails, undone from
// the change history), and the lock-free commands, which never make or rebuild a working copy.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/filetimes.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/eventually.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/command_call.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using test::call;

// modDesc.xml reaches maps/map.xml and maps/map.i3d; the other files are named by nothing.
const std::vector<test::TreeFile> kMapFiles = {
    {"modDesc.xml", "<modDesc><maps><map id=\"A\" configFilename=\"maps/map.xml\"/></maps></modDesc>\n"},
    {"maps/map.xml", "<map>\n    <filename>maps/map.i3d</filename>\n</map>\n"},
    {"maps/map.i3d", "<i3D name=\"map\"/>\n"},
    {"maps/unused_a.dds", "aaaa"},
    {"maps/unused_b.png", "bbbbbbbb"},
    {"docs/readme.txt", "read me"},
};

// The same map in the library twice: the folder "valley" and, zipped, "zipped".
class AuditCommands : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: env, map_dir and zip all need tmp,
    // and env is gone before the folder it points into.
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    // Filled in SetUp, when env already stands, so that the app data folder is the one under tmp.
    fs::path data;
    fs::path map_dir = tmp / "maps/FS25_Valley";
    fs::path zip = tmp / "mods/FS25_Zipped.zip";

    void SetUp() override {
        data = app_data_dir().value();
        test::write_tree(map_dir, kMapFiles);
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [path, bytes] : kMapFiles) entries.emplace_back(path, bytes);
        // Nothing else creates the mods folder, so it has to be there before the zip is written
        // into it.
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, entries);
        ASSERT_TRUE(test::save_lib_maps(
            data, {test::lib_entry("valley", map_dir, "folder"), test::lib_entry("zipped", zip, "zip")}));
    }

    // Calls a command that should succeed and gives its parsed answer. On any other kind it
    // records the failure and returns a null value, because the answer's text is then a message
    // and not JSON.
    Json ok(std::string_view name, const Json& args) {
        const Answer answer = call(name, args.dump());
        EXPECT_EQ(answer.kind, Answer::Kind::Ok) << name << " " << args.dump() << ": " << answer.text;
        return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text) : Json();
    }

    // Only Rejected counts as a refusal here; any other kind is recorded as a failure. The text is
    // returned either way, so callers can compare the exact wording.
    std::string refused(std::string_view name, const Json& args) {
        const Answer answer = call(name, args.dump());
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << name << " " << args.dump() << ": " << answer.text;
        return answer.text;
    }

    // If the command fails, the null from ok() makes this null too, which counts as empty. A later
    // check for an empty history would then pass, but the test has already failed inside ok().
    Json backups(std::string_view id) { return ok("backups_list", {{"id", id}})["items"]; }

    // Keeps the order in which the backup lists its files, so the tests can check the order as
    // well as the names.
    std::vector<std::string> backup_paths(const Json& backup) {
        std::vector<std::string> paths;
        for (const Json& f : backup["files"]) paths.push_back(f["path"]);
        return paths;
    }

    // Looks in the map's zip itself, not in its working copy, so a change that stopped at the copy
    // would show. The outer value is the read, the inner one whether the entry is there.
    bool in_zip(std::string_view name) { return read_zip_entry(zip, name).value().has_value(); }
    fs::path work_copy() const { return data / "work" / "zipped"; }
};

// Of the six files in kMapFiles, modDesc.xml, map.xml and map.i3d form the chain of references,
// which leaves three used and three unused. The unused ones are expected sorted by path:
// docs/readme.txt comes first although the list above has it last.
TEST_F(AuditCommands, AuditAnswersTheReportOfTheWorkFolder) {
    const Json report = ok("audit_map", {{"id", "zipped"}});
    EXPECT_EQ(report["total_files"], 6);
    EXPECT_EQ(report["used_files"], 3);
    std::vector<std::string> unused;
    for (const Json& f : report["unused"]) unused.push_back(f["path"]);
    EXPECT_EQ(unused, (std::vector<std::string>{"docs/readme.txt", "maps/unused_a.dds", "maps/unused_b.png"}));
    EXPECT_EQ(refused("audit_map", {{"id", "nowhere"}}), "That map is no longer in the manager.");
    // A folder map is read in place, so the missing descriptor shows at the next call.
    fs::remove(map_dir / "modDesc.xml");
    EXPECT_EQ(refused("audit_map", {{"id", "valley"}}), "No modDesc.xml in the map folder.");
}

TEST_F(AuditCommands, DeleteFilesRemovesUnusedFilesWithOneBackupThatRevertsThem) {
    EXPECT_EQ(ok("delete_files", {{"id", "valley"}, {"paths", {"docs/readme.txt", "maps/unused_a.dds"}}}), 2);
    EXPECT_FALSE(fs::exists(map_dir / "docs")) << "the folder the deletion emptied goes too";
    EXPECT_FALSE(fs::exists(map_dir / "maps/unused_a.dds"));
    EXPECT_TRUE(fs::exists(map_dir / "maps/unused_b.png"));

    // Two files deleted in one call make one backup, so a single revert brings both back, along
    // with the docs folder that went with its last file.
    const Json history = backups("valley");
    ASSERT_EQ(history.size(), 1u) << history.dump();
    EXPECT_EQ(history[0]["action"], "Remove 2 unused files");
    EXPECT_EQ(backup_paths(history[0]), (std::vector<std::string>{"docs/readme.txt", "maps/unused_a.dds"}));

    ok("backup_revert", {{"id", "valley"}, {"backupId", history[0]["id"]}});
    EXPECT_EQ(test::read_bytes(map_dir / "docs/readme.txt"), "read me");
    EXPECT_EQ(test::read_bytes(map_dir / "maps/unused_a.dds"), "aaaa");
}

// One bad path refuses the whole call. The cases pair a file that really is unused with a used one
// or with one outside the map, and the checks further down show that the good file was not deleted
// either.
TEST_F(AuditCommands, DeleteFilesRefusesAnyPathTheAuditNoLongerFindsUnused) {
    struct Case {
        std::vector<std::string> paths;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"maps/unused_a.dds", "maps/map.i3d"},
         "maps/map.i3d is not an unused file of this map any more - rescan and try again."},
        {{"Docs/readme.txt"}, "Docs/readme.txt is not an unused file of this map any more - rescan and try again."},
        {{"maps/unused_a.dds", "../outside.txt"},
         "../outside.txt is not an unused file of this map any more - rescan and try again."},
    };
    // Docs/readme.txt differs from the real path only in case and is still refused, so paths must
    // match the audit's own spelling.
    for (const Case& c : cases) EXPECT_EQ(refused("delete_files", {{"id", "valley"}, {"paths", c.paths}}), c.text);

    // A reference added since the scan makes a file used.
    test::write_tree(map_dir,
                     {{"maps/map.xml", "<map>\n<filename>maps/map.i3d</filename>\n<a f=\"unused_b.png\"/>\n</map>\n"}});
    // map.xml now names unused_b.png without its folder, and that is enough to make
    // maps/unused_b.png used. The list the page got earlier does not count: the command judges by
    // the files as they are now.
    EXPECT_EQ(refused("delete_files", {{"id", "valley"}, {"paths", {"docs/readme.txt", "maps/unused_b.png"}}}),
              "maps/unused_b.png is not an unused file of this map any more - rescan and try again.");

    EXPECT_TRUE(fs::exists(map_dir / "docs/readme.txt"));
    EXPECT_TRUE(fs::exists(map_dir / "maps/unused_a.dds"));
    // Covers all four refused calls above: none of them may leave a backup behind.
    EXPECT_TRUE(backups("valley").empty());

    // No paths: the audit runs, nothing changes and no backup is left.
    EXPECT_EQ(ok("delete_files", {{"id", "valley"}, {"paths", Json::array()}}), 0);
    EXPECT_TRUE(backups("valley").empty());
}

TEST_F(AuditCommands, DeleteFilesOnAZippedMapTakesThemOutOfTheZipAndTheRevertPutsThemBack) {
    EXPECT_EQ(ok("delete_files", {{"id", "zipped"}, {"paths", {"maps/unused_b.png", "docs/readme.txt"}}}), 2);
    // The deletion has to reach the zip, not just the working copy.
    EXPECT_FALSE(in_zip("maps/unused_b.png"));
    EXPECT_FALSE(in_zip("docs/readme.txt"));
    EXPECT_TRUE(in_zip("maps/unused_a.dds"));

    const Json history = backups("zipped");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["action"], "Remove 2 unused files");
    ok("backup_revert", {{"id", "zipped"}, {"backupId", history[0]["id"]}});
    // Compares the bytes and not only the name, so an entry that came back empty would fail. A
    // missing entry is an empty optional and fails the comparison too.
    EXPECT_EQ(read_zip_entry(zip, "maps/unused_b.png").value(), std::optional<std::string>("bbbbbbbb"));
    EXPECT_TRUE(in_zip("docs/readme.txt"));
}

TEST_F(AuditCommands, RemoveFailingHalfWayPutsBackWhatWasDeletedAndLeavesNoBackup) {
    for (const char* id : {"valley", "zipped"}) {
        SCOPED_TRACE(id);
        // Under the lock once, so the zipped map has its working copy.
        ok("audit_map", {{"id", id}});
        // The deletion works in the map folder itself for valley, but in the copy under the app
        // data for zipped, so the put-back files are looked for there.
        const fs::path work = std::string(id) == "zipped" ? work_copy() : map_dir;
        // Read after the audit has made the working copy, so the comparison at the end covers the
        // removal alone.
        const auto zip_before = test::read_bytes(zip);
        std::string failed_text;
        {
            // Only the removal of unused_b.png fails. unused_a.dds stands before it in the
            // request, so there is a finished deletion to put back. The fault ends with this
            // block, before the results are checked.
            test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::Remove, "unused_b.png"),
                                          .error = std::errc::device_or_resource_busy});
            failed_text =
                refused("map_files_remove", {{"id", id}, {"paths", {"maps/unused_a.dds", "maps/unused_b.png"}}});
        }
        EXPECT_NE(failed_text.find("unused_b.png: "), std::string::npos) << failed_text;
        EXPECT_EQ(test::read_bytes(work / "maps/unused_a.dds"), "aaaa");
        EXPECT_EQ(test::read_bytes(work / "maps/unused_b.png"), "bbbbbbbb");
        EXPECT_TRUE(backups(id).empty());
        // The zip must be the same byte for byte; a zip rebuilt with the same entries could
        // already differ.
        EXPECT_EQ(test::read_bytes(zip), zip_before);
    }
}

TEST_F(AuditCommands, RemoveTakesChosenFilesOutOfAZippedMapUnderTheirMapPaths) {
    // maps/map.i3d is a used file, which delete_files would refuse; this command takes whatever
    // files were chosen. The leading ./ is dropped, as the backup's path below shows.
    EXPECT_EQ(ok("map_files_remove", {{"id", "zipped"}, {"paths", {"./maps/map.i3d", "docs/readme.txt"}}}), 2);
    EXPECT_FALSE(in_zip("maps/map.i3d"));
    EXPECT_FALSE(in_zip("docs/readme.txt"));
    const Json history = backups("zipped");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["action"], "Remove 2 files");
    // The backup keeps the order of the request here: sorted, docs/readme.txt would come first.
    EXPECT_EQ(backup_paths(history[0]), (std::vector<std::string>{"maps/map.i3d", "docs/readme.txt"}));
    ok("backup_revert", {{"id", "zipped"}, {"backupId", history[0]["id"]}});
    EXPECT_TRUE(in_zip("maps/map.i3d"));
}

TEST_F(AuditCommands, RemoveRefusesTheDescriptorAndAnythingOutsideBeforeItChangesAnything) {
    // Lies beside the map folder, so ../secret.txt names a file that exists and the refusal cannot
    // come from its absence.
    tmp.write("maps/secret.txt", "s");
    // The descriptor is recognised in spite of the leading slash and the capitals. A folder such
    // as maps is refused with the same text as a path outside the map, while a missing file inside
    // it gets its own message.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/MODDESC.XML", "The map's own modDesc.xml cannot be removed."},
        {"../secret.txt", "Only files of the map can be opened from here."},
        {"maps", "Only files of the map can be opened from here."},
        {"maps/gone.dds", "maps/gone.dds is not there any more."},
    };
    // Each bad path comes after a good one. As docs/readme.txt is still there afterwards, all
    // paths are checked before the first deletion.
    for (const auto& [path, text] : cases)
        EXPECT_EQ(refused("map_files_remove", {{"id", "valley"}, {"paths", {"docs/readme.txt", path}}}), text) << path;
    EXPECT_TRUE(fs::exists(map_dir / "docs/readme.txt"));
    EXPECT_TRUE(backups("valley").empty());
}

TEST_F(AuditCommands, LockFreeCommandsNeverMakeOrRebuildAWorkingCopy) {
    const Json gone_args = {{"id", "zipped"}, {"paths", {"maps/map.xml"}}};
    const Json view_args = {{"id", "zipped"}, {"path", "maps/map.xml"}};
    // No working copy yet: each says so and none is made.
    EXPECT_EQ(refused("map_files_gone", gone_args), stale_working_copy_text);
    EXPECT_EQ(refused("map_file_view", view_args), stale_working_copy_text);
    EXPECT_EQ(refused("map_file_reveal", view_args), stale_working_copy_text);
    // Checked before audit_map runs, since that call is what makes the copy.
    EXPECT_FALSE(fs::exists(work_copy()));

    // Made under the lock, they read it.
    ok("audit_map", {{"id", "zipped"}});
    EXPECT_EQ(ok("map_files_gone", {{"id", "zipped"}, {"paths", {"maps/map.xml", "maps/none.xml"}}}),
              Json::array({"maps/none.xml"}));
    // Entry 1 of kMapFiles is maps/map.xml, the file that view_args asks for.
    EXPECT_EQ(ok("map_file_view", view_args)["size"], kMapFiles[1].second.size());

    // The zip changed behind the copy's back: the copy is left as it is, stale.
    fs::remove(work_copy() / "docs/readme.txt");
    // The new zip holds only modDesc.xml. A copy rebuilt from it would lose maps/map.xml, and one
    // rebuilt from the old zip would have docs/readme.txt again; the last two checks rule out
    // both.
    test::make_zip(zip, {{"modDesc.xml", "<modDesc/>"}});
    test::set_write_time(zip, std::chrono::milliseconds(1'600'000'001'000));  // not the copy's stamp
    EXPECT_EQ(refused("map_files_gone", gone_args), stale_working_copy_text);
    EXPECT_EQ(refused("map_file_view", view_args), stale_working_copy_text);
    EXPECT_TRUE(fs::exists(work_copy() / "maps/map.xml"));
    EXPECT_FALSE(fs::exists(work_copy() / "docs/readme.txt"));
}

// The Linux desktop's file manager, reached through stand-in shell scripts; Windows shows files
// through its own shell.
#ifndef _WIN32
// Stand-ins for the desktop's programs on PATH, so that showing a file starts nothing real: each
// writes its arguments into a file beside it, and then a second file that says the first is whole.
class StandInPath {
public:
    explicit StandInPath(const fs::path& bin) : bin_(bin) {
        // Copied into a string at once, because the pointer from getenv may no longer hold after
        // setenv.
        if (const char* path = std::getenv("PATH")) saved_ = path;
        fs::create_directories(bin);
        for (const char* name : {"gdbus", "xdg-open"}) {
            test::write_bytes(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n: > \"$0.done\"\nexit 0\n");
            // Gives the owner the right to execute; without it the scripts could not be started.
            fs::permissions(bin / name, fs::perms::owner_all);
        }
        ::setenv("PATH", bin.c_str(), 1);
    }
    ~StandInPath() {
        if (saved_) ::setenv("PATH", saved_->c_str(), 1);
    }
    StandInPath(const StandInPath&) = delete;
    StandInPath& operator=(const StandInPath&) = delete;

    // The program may still be running when the command has answered, so this waits for the .done
    // file. Reading .args as soon as it appears could catch it half written.
    std::string args_of(const std::string& name) const {
        const fs::path file = bin_ / (name + ".args");
        EXPECT_TRUE(test::eventually([&] { return fs::exists(bin_ / (name + ".done")); }))
            << name << " was not started";
        return test::read_bytes(file);
    }

private:
    fs::path bin_;
    std::optional<std::string> saved_;
};

TEST_F(AuditCommands, RevealShowsTheFileSelectedInTheFileManager) {
    const StandInPath programs(tmp / "bin");
    tmp.write("maps/secret.txt", "s");
    EXPECT_EQ(refused("map_file_reveal", {{"id", "valley"}, {"path", "../secret.txt"}}),
              "Only files of the map can be shown from here.");
    EXPECT_EQ(refused("map_file_reveal", {{"id", "valley"}, {"path", "maps/gone.dds"}}),
              "maps/gone.dds is not there any more.");
    // Neither refusal may start the file manager.
    EXPECT_FALSE(fs::exists(tmp / "bin/gdbus.args"));

    EXPECT_EQ(call("map_file_reveal", Json({{"id", "valley"}, {"path", "maps/map.xml"}}).dump()).kind,
              Answer::Kind::Ok);
    const std::string args = programs.args_of("gdbus");
    EXPECT_NE(args.find("org.freedesktop.FileManager1.ShowItems"), std::string::npos) << args;
    // The address is built from the canonical path, so it is compared in that form; the temporary
    // folder may itself be reached through a link.
    EXPECT_NE(args.find("file://" + fs::canonical(map_dir / "maps/map.xml").string()), std::string::npos) << args;
}
#endif

}  // namespace
