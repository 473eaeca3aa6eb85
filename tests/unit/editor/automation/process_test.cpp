#include "core/editor/automation/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/base/progress.hpp"
#include "support/app/fakewine.hpp"
#include "support/formats/pe_image.hpp"
#include "support/system/eventually.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

using test::ScopedEnv;

// The windowless stand-in's protocol (save requests and questions through files): how the editor is
// driven where other programs' windows cannot be reached. Windows drives the stand-in's windows
// instead (editorprocess_windows_test.cpp).
#ifndef _WIN32

// A run in progress against the stand-in editor: the user script installed in an editor settings
// folder, the job link file written, a map with a scene and its shapes file, a live job log, and
// waits short enough for a test.
class EditorProcessTest : public ::testing::Test {
protected:
    // Must stay the first member: the initialisers below write into it or build paths from it, in
    // declaration order.
    TempDir dir;
    EditorMarkers markers = editor_marker_paths(dir / "data/editor");
    fs::path scene = dir.write("map/map.i3d", "<i3D name=\"map\"/>\n");
    fs::path shapes = dir.write("map/map.i3d.shapes", "shapes\n");
    ScopedEnv local{"LOCALAPPDATA", (dir / "local").string()};
    ScopedEnv control{"VRN_FAKE_EDITOR_CONTROL", (dir / "control.txt").string()};
    ScopedEnv started_log{"VRN_FAKE_EDITOR_LOG", (dir / "starts.txt").string()};
    EditorProcessContext context;

    void SetUp() override {
        // The script text is made from the same markers the context gets, so both sides read and
        // write the same files.
        dir.write("local/GIANTS Editor 10.0.3/scripts/zzVrnMapManagerCacheRefresh.lua", editor_script_text(markers));
        dir.write("data/editor/ge_job.txt", "1");
        dir.write("control.txt", "load-ms 50\n");
        context.version_text = "10.0.3";
        context.markers = markers;
        context.timeout = 2s;
        context.exe = VRN_FAKE_EDITOR;
        context.display_name = [](const fs::path& p) { return p.filename().string(); };
        // Filled by position, so a field added or moved in the struct shifts these values. Tests
        // that depend on one particular wait set it by name.
        context.timings = {10ms, 20ms, 500ms, 100ms, 20ms, 20ms, 300ms, 20ms, 300ms, 800ms};
        job_start("Refresh caches");
    }
    void TearDown() override {
        job_close();
        // The flag is shared by the whole process. Left raised by the stop test, it would end the
        // next test's run as well.
        job_cancel_flag = false;
    }

    // Replaces the whole control file, so lines from SetUp or an earlier call no longer apply and
    // must be repeated if still wanted.
    void behave(std::string_view lines) { dir.write("control.txt", lines); }

    // Returns how many jobs were handled. The outcomes are reset to pending first, so a vector can
    // be used again for a second run without keeping old results.
    std::size_t run(std::vector<EditorJob> jobs, std::vector<EditorJobOutcome>& outcomes,
                    std::optional<fs::path> config = std::nullopt) {
        outcomes.assign(jobs.size(), {});
        return run_editor_process(context, jobs, 0, config, outcomes);
    }
    std::string log() const { return job_live_text().value_or(""); }
    std::string scene_text() const { return test::read_bytes(scene); }
};

// Asking the variant for a type it does not hold throws, so other states give a placeholder text
// that shows up in the failed comparison.
std::string failure_of(const EditorJobOutcome& outcome) {
    return outcome.failed() ? std::get<CoreError>(outcome.state).message() : "(not failed)";
}
std::vector<std::string> notes_of(const EditorJobOutcome& outcome) {
    return outcome.done() ? std::get<EditorRunReport>(outcome.state).notes : std::vector<std::string>{"(not done)"};
}

