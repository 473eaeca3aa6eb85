#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/commands/editor.hpp"
#include "app/commands/jobs.hpp"
#include "core/base/datadir.hpp"
#include "core/base/progress.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/backup.hpp"
#include "core/store/settings.hpp"
#include "support/app/appdata.hpp"
#include "support/app/editormenu.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/eventually.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LocalAppData;
using test::read_bytes;
using test::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Doubles as the expected content after a failed run, so the restored scene is compared with it
// byte for byte. It names the density map as .png, while the fixture writes a .gdm file with the
// same stem.
constexpr std::string_view scene_text = R"(<i3D name="map">
  <Files>
    <File fileId="1" filename="data/densityMap_fruits.png"/>
  </Files>
  <Scene/>
</i3D>
)";

// The stand-in editor's behaviour for the next start.
class ControlFile {
public:
    // The variable is set from path_, not from the parameter, which has already been moved from.
    // That needs path_ to be declared before env_. The default lines are written at once, so tests
    // that never call behave() still have a control file.
    explicit ControlFile(fs::path path) : path_(std::move(path)), env_("VRN_FAKE_EDITOR_CONTROL", path_.string()) {
        test::write_bytes(path_, "load-ms 50\n");
    }
    // Replaces the whole file, so nothing of an earlier behaviour carries over to the next start.
    void behave(std::string_view lines) const { test::write_bytes(path_, lines); }

private:
    fs::path path_;
    test::ScopedEnv env_;
};

// A map folder in the library whose i3d names a density map, GIANTS Editor's settings folder in
// How long the stand-in may take to load and save the scene: a program takes seconds to start
// under Wine.
#ifdef _WIN32
constexpr std::chrono::seconds kSceneTime{10};
#else
// The "hang" and "question" cases wait this limit out in full, so raising it lengthens the test by
// twice the amount.
constexpr std::chrono::seconds kSceneTime{2};
#endif
// Built from the limit so that the expected messages follow the platform: "within 2 seconds" here,
// "within 10 seconds" on Windows.
const std::string kSceneTimeText = "within " + std::to_string(kSceneTime.count()) + " seconds";

// LOCALAPPDATA, and the stand-in editor set in Settings.
class RefreshCachesCommandTest : public ::testing::Test {
protected:
    // The data folder is looked up first because the library and the settings are both saved into
    // it. The scene is written after make_lib_folder(), which makes scene_text the content every
    // test starts from.
    void SetUp() override {
        data_ = app_data_dir().value();
        test::make_lib_folder(map_, "Cache Map");
        test::write_bytes(map_ / "maps/map.i3d", scene_text);
        test::write_bytes(map_ / "maps/map.i3d.shapes", "shapes\n");
        test::write_bytes(map_ / "maps/data/densityMap_fruits.gdm", "gdm");
        test::write_bytes(tmp_ / "local/GIANTS Editor 10.0.3/editor.xml", "<editor><file_recent files=\"\"/></editor>");
        ASSERT_TRUE(test::save_lib_maps(data_, {test::lib_entry("cachemap", map_, "folder")}));
        use_editor(VRN_FAKE_EDITOR);
    }

    // Can be called again inside a test to replace the editor chosen in SetUp().
    void use_editor(const fs::path& exe) {
        Settings settings;
        settings.confirmed = true;
        settings.editor_exe = exe.string();
        ASSERT_TRUE(save_settings(settings, data_).has_value());
    }

    // The command at a test's pace: a few seconds for loading and saving the scene.
    Result<EditorRunReport> refresh(const std::string& id = "cachemap") {
        // The scene limit is passed separately from the driver's own timings. Tests that never get
        // as far as an editor call refresh_caches() instead, which takes neither.
        EditorDriver driver;
        driver.timings = {10ms, 20ms, 500ms, 100ms, 20ms, 20ms, 300ms, 20ms, 300ms, 800ms};
        return commands::refresh_caches_driven(WorkLock::take(), id, driver, kSceneTime);
    }

    std::vector<JobLogEntry> logs(const std::string& id = "cachemap") { return list_job_logs(job_logs_dir(data_, id)); }
    // Gives an empty string when there is no live text, so the matchers can be used on it
    // directly.
    static std::string live() { return job_live_text().value_or(""); }

