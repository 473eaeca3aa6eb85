/*
 * Covers the settings and storage commands and the updater's view of the settings, with the data
 * folder moved into a temporary directory. Detection is passed in as a function, so each test
 * decides which paths are found. Reading settings and storage takes no lock, while saving and
 * resetting are handed one. A view carries the settings, the detected paths, the problems and the
 * platform together; the last test fixes its exact JSON.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/settings.hpp"
#include "app/updates/updater.hpp"
#include "app/shell/startup.hpp"
#include "core/base/error.hpp"
#include "core/store/worklock.hpp"
#include "platform/opener.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Points the data folder into a temporary folder for one test; `unresolvable` empties every
// variable the folder is found from (an empty variable counts as unset).
class DataDirEnv {
public:
    explicit DataDirEnv(const fs::path& local) { set("LOCALAPPDATA", local.string()); }
    // Goes through the private default constructor, so that nothing is set before the three
    // variables are emptied.
    static DataDirEnv unresolvable() {
        DataDirEnv env;
        for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) env.set(name, "");
        return env;
    }
    // Must be written out, because the declared destructor suppresses the implicit move. After a
    // move the source's vector is empty, so its destructor puts nothing back and each variable is
    // restored once.
    DataDirEnv(DataDirEnv&&) = default;
    // Put back in the opposite order.
    ~DataDirEnv() {
        while (!set_.empty()) set_.pop_back();
    }

private:
    DataDirEnv() = default;
    void set(const char* name, const std::string& value) {
        // Each ScopedEnv is held by pointer, so the vector can grow without moving or copying an
        // object that restores a variable when it is destroyed.
        set_.push_back(std::make_unique<test::ScopedEnv>(name, value));
    }
    // Emptied from the back by the destructor, since the vector itself does not promise in which
    // order it destroys its elements. If one variable were set twice, only the reverse order would
    // bring back its first value.
    std::vector<std::unique_ptr<test::ScopedEnv>> set_;
};

class SettingsCommandsTest : public ::testing::Test {
protected:
    TempDir tmp;
    DataDirEnv env{tmp / "local"};
    fs::path data = tmp / "local" / "com.vrn.mapmanager";
    fs::path game = tmp / "game";
    DetectedPaths detected;
    // Returns a copy of detected as it is at the time of the call, so a test may change the member
    // after the fixture is built.
    DetectFn detect = [this] { return detected; };

    void SetUp() override {
        // The data folder is what makes this pass as a game install; a folder without it is
        // reported as a problem.
        fs::create_directories(game / "data");
        fs::create_directories(game / "x64");
        detected.game_dirs = {game.string()};
        // This folder is never created, so settings that take it over from detection have exactly
        // one problem.
        detected.mods_dirs = {(tmp / "missing-mods").string()};
    }
};

// With nothing stored, the view fills the settings from the detected paths but leaves them
// unconfirmed. The existing game folder raises no problem, while the missing mods folder does.
TEST_F(SettingsCommandsTest, GetBeforeAnySaveShowsDetectedValuesAndTheirProblems) {
    auto view = commands::settings_view(detect);
    ASSERT_TRUE(view) << view.error().message();
    EXPECT_FALSE(view->settings.confirmed);
    EXPECT_EQ(view->settings.game_dir, game.string());
    EXPECT_EQ(view->settings.mods_dirs, detected.mods_dirs);
    EXPECT_EQ(view->detected.game_dirs, detected.game_dirs);
    ASSERT_EQ(view->problems.size(), 1u);
    EXPECT_EQ(view->problems[0].field, "mods_dirs");
    EXPECT_FALSE(fs::exists(data)) << "reading creates nothing";
}

TEST_F(SettingsCommandsTest, SaveConfirmsClampsAndStores) {
    struct Case {
        std::uint64_t submitted, stored;
    };
    // The timeout is held between 60 and 3600 seconds: 10 and 0 are raised to 60, 5000 is lowered
    // to 3600, and 900 passes unchanged. Out of range values are corrected silently and do not
    // become problems.
    for (const Case c : {Case{10, 60}, Case{5000, 3600}, Case{0, 60}, Case{900, 900}}) {
        Settings s;
        s.game_dir = game.string();
        s.editor_timeout_secs = c.submitted;
        auto view = commands::save_settings_view(WorkLock::take(), s, detect);
        ASSERT_TRUE(view) << view.error().message();
        EXPECT_TRUE(view->problems.empty());
        EXPECT_TRUE(view->settings.confirmed);
        EXPECT_EQ(view->settings.editor_timeout_secs, c.stored);
        EXPECT_EQ(view->detected.game_dirs, detected.game_dirs);

        // Reading again shows that the returned view is what was stored, including the corrected
        // timeout.
        auto read = commands::settings_view(detect);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->settings, view->settings);
    }
    // Once confirmed, empty paths stay empty although something is detected.
    auto read = commands::settings_view(detect);
    ASSERT_TRUE(read);
    // Unlike the first test, the detected mods folder is no longer filled in: a confirmed empty
    // path is the user's choice.
    EXPECT_TRUE(read->settings.mods_dirs.empty());
}

TEST_F(SettingsCommandsTest, SaveWithProblemsWritesNothingAndAnswersTheStoredSettings) {
    Settings good;
    good.game_dir = game.string();
    ASSERT_TRUE(commands::save_settings_view(WorkLock::take(), good, detect));
    const std::string before = vrn::test::read_bytes(data / "settings.json");

    // Carries two faults at once, a folder that is no game install and a cache refresh without an
    // editor. Both must be reported together, in this order.
    Settings bad = good;
    bad.game_dir = (tmp / "not-a-game").string();
    bad.refresh_cache = true;
    auto view = commands::save_settings_view(WorkLock::take(), bad, detect);
    ASSERT_TRUE(view) << "problems are an answer, not an error";
    const std::vector<SettingsProblem> expected = {
        {"game_dir", "This is not a Farming Simulator 25 install folder (it has no data folder)."},
        {"editor_exe", "Set the GIANTS Editor location to refresh map caches automatically."}};
    EXPECT_EQ(view->problems, expected);
    // The view shows what is on disk, not what was submitted: the first save set confirmed, while
    // the rejected game_dir and refresh_cache do not appear.
    Settings stored = good;
    stored.confirmed = true;
    EXPECT_EQ(view->settings, stored);
    EXPECT_EQ(view->detected.game_dirs, detected.game_dirs);
    // Compares bytes, so even rewriting the file with different formatting would fail.
    EXPECT_EQ(vrn::test::read_bytes(data / "settings.json"), before);
}

// The page names the file manager after the platform, so every answer must carry it.
TEST_F(SettingsCommandsTest, EveryAnswerNamesThePlatform) {
    Settings good;
    good.game_dir = game.string();
    Settings bad = good;
    bad.game_dir = (tmp / "not-a-game").string();
    // Covers the three ways a view is produced, since a refused save builds its answer on a
    // different path from a successful one.
    struct Case {
        const char* name;
        std::function<Result<SettingsView>()> call;
    } cases[] = {
        {"read", [&] { return commands::settings_view(detect); }},
        {"saved", [&] { return commands::save_settings_view(WorkLock::take(), good, detect); }},
        {"refused with problems", [&] { return commands::save_settings_view(WorkLock::take(), bad, detect); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = c.call();
        ASSERT_TRUE(view) << view.error().message();
        EXPECT_EQ(Json(*view)["platform"], std::string(platform::platform_name));
    }
}

TEST_F(SettingsCommandsTest, SaveFailureIsTheErrorText) {
    // A plain file stands where the data folder should be, so the folder cannot be created and the
    // save has to fail.
    tmp.write("local/com.vrn.mapmanager", "a file where the data folder belongs");
    auto view = commands::save_settings_view(WorkLock::take(), Settings{}, detect);
    ASSERT_FALSE(view);
    EXPECT_TRUE(view.error().message().starts_with(path_shown(data) + ": ")) << view.error().message();
}

TEST_F(SettingsCommandsTest, StorageCommandsWorkOnTheDataFolder) {
    auto empty = commands::storage_info();
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->size(), 6u);
    // All six parts are listed even when there is no data folder. One sum checks both counts,
    // since neither can be negative.
    for (const auto& part : *empty) EXPECT_EQ(part.files + part.bytes, 0u) << part.id;

    ASSERT_TRUE(commands::save_settings_view(WorkLock::take(), Settings{}, detect));
    // Three bytes in one file under work must appear as one file and 3 bytes in "caches". The save
    // just before accounts for the single file in the last part, "settings".
    tmp.write("local/com.vrn.mapmanager/work/m/a.txt", "abc");
    auto info = commands::storage_info();
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[0], (StoragePart{"caches", 1, 3}));
    EXPECT_EQ((*info)[5].files, 1u);

    // Only the named part is cleared. The answer is a new listing, so "caches" still shows its
    // file while "settings" is down to zero.
    auto reset = commands::storage_reset(WorkLock::take(), {"settings"});
    ASSERT_TRUE(reset);
    EXPECT_EQ((*reset)[0], (StoragePart{"caches", 1, 3}));
    EXPECT_EQ((*reset)[5], (StoragePart{"settings", 0, 0}));
    // The settings are back to unconfirmed and detected.
    auto read = commands::settings_view(detect);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->settings.confirmed);
    EXPECT_EQ(read->settings.game_dir, game.string());
}

// The Settings page names the running version from the updater's state, before any check.
TEST_F(SettingsCommandsTest, UpdateStateNamesTheRunningVersionAndTheAutomaticCheckSetting) {
    ASSERT_FALSE(app_version.empty());
    // Compared as text to fix the key order and the nulls before any check has run. "auto" is true
    // although no settings have been saved, so that is the default.
    EXPECT_EQ(app_updater().snapshot().dump(),
              R"({"status":"idle","current":")" + std::string(app_version) +
                  R"(","latest":null,"newer":false,"checked_at":null,"error":null,"error_kind":null,"progress":null,)"
                  R"("can_install":true,"auto":true})");
    Settings off;
    off.update_check = false;
    ASSERT_TRUE(commands::save_settings_view(WorkLock::take(), off, detect));
    // The updater is not told of the save, yet its next snapshot shows the new setting.
    EXPECT_FALSE(app_updater().snapshot()["auto"].get<bool>());
}

// Windows names the folder itself where the variable is missing.
#ifndef _WIN32
TEST(SettingsCommandsEnvTest, UnresolvableDataFolderFailsEveryCommandAndFreesTheLock) {
    auto env = DataDirEnv::unresolvable();
    const DetectFn detect = [] { return DetectedPaths{}; };
    // The expected text is taken from app_data_dir() under the same environment, so the test
    // demands that every command passes that error on unchanged, whatever its wording.
    const auto expected = app_data_dir();
    ASSERT_FALSE(expected);
    const std::string text = expected.error().message();

    auto get = commands::settings_view(detect);
    auto save = commands::save_settings_view(WorkLock::take(), Settings{}, detect);
    auto info = commands::storage_info();
    auto reset = commands::storage_reset(WorkLock::take(), {"caches"});
    ASSERT_FALSE(get);
    ASSERT_FALSE(save);
    ASSERT_FALSE(info);
    ASSERT_FALSE(reset);
    for (const CoreError* e : {&get.error(), &save.error(), &info.error(), &reset.error()})
        EXPECT_EQ(e->message(), text);
    // When the settings cannot be reached, the automatic check counts as switched on.
    EXPECT_TRUE(app_updater().snapshot()["auto"].get<bool>());
    // The failed bodies released the work lock.
    ASSERT_TRUE(work_lock_mutex().try_lock());
    // Released again so that later tests in the same process can take the lock.
    work_lock_mutex().unlock();
}
#endif

TEST(SettingsJsonTest, AnswersAreCompactWithKeysInFieldOrder) {
    SettingsView view;
    // The value is C:\FS25 with one backslash. JSON escapes it, so the raw string expected below
    // has two.
    view.settings.game_dir = "C:\\FS25";
    view.settings.mods_dirs = {"m"};
    view.detected.editor_exes = {"e.exe"};
    view.problems = {{"mods_dirs", "Folder not found: m"}};
    view.platform = "linux";
    // Each problem is written as an array of two, the field and the text, while a storage part is
    // an object with named keys. The expected text also fixes the defaults, such as the timeout of
    // 600.
    EXPECT_EQ(Json(view).dump(),
              R"({"settings":{"game_dir":"C:\\FS25","profile_dir":"","mods_dirs":["m"],"editor_exe":"",)"
              R"("testrunner_exe":"","refresh_cache":false,"editor_timeout_secs":600,"update_check":true,)"
              R"("confirmed":false},"detected":{"game_dirs":[],"profile_dirs":[],"mods_dirs":[],)"
              R"("editor_exes":["e.exe"],"testrunner_exes":[]},"problems":[["mods_dirs","Folder not found: m"]],)"
              R"("platform":"linux"})");
    EXPECT_EQ(Json(std::vector<StoragePart>{{"caches", 2, 10}}).dump(), R"([{"id":"caches","files":2,"bytes":10}])");
    // An empty view still writes its problems as [] and its platform as an empty text; neither key
    // is left out.
    EXPECT_TRUE(Json(SettingsView{}).dump().ends_with(R"(,"problems":[],"platform":""})"));
}

}  // namespace