TEST_F(EditorProcessTest, SavesTheSceneConfirmedByTheScriptAndClosesThroughIt) {
    dir.write("data/editor/ge_editor.xml", "<editor/>");
    // The script answers every step; the fallbacks that would otherwise take over on a slow machine
    // wait long enough never to race it, and cost nothing when it answers.
    context.timings.title_names_scene_for = 20s;
    context.timings.save_assumed_after = 20s;
    context.timings.close_message_after = 20s;
    context.timings.kill_after = 30s;
    context.timeout = 30s;
    std::vector<EditorJobOutcome> outcomes;
    // The configuration path is passed on as an argument; the start log below shows it after
    // -configXML.
    EXPECT_EQ(run({{scene, {scene, shapes}}}, outcomes, markers.editor_xml), 1u);

    EXPECT_EQ(notes_of(outcomes[0]), (std::vector<std::string>{"Scene load confirmed by the editor script.",
                                                               "Save confirmed by the editor script.",
                                                               "Closed by the editor script (editorExit)."}));
    EXPECT_NE(scene_text().find("saved by the editor 1"), std::string::npos);
    EXPECT_NE(test::read_bytes(shapes).find("shapes saved 1"), std::string::npos);
    // One line per start: the working folder, then the arguments, separated by "|". The working
    // folder must be the editor's own.
    EXPECT_EQ(test::read_bytes(dir / "starts.txt"),
              fs::path(VRN_FAKE_EDITOR).parent_path().string() + "|" + scene.string() +
                  "|-noVersionSelection|-supressChangelog|-configXML|" + markers.editor_xml.string() + "\n");

    const std::string text = log();
    // These lines must be present in the log; their order is not checked.
    for (const char* line :
         {"Starting GIANTS Editor 10.0.3 on map.i3d (it works out of sight)", "GIANTS Editor is up; loading map.i3d…",
          "Saving (File > Save)…", "Closing GIANTS Editor…", "GIANTS Editor closed. ", " s in all.", "GE | Loaded "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const char* dropped : {"GE | Started", "GE |   indented", "GE | onStart", "GE | onSave"})
        EXPECT_EQ(text.find(dropped), std::string::npos) << dropped << "\n" << text;
}

// On this host GIANTS Editor, a Windows program, is started through Wine, in its own folder.
TEST_F(EditorProcessTest, AWindowsEditorRunsThroughWine) {
    // A file in the Windows program format, which is what makes the run go through Wine instead of
    // starting it directly.
    context.exe = test::write_pe(dir / "GIANTS Editor/editor.exe");
    test::FakeWine wine(dir / "wine-bin", fs::path(VRN_FAKE_EDITOR));
    std::vector<EditorJobOutcome> outcomes;
    EXPECT_EQ(run({{scene, {scene}}}, outcomes), 1u);
    EXPECT_EQ(failure_of(outcomes[0]), "(not failed)");
    // Wine gets the program first, then the same arguments as a direct start. -configXML is absent
    // because no configuration was passed.
    EXPECT_EQ(wine.arguments(),
              context.exe.string() + "\n" + scene.string() + "\n-noVersionSelection\n-supressChangelog\n");
    // The working folder is that of the Windows program, not the one Wine lies in.
    EXPECT_EQ(test::read_bytes(dir / "starts.txt"),
              (dir / "GIANTS Editor").string() + "|" + scene.string() + "|-noVersionSelection|-supressChangelog\n");
}

TEST_F(EditorProcessTest, AWindowsEditorWithoutWineSaysWhatIsMissing) {
    context.exe = test::write_pe(dir / "GIANTS Editor/editor.exe");
    test::NoWine no_wine(dir / "no-wine");
    std::vector<EditorJobOutcome> outcomes;
    // A scene that fails before any start still counts as handled, so the caller goes on to the
    // next one.
    EXPECT_EQ(run({{scene, {scene}}}, outcomes), 1u);
    EXPECT_EQ(failure_of(outcomes[0]), "GIANTS Editor is a Windows program: install Wine to run it here.");
    EXPECT_FALSE(fs::exists(dir / "starts.txt"));
}

TEST_F(EditorProcessTest, AHangingEditorIsEndedAtTheTimeLimit) {
    behave("hang\n");
    context.timeout = 1s;
    std::vector<EditorJobOutcome> outcomes;
    EXPECT_EQ(run({{scene, {scene}}}, outcomes), 1u);
    EXPECT_EQ(failure_of(outcomes[0]),
              "GIANTS Editor did not finish loading map.i3d within 1 seconds. The editor was "
              "closed and the files were restored.");
    const std::string text = log();
    EXPECT_NE(text.find("within 1 seconds. GIANTS Editor was closed."), std::string::npos) << text;
    EXPECT_NE(text.find("GIANTS Editor ran "), std::string::npos) << text;
    // A hanging editor is ended at once; the polite closing step belongs to runs that got past the
    // save.
    EXPECT_EQ(text.find("Closing GIANTS Editor"), std::string::npos) << text;
}

TEST_F(EditorProcessTest, ACrashWhileSavingFailsTheScene) {
    behave("crash-on-save\n");
    std::vector<EditorJobOutcome> outcomes;
    EXPECT_EQ(run({{scene, {scene}}}, outcomes), 1u);
    EXPECT_EQ(failure_of(outcomes[0]), "GIANTS Editor closed before the save was confirmed. The files were restored.");
    EXPECT_NE(log().find("GE | Error: access violation while saving"), std::string::npos) << log();
}

// The question stays open over many polls but may be logged just once. Its text must also appear
// in the time-out message, so that the user learns what held the editor up.
TEST_F(EditorProcessTest, AQuestionIsAnnouncedOnceAndNamedInTheTimeOut) {
    behave("question Save changes to map.i3d?\n");
    context.timeout = 1s;
    std::vector<EditorJobOutcome> outcomes;
    run({{scene, {scene}}}, outcomes);
    EXPECT_EQ(failure_of(outcomes[0]),
              "GIANTS Editor did not finish loading map.i3d within 1 seconds. It was waiting on a question: \"Save "
              "changes to map.i3d?\". The editor was closed and the files were restored.");
    const std::string text = log();
    const std::string asks =
        "GIANTS Editor asks \"Save changes to map.i3d?\". Answer it in the window in the middle of the screen.";
    ASSERT_NE(text.find(asks), std::string::npos) << text;
    // The search starts one character after the first hit, so it finds a second announcement if
    // there is one.
    EXPECT_EQ(text.find(asks, text.find(asks) + 1), std::string::npos) << text;
    // The report file is cleared after the run; otherwise the next run could announce an old
    // question.
    EXPECT_FALSE(fs::exists(windowless_question_report(markers)));
}

TEST_F(EditorProcessTest, AStopEndsTheEditorAtTheNextPoll) {
    behave("hang\n");
    // Far longer than the test takes, so the stop ends the run and not the time limit.
    context.timeout = 60s;
    // Pressed once the editor is being started: the next poll of its watch sees it.
    std::thread stopper([this] {
        (void)test::eventually([this] { return log().contains("Starting GIANTS Editor"); });
        job_cancel_flag = true;
    });
    std::vector<EditorJobOutcome> outcomes;
    run({{scene, {scene}}}, outcomes);
    // Joined before any check: a thread still joinable when it is destroyed ends the whole
    // program.
    stopper.join();
    EXPECT_EQ(failure_of(outcomes[0]), "Stopped. The editor was closed and the files were restored.");
    EXPECT_NE(log().find("Stopped. GIANTS Editor was closed."), std::string::npos) << log();
    EXPECT_EQ(scene_text(), "<i3D name=\"map\"/>\n");
}

// No configuration is passed, so the second scene is not among the recent files and cannot be
// opened in the running editor. It stays pending, and the count of 1 tells the caller where to
// start the next editor.
TEST_F(EditorProcessTest, LaterScenesWithoutARecentFilesEntryWaitForAnEditorOfTheirOwn) {
    const fs::path second = dir.write("map/other.i3d", "<i3D/>\n");
    // The whole run has three scenes while this editor gets two. The start line therefore says "2
    // i3d files", and the progress lines say "1 of 3" and "2 of 3".
    context.total = 3;
    std::vector<EditorJobOutcome> outcomes;
    EXPECT_EQ(run({{scene, {scene}}, {second, {second}}}, outcomes), 1u);
    EXPECT_TRUE(outcomes[0].done());
    EXPECT_TRUE(outcomes[1].pending());
    const std::string text = log();
    EXPECT_NE(text.find("Starting GIANTS Editor 10.0.3 for 2 i3d files, map.i3d first (it works out of sight)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("i3d 1 of 3: map.i3d"), std::string::npos) << text;
    EXPECT_NE(text.find("i3d 2 of 3: other.i3d"), std::string::npos) << text;
    EXPECT_NE(text.find("It is not in GIANTS Editor's Recent Files; it gets a run of the editor of its own."),
              std::string::npos)
        << text;
    EXPECT_EQ(test::read_bytes(second), "<i3D/>\n");
}

// The script never confirms the save, so a change of the i3d file stands in for it, and the editor
// also ignores the request to close. With files that no longer change, ending it is merely a note.
// With files still being written, the same ending fails the scene, because the last write may be
// cut off.
TEST_F(EditorProcessTest, AnAssumedSaveSurvivesAKillOnlyWhenTheFilesHeldStill) {
    behave("no-save-hook\nignore-close\n");
    context.timings.title_names_scene_for = 20s;  // the load is the script's to confirm
    std::vector<EditorJobOutcome> outcomes;
    run({{scene, {scene, shapes}}}, outcomes);
    EXPECT_EQ(notes_of(outcomes[0]),
              (std::vector<std::string>{"Scene load confirmed by the editor script.",
                                        "Save confirmed by the i3d file changing.",
                                        "The editor did not close on its own and was ended after the save."}));

    behave("no-save-hook\nignore-close\nkeep-writing\n");
    context.timings.close_poll = 100ms;
    run({{scene, {scene, shapes}}}, outcomes);
    EXPECT_EQ(failure_of(outcomes[0]),
              "GIANTS Editor was ended while it may still have been writing map.i3d. The "
              "editor was closed and the files were restored.");
}

// The failure is given to the first scene alone and the second stays pending, since it was never
// tried.
TEST_F(EditorProcessTest, AnEditorThatCannotStartFailsTheFirstScene) {
    context.exe = dir / "programs/editor.exe";
    std::vector<EditorJobOutcome> outcomes;
    EXPECT_EQ(run({{scene, {scene}}, {scene, {scene}}}, outcomes), 1u);
    // ASSERT, because the next line reads the error out of the variant and would throw on another
    // state.
    ASSERT_TRUE(outcomes[0].failed());
    EXPECT_EQ(std::get<CoreError>(outcomes[0].state).kind, CoreError::Kind::Io);
    EXPECT_TRUE(failure_of(outcomes[0]).starts_with(path_display(context.exe) + ": ")) << failure_of(outcomes[0]);
    EXPECT_TRUE(outcomes[1].pending());
}

#endif  // _WIN32

// Without a version the text must close up with no double space, and with several scenes the first
// is named after the count.
TEST(EditorStartLine, NamesTheVersionOnlyWhenItIsKnown) {
    const std::vector<EditorJob> one{{"/m/map.i3d", {}}};
    const std::vector<EditorJob> two{{"/m/map.i3d", {}}, {"/m/b.i3d", {}}};
    const struct {
        std::string version;
        const std::vector<EditorJob>* jobs;
        std::string line;
    } cases[] = {
        {"10.0.3", &one, "Starting GIANTS Editor 10.0.3 on map.i3d (it works out of sight)"},
        {"", &one, "Starting GIANTS Editor on map.i3d (it works out of sight)"},
        {"", &two, "Starting GIANTS Editor for 2 i3d files, map.i3d first (it works out of sight)"},
    };
    for (const auto& c : cases) {
        // Just the version and the name function are set; the start line is built without markers,
        // timings or a program path.
        EditorProcessContext context;
        context.version_text = c.version;
        context.display_name = [](const fs::path& path) { return path.filename().string(); };
        EXPECT_EQ(editor_start_line(context, *c.jobs), c.line);
    }
}

// Pairs that differ by little mark the limits. "onSave" is dropped but "onSaveDone" is kept, and
// "Render System" is dropped but "Render System ready" is kept, so these names count as whole
// lines. Lines starting with a blank or tab are dropped, and the "\r\n" after "onSave" does not
// protect it.
TEST(EditorLineWorthLogging, DropsTheEditorsChatter) {
    const std::pair<const char*, bool> cases[] = {
        {"Error: missing texture\n", true},
        {"Started GIANTS Editor\n", false},
        {"\tat stack line\n", false},
        {"  indented\n", false},
        {"onSave\r\n", false},
        {" \n", false},
        {"Render System", false},
        {"Render System ready", true},
        {"PID: 42", false},
        {"Texture XBTC compressed", false},
        {"onSaveDone", true},
    };
    for (const auto& [line, logged] : cases) EXPECT_EQ(editor_line_worth_logging(line), logged) << line;
}

TEST(MarkerNamesScene, ComparesAsPathTexts) {
    TempDir dir;
    // The blanks in front, the line break and the upper-case letters must not matter, since the
    // path is compared with a lower-case one below.
    const fs::path marker = dir.write("ge_opened.txt", "  C:/Maps/A/Map.i3d\n");
    EXPECT_TRUE(marker_names_scene(marker, "c:/maps/a/map.i3d"));
    EXPECT_FALSE(marker_names_scene(marker, "c:/maps/b/map.i3d"));
    // A missing marker names no scene, not even the empty path, which a plain comparison of empty
    // texts would accept.
    EXPECT_FALSE(marker_names_scene(dir / "missing.txt", ""));
}

}  // namespace
}  // namespace vrn