    // Declared first because the members below build their paths from it, and so destroyed last,
    // after the environment settings that point into it.
    TempDir tmp_;
    LocalAppData env_{tmp_ / "local"};
    ControlFile control_{tmp_ / "control.txt"};
    fs::path data_;
    fs::path map_ = tmp_ / "maps" / "CacheMap";
};

TEST_F(RefreshCachesCommandTest, AnUnknownMapStartsNoJob) {
    // Leaves a finished job's text in the live log. If the refresh opened a job before looking up
    // the map, that text would be replaced and the last check would fail.
    job_start("Earlier job");
    job_close();
    auto report = commands::refresh_caches(WorkLock::take(), "nope");
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().message(), "That map is no longer in the manager.");
    EXPECT_THAT(live(), HasSubstr("Earlier job"));
}

TEST_F(RefreshCachesCommandTest, WithoutAnEditorTheJobFailsAndItsLogIsKept) {
    // The map is known this time, so the job has already started when the editor turns out to be
    // missing. The failure therefore has to appear in the live log and in one kept log, unlike
    // with an unknown map.
    use_editor(tmp_ / "no" / "editor.exe");
    auto report = commands::refresh_caches(WorkLock::take(), "cachemap");
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().message(), "Set the GIANTS Editor location in Settings first.");
    EXPECT_THAT(live(), HasSubstr("] Refreshing the map caches in GIANTS Editor\n"));
    EXPECT_THAT(live(), HasSubstr("] It did not work: Set the GIANTS Editor location in Settings first.\n"));
    EXPECT_THAT(live(), EndsWith("Every file it changed was put back as it was.\n"));
    const auto kept = logs();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept[0].ok);
    EXPECT_EQ(kept[0].title, "Refreshing the map caches in GIANTS Editor");
    EXPECT_TRUE(list_backups(data_ / "backups" / "cachemap").empty());
}

TEST_F(RefreshCachesCommandTest, TheEditorsNewOutputIsKeptWithOnlyTheChangedFilesBackedUp) {
    if (!test::editor_menu_reachable(VRN_FAKE_EDITOR))
        GTEST_SKIP() << "another process's menu cannot be read here (Wine)";
    auto report = refresh();
    ASSERT_TRUE(report.has_value()) << report.error().message() << "\n" << live();
    // The density map is absent from the list because the editor did not alter it.
    EXPECT_EQ(report->changed, (std::vector<std::string>{"maps/map.i3d", "maps/map.i3d.shapes"}));
    EXPECT_THAT(report->notes, ::testing::ElementsAre("Scene load confirmed by the editor script.",
                                                      "Save confirmed by the editor script.",
                                                      "Closed by the editor script (editorExit)."));
    EXPECT_THAT(read_bytes(map_ / "maps/map.i3d"), HasSubstr("saved by the editor 1"));
    EXPECT_THAT(read_bytes(map_ / "maps/map.i3d.shapes"), HasSubstr("shapes saved 1"));

    EXPECT_THAT(live(), HasSubstr("Comparing the files with their backup\u2026\n"));
    EXPECT_THAT(live(), EndsWith("] Finished.\n"));
    ASSERT_EQ(logs().size(), 1u);
    EXPECT_TRUE(logs()[0].ok);
    // The change can be undone from the history; the untouched density map took no copy.
    const auto backups = list_backups(data_ / "backups" / "cachemap");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].action, "Refresh map caches in GIANTS Editor");
    ASSERT_EQ(backups[0].files.size(), 2u);
    EXPECT_EQ(backups[0].files[0].path, "maps/map.i3d");
    EXPECT_EQ(backups[0].files[1].path, "maps/map.i3d.shapes");
    // Nothing of the editor link stays behind.
    EXPECT_FALSE(fs::exists(tmp_ / "local/GIANTS Editor 10.0.3/scripts/zzVrnMapManagerCacheRefresh.lua"));
}

