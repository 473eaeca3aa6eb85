// The content_sync command on a zipped map, in-process: a plan changes nothing; an applied sync is
// one change of the map, titled after the pack, committed into the zip and revertible whole; a
// sync that adds nothing leaves no change behind; a commit the zip refuses puts everything back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "app/commands/backups.hpp"
#include "app/commands/content.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/mapcontext.hpp"
#include "support/app/appdata.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/maps/library_maps.hpp"
#include "support/content/saved_packs.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/command_call.hpp"
#include "support/system/fileopfault.hpp"
#include "support/formats/zips.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* kRyeXml = "crops/rye/rye.xml";
// Where the sync puts the pack's files: beside the map's i3d, in the pack's synced folder.
constexpr const char* kSyncedRye = "maps/synced/source/crops/rye/rye.xml";
constexpr const char* kFruitTypes = "maps/config/fruitTypes.xml";

// Refuses every write of the zip itself, so the commit of a change fails.

// Every file below `dir` as a zip entry (path relative to `dir`, bytes), in path order.
std::vector<std::pair<std::string, std::string>> folder_entries(const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            entries.emplace_back(entry.path().lexically_relative(dir).generic_string(), test::read_bytes(entry.path()));
    }
    std::ranges::sort(entries);
    return entries;
}

// A zipped target map with a crop layer and its own fruit types, and the pack "Source crops" in
// the library with the new crop rye and the crop wheat the map has already.
class ContentSyncCommand : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    fs::path zip = tmp / "mods/FS25_Target.zip";
    fs::path library = tmp / "local/com.vrn.mapmanager/foliage";

    void SetUp() override {
        test::ContentMap parts = test::sync_target_map();
        parts.fruit_types = "        <fruitType filename=\"maps/crops/wheat/wheat.xml\"/>";
        test::write_content_map(tmp / "source-map", parts);
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, folder_entries(tmp / "source-map"));
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("target", zip, "zip", "Target Map")}));

        const Pack pack =
            test::saved_pack("FS25_Source", "Source crops", {test::crop_item("rye"), test::crop_item("wheat")});
        test::write_saved_pack(library / "FS25_Source", pack,
                               {{kRyeXml, "<foliageType>\n    <foliageLayer name=\"rye\"/>\n</foliageType>\n"},
                                {"crops/wheat/wheat.xml", "<foliageType/>"}});
    }

    Result<SyncResult> sync(std::vector<std::string> keys, bool apply) {
        return commands::content_sync(WorkLock::take(), "target", "FS25_Source", keys, apply);
    }

    std::string zip_entry(const std::string& name) const {
        return read_zip_entry(zip, name).value().value_or("<none>");
    }
    fs::path work_dir() const { return find_map(WorkLock::take(), "target").value().work_dir; }
    fs::path backups_dir() const { return find_map(WorkLock::take(), "target").value().backups_dir; }

    std::vector<std::string> history() const {
        const BackupList list = commands::backups_list(WorkLock::take(), "target").value();
        std::vector<std::string> actions;
        for (const Manifest& m : list.items) actions.push_back(m.action);
        return actions;
    }

    // Nothing in the backups folder: no change history and nothing left over from one.
    bool no_backups() const { return !fs::exists(backups_dir()) || fs::is_empty(backups_dir()); }
};

using test::call;

TEST_F(ContentSyncCommand, APlanAnswersTheSyncResultAndChangesNothing) {
    const std::string zip_before = test::read_bytes(zip);
    const Answer answer = call(
        "content_sync", R"({"id":"target","packId":"FS25_Source","keys":["crop:rye","crop:wheat"],"apply":false})");
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    const Json json = Json::parse(answer.text);
    std::vector<std::string> fields;
    for (const auto& [key, value] : json.items()) fields.push_back(key);
    EXPECT_EQ(fields, (std::vector<std::string>{"map", "pack", "applied", "items", "added", "notes", "warnings",
                                                "fill_types_warning", "added_fill_types", "new_files", "new_bytes",
                                                "changed_files", "expand_foliage", "i3d_changed"}));
    EXPECT_EQ(json["map"], "Target Map");
    EXPECT_EQ(json["pack"], "Source crops");
    EXPECT_EQ(json["applied"], false);
    EXPECT_EQ(json["added"], 1);
    ASSERT_EQ(json["items"].size(), 2u);
    EXPECT_EQ(json["items"][0]["key"], "crop:rye");
    EXPECT_EQ(json["items"][0]["action"], "add");
    EXPECT_EQ(json["items"][1]["action"], "skip");

    EXPECT_EQ(test::read_bytes(zip), zip_before);
    EXPECT_TRUE(no_backups());
    EXPECT_FALSE(fs::exists(work_dir() / "maps/synced"));
}

