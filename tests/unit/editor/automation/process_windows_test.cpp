// One GIANTS Editor process on Windows, against the Windows stand-in editor: its windows are found
// and hidden, its question box is read, its Save and Recent Files menu entries are posted. Wine
// cannot read another process's menu (the item count comes back -1), so the cases that need the
// menu run on Windows only and are skipped under Wine; the menu search itself is checked within one
// process (tests/unit/platform/windows_windows_test.cpp).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <thread>

#include "core/base/progress.hpp"
#include "core/editor/editorlink.hpp"
#include "core/editor/automation/process.hpp"
#include "core/editor/automation/windows.hpp"
#include "platform/process.hpp"
#include "support/app/editormenu.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each case works in its own temporary folder, which stands in for the settings folder, the marker
// folder and the map. `dir` has to stay the first member: the markers, scenes and environment
// values below are built from it, and members are destroyed in reverse order, so the folder
// outlives them all.
class WindowsEditorProcessTest : public ::testing::Test {
protected:
    test::TempDir dir;
    EditorMarkers markers = editor_marker_paths(dir / "data/editor");
    fs::path scene = dir.write("map/map.i3d", "<i3D name=\"map\"/>\n");
    fs::path second = dir.write("map/other.i3d", "<i3D name=\"other\"/>\n");
    test::ScopedEnv local{"LOCALAPPDATA", path_display(dir / "local")};
    test::ScopedEnv control{"VRN_FAKE_EDITOR_CONTROL", path_display(dir / "control.txt")};
    EditorProcessContext context;

    // Puts down what a run expects to find: the helper script in the settings folder of version
    // 10.0.3, a job marker and the control file. The version in the folder name and `version_text`
    // are the same, and the script is written for the same markers as the context, so change them
    // together.
    void SetUp() override {
        dir.write("local/GIANTS Editor 10.0.3/scripts/zzVrnMapManagerCacheRefresh.lua", editor_script_text(markers));
        dir.write("data/editor/ge_job.txt", "1");
        dir.write("control.txt", "load-ms 50\n");
        context.version_text = "10.0.3";
        context.markers = markers;
        context.timeout = 5s;
        context.exe = VRN_FAKE_EDITOR;
        context.display_name = [](const fs::path& p) { return path_display(p.filename()); };
        // Filled in by position, so a duration added or moved in the timings type shifts the
        // meaning of those after it. The values are kept well under the five second time-out.
        context.timings = {10ms, 20ms, 500ms, 100ms, 20ms, 20ms, 300ms, 20ms, 300ms, 800ms};
        // Opens the job whose live text `log()` reads back; without it the log cases would have
        // nothing to search.
        job_start("Refresh caches");
    }
    // The job and its cancel flag are shared by the whole program rather than owned by the
    // fixture, so they are put back here; otherwise a cancelled or open job would reach the next
    // case.
    void TearDown() override {
        job_close();
        job_cancel_flag = false;
    }
    void behave(std::string_view lines) { dir.write("control.txt", lines); }
    // Sizes `outcomes` to the jobs first, one slot per scene, because the results are handed back
    // through that list. The returned count includes scenes that failed: the hung editor below
    // still gives 1.
    std::size_t run(std::vector<EditorJob> jobs, std::vector<EditorJobOutcome>& outcomes,
                    std::optional<fs::path> config = std::nullopt) {
        outcomes.assign(jobs.size(), {});
        return run_editor_process(context, jobs, 0, config, outcomes);
    }
    std::string log() const { return job_live_text().value_or(""); }
};

// `std::get` throws when the outcome holds something else, so `failed()` is asked first. The fixed
// text for the other states makes a wrong outcome readable in the comparison.
std::string failure_of(const EditorJobOutcome& outcome) {
    return outcome.failed() ? std::get<CoreError>(outcome.state).message() : "(not failed)";
}