// Every way the editor can fail leaves the map's files as they were, and the log says so.
TEST_F(RefreshCachesCommandTest, AFailedEditorRunPutsEveryFileBack) {
    // The flags steer the loop: stop starts a thread that cancels the job, and saves marks a case
    // that needs the editor's menu to be readable.
    struct Case {
        std::string_view name;
        std::string_view behaviour;
        bool stop;
        std::string error;
        std::string log_line;
        bool saves = false;  // gets as far as the editor's Save
    };
    // Each case ends the run by a different route: the time limit, the editor's exit, a question
    // that blocks loading, and a cancel. The stop case loads for 1500 ms, long enough to be caught
    // while loading yet below the shortest scene limit of 2000 ms, so the cancel ends it and not
    // the limit.
    const Case cases[] = {
        {"hang", "hang\n", false,
         "GIANTS Editor did not finish loading maps/map.i3d " + kSceneTimeText +
             ". The editor was closed and the files were restored.",
         "It did not work: GIANTS Editor did not finish loading"},
        {"crash while saving", "load-ms 50\ncrash-on-save\n", false,
         "GIANTS Editor closed before the save was confirmed. The files were restored.",
         "GIANTS Editor closed before the save was confirmed.\n", true},
        {"question", "question Save the changes to the terrain?\n", false,
         "GIANTS Editor did not finish loading maps/map.i3d " + kSceneTimeText +
             ". It was waiting on a question: \"Save the changes to the terrain?\". The editor was closed and the "
             "files were restored.",
         "GIANTS Editor asks \"Save the changes to the terrain?\". Answer it in the window in the middle of the "
         "screen.\n"},
        {"stop", "load-ms 1500\n", true, "Stopped. The editor was closed and the files were restored.",
         "] Stopped: Stopped. The editor was closed and the files were restored.\n"},
    };
    for (const Case& c : cases) {
        // Save is posted from the editor's menu, which another process cannot read under Wine.
        if (c.saves && !test::editor_menu_reachable(VRN_FAKE_EDITOR)) continue;
        SCOPED_TRACE(c.name);
        control_.behave(c.behaviour);
        std::thread stopper;
        if (c.stop)
            // Pressed once this run's editor is being started (the log still shows the case before
            // until the job starts): the next poll of its watch sees it.
            stopper = std::thread([earlier = live()] {
                (void)test::eventually([&] {
                    // One copy of the log serves both conditions, so they judge the same moment
                    // even while the job goes on writing.
                    const std::string now = live();
                    return now != earlier && now.contains("Starting GIANTS Editor");
                });
                // Runs even when the wait gave up, so the thread ends either way and can be
                // joined.
                commands::job_cancel();
            });
        auto report = refresh();
        // Has to come before the assertions: a failed ASSERT returns from the test, and destroying
        // a std::thread that is still joinable terminates the program.
        if (stopper.joinable()) stopper.join();
        ASSERT_FALSE(report.has_value());
        EXPECT_EQ(report.error().message(), c.error);
        EXPECT_THAT(live(), HasSubstr(c.log_line));
        EXPECT_THAT(live(), EndsWith("] Every file it changed was put back as it was.\n"));
        // The fixture is not set up again between cases, so the files restored here are also the
        // starting point of the next case.
        EXPECT_EQ(read_bytes(map_ / "maps/map.i3d"), scene_text);
        EXPECT_EQ(read_bytes(map_ / "maps/map.i3d.shapes"), "shapes\n");
        EXPECT_TRUE(list_backups(data_ / "backups" / "cachemap").empty());
        ASSERT_FALSE(logs().empty());
        EXPECT_FALSE(logs()[0].ok);
    }
}

TEST_F(RefreshCachesCommandTest, AZippedMapGetsTheNewFilesInItsZip) {
    if (!test::editor_menu_reachable(VRN_FAKE_EDITOR))
        GTEST_SKIP() << "another process's menu cannot be read here (Wine)";
    const fs::path zip = tmp_ / "maps" / "ZipMap.zip";
    test::make_lib_zip(zip, "Zip Map");
    ASSERT_TRUE(test::save_lib_maps(data_, {test::lib_entry("zipmap", zip, "zip")}));
    auto report = refresh("zipmap");
    ASSERT_TRUE(report.has_value()) << report.error().message() << "\n" << live();
    EXPECT_EQ(report->changed, (std::vector<std::string>{"maps/map.i3d"}));
    const auto entry = read_zip_entry(zip, "maps/map.i3d");
    // The outer value says that the zip could be read, the inner one that it holds the entry. Both
    // are needed before the double dereference below.
    ASSERT_TRUE(entry.has_value() && entry->has_value());
    EXPECT_THAT(**entry, HasSubstr("saved by the editor 1"));
}

}  // namespace
}  // namespace vrn