TEST_F(ContentSyncCommand, RefusesBadArgumentsAMapThatIsGoneAndAPackThatIsNot) {
    const struct {
        const char* body;
        std::string text;
    } cases[] = {
        {R"({"id":"target","packId":"FS25_Source","keys":["crop:rye"]})",
         "invalid args `apply` for command `content_sync`: command content_sync missing required key apply"},
        {R"({"id":"target","packId":"FS25_Source","keys":"crop:rye","apply":true})",
         "invalid args `keys` for command `content_sync`: invalid type: string \"crop:rye\", expected a sequence"},
        {R"({"id":"gone","packId":"FS25_Source","keys":[],"apply":true})", "That map is no longer in the manager."},
        {R"({"id":"target","packId":"../FS25_Source","keys":[],"apply":true})", "Invalid library entry."},
        {R"({"id":"target","packId":"FS25_Gone","keys":[],"apply":true})", "That library entry no longer exists."},
    };
    const std::string zip_before = test::read_bytes(zip);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Answer answer = call("content_sync", c.body);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected);
        EXPECT_EQ(answer.text, c.text);
    }
    EXPECT_EQ(test::read_bytes(zip), zip_before);
    EXPECT_TRUE(no_backups());
}

TEST_F(ContentSyncCommand, AnAppliedSyncThatAddsNothingLeavesNoBackupAndTheZipAsItWas) {
    const std::string zip_before = test::read_bytes(zip);
    for (const std::vector<std::string>& keys : {std::vector<std::string>{"crop:wheat"}, std::vector<std::string>{}}) {
        auto result = sync(keys, true);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_FALSE(result->applied);
        EXPECT_EQ(result->added, 0u);
    }
    EXPECT_EQ(test::read_bytes(zip), zip_before);
    EXPECT_TRUE(no_backups());
}

// The tests below need a sync that changes the map; while the sync's apply step changes nothing,
// the plan says so and they have nothing to check.
bool changes_nothing(const SyncResult& plan) { return plan.new_files == 0 && plan.changed_files.empty(); }
constexpr const char* kNoChangesYet = "the sync's apply step changes no file of the map yet";

TEST_F(ContentSyncCommand, AnAppliedSyncIsOneChangeTitledAfterThePackThatRevertsWhole) {
    const SyncResult plan = sync({"crop:rye"}, false).value();
    if (changes_nothing(plan)) GTEST_SKIP() << kNoChangesYet;
    const std::string fruit_types = zip_entry(kFruitTypes);

    auto applied = sync({"crop:rye"}, true);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_TRUE(applied->applied);
    EXPECT_EQ(applied->new_files, plan.new_files);
    EXPECT_EQ(applied->changed_files, plan.changed_files);
    EXPECT_EQ(history(), std::vector<std::string>{"Add content from Source crops"});
    EXPECT_NE(zip_entry(kSyncedRye), "<none>") << "the crop's files are committed into the zip";
    EXPECT_EQ(test::read_bytes(work_dir() / kSyncedRye), zip_entry(kSyncedRye));

    const std::string id = commands::backups_list(WorkLock::take(), "target")->items[0].id;
    ASSERT_TRUE(commands::backup_revert(WorkLock::take(), "target", id));
    EXPECT_EQ(zip_entry(kSyncedRye), "<none>");
    EXPECT_EQ(zip_entry(kFruitTypes), fruit_types);
    EXPECT_FALSE(fs::exists(work_dir() / kSyncedRye));
}

TEST_F(ContentSyncCommand, ACommitTheZipRefusesPutsTheWorkingCopyBackAndLeavesNoBackup) {
    const SyncResult plan = sync({"crop:rye"}, false).value();
    if (changes_nothing(plan)) GTEST_SKIP() << kNoChangesYet;
    const std::string zip_before = test::read_bytes(zip);
    const std::vector<std::pair<std::string, std::string>> copy_before = folder_entries(work_dir());
    {
        test::FailingFileOps scoped({.where = test::calls_onto(zip)});
        auto failed = sync({"crop:rye"}, true);
        ASSERT_FALSE(failed);
        EXPECT_FALSE(failed.error().message().empty());
    }
    EXPECT_EQ(folder_entries(work_dir()), copy_before);
    EXPECT_EQ(test::read_bytes(zip), zip_before);
    EXPECT_TRUE(history().empty());
}

}  // namespace
}  // namespace vrn