TEST_F(WindowsEditorProcessTest, BothScenesAreSavedThroughTheMenuTheSecondOpenedFromRecentFiles) {
    if (!test::editor_menu_reachable(VRN_FAKE_EDITOR))
        GTEST_SKIP() << "another process's menu cannot be read here (Wine)";
    // Both scenes are listed, separated by a semicolon, because the second one is opened from this
    // list and not on the command line of a new process.
    const fs::path config =
        dir.write("data/editor/ge_editor.xml",
                  "<editor><file_recent files=\"" + path_display(scene) + ";" + path_display(second) + "\"/></editor>");
    context.total = 2;
    std::vector<EditorJobOutcome> outcomes;
    EXPECT_EQ(run({{scene, {scene}}, {second, {second}}}, outcomes, config), 2u);
    EXPECT_TRUE(outcomes[0].done()) << failure_of(outcomes[0]);
    EXPECT_TRUE(outcomes[1].done()) << failure_of(outcomes[1]);
    // The files themselves are read, not just the outcomes. The number differs, 1 in the first
    // scene and 2 in the second, so a swapped save would not pass.
    EXPECT_NE(test::read_bytes(scene).find("saved by the editor 1"), std::string::npos);
    EXPECT_NE(test::read_bytes(second).find("saved by the editor 2"), std::string::npos);
    EXPECT_NE(log().find("Opening it (File > Recent Files)…"), std::string::npos) << log();
}

TEST_F(WindowsEditorProcessTest, AQuestionBoxIsAnnouncedWithItsMessageAndNamedInTheTimeOut) {
    behave("question Save changes to map.i3d?\n");
    context.timeout = 10s;  // a program takes seconds to start under Wine
    std::vector<EditorJobOutcome> outcomes;
    run({{scene, {scene}}}, outcomes);
    EXPECT_EQ(failure_of(outcomes[0]),
              "GIANTS Editor did not finish loading map.i3d within 10 seconds. It was waiting on a question: \"Save "
              "changes to map.i3d?\". The editor was closed and the files were restored.");
    const std::string asks =
        "GIANTS Editor asks \"Save changes to map.i3d?\". Answer it in the window in the middle of the screen.";
    const std::string text = log();
    // This has to stop the case on failure: the next search starts at the found position plus one,
    // and `npos + 1` wraps round to 0.
    ASSERT_NE(text.find(asks), std::string::npos) << text;
    // Starts one character after the first hit, so a question announced once gives `npos` and a
    // repeated announcement is caught.
    EXPECT_EQ(text.find(asks, text.find(asks) + 1), std::string::npos) << text;
}

// A scene in a folder named outside ASCII reaches the editor whole.
TEST_F(WindowsEditorProcessTest, ASceneInAFolderNamedOutsideAsciiIsLoaded) {
    const fs::path named = dir.write("Gyűrűs Hőfe/map.i3d", "<i3D name=\"map\"/>\n");
    context.timeout = 10s;  // a program takes seconds to start under Wine
    std::vector<EditorJobOutcome> outcomes;
    // The outcome is left unchecked because saving needs the menu; the log alone shows that
    // loading finished.
    run({{named, {named}}}, outcomes);
    EXPECT_NE(log().find("Loaded after "), std::string::npos) << log();
    EXPECT_EQ(log().find("GIANTS Editor closed before the i3d finished loading."), std::string::npos) << log();
}

TEST_F(WindowsEditorProcessTest, AHungEditorIsEndedAtTheTimeLimitAndItsSceneLeftAsItWas) {
    behave("hang\nignore-close\n");
    context.timeout = 2s;
    std::vector<EditorJobOutcome> outcomes;
    EXPECT_EQ(run({{scene, {scene}}}, outcomes), 1u);
    EXPECT_EQ(failure_of(outcomes[0]),
              "GIANTS Editor did not finish loading map.i3d within 2 seconds. The editor was "
              "closed and the files were restored.");
    // Compared with the whole text written by the fixture, so even a partly changed scene would
    // show.
    EXPECT_EQ(test::read_bytes(scene), "<i3D name=\"map\"/>\n");
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
