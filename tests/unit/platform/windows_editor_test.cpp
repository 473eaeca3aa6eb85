// GIANTS Editor's windows driven from outside, against the Windows stand-in editor (a real main
// window with File > Save and File > Recent Files, and a modal question box). Under Wine another
// process's menu cannot be read (its item count comes back -1), so these cases post the stand-in's
// own command ids; reading the menu is checked within one process (windows_windows_test.cpp), and
// across processes on Windows only.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/windows.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stand-in's command ids (tests/fakes/win/editor.cpp).
constexpr std::uint32_t stand_in_save = 101;
constexpr std::uint32_t stand_in_second_recent_file = 202;

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
    for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < limit;
         std::this_thread::sleep_for(20ms))
        if (condition()) return true;
    return false;
}

// Two scenes in a folder named outside ASCII, and the editor started on the first with a
// configuration whose Recent Files list names both.
struct StandInEditor {
    test::TempDir dir;
    fs::path first, second;
    std::unique_ptr<StartedProcess> process;
    platform::WindowHandle main = 0;

    explicit StandInEditor(std::string_view control) {
        const fs::path folder = dir.path() / fs::path(u8"Höfe & Felder");
        first = folder / "map.i3d";
        second = folder / "second.i3d";
        test::write_bytes(first, "<i3D name=\"first\"/>\n");
        test::write_bytes(second, "<i3D name=\"second\"/>\n");
        const fs::path config = dir.write("ge_editor.xml", "<editor><file_recent files=\"" + slashed(first) + ";" +
                                                               slashed(second) + "\"/></editor>");
        const fs::path control_file = dir.write("control.txt", control);
        ProcessSpec spec;
        spec.program = VRN_FAKE_EDITOR;
        spec.args = {utf8_of(first), "-noVersionSelection", "-supressChangelog", "-configXML", utf8_of(config)};
        spec.env = {{"VRN_FAKE_EDITOR_CONTROL", utf8_of(control_file)}};
        auto started = StartedProcess::start(
            spec, [](std::string_view) {}, [](std::string_view) {});
        if (!started) throw std::runtime_error("the stand-in editor did not start");
        process = std::move(*started);
    }
    // As the editor's configuration lists a path: "/" separators, "&" escaped.
    static std::string slashed(const fs::path& path) {
        std::string text;
        for (char c : utf8_of(path)) {
            if (c == '&')
                text += "&amp;";
            else
                text += c == '\\' ? '/' : c;
        }
        return text;
    }
    // The main window once its title names the scene.
    bool shows(const fs::path& scene) {
        return eventually([&] {
            for (const auto window : platform::process_windows(process->id())) {
                if (platform::is_dialog_window(window)) continue;
                if (platform::window_title(window).ends_with(utf8_of(scene))) main = window;
            }
            return main != 0 && platform::window_title(main).ends_with(utf8_of(scene));
        });
    }
};

TEST(WindowsEditorWindows, HiddenOnStartSavedThroughItsMenuNextSceneThroughRecentFilesAndClosed) {
    StandInEditor editor("load-ms 50\n");
    ASSERT_TRUE(editor.shows(editor.first));

    EXPECT_EQ(platform::hide_process_windows(editor.process->id(), {}), std::nullopt);
    RECT rect{};
    ::GetWindowRect(reinterpret_cast<HWND>(editor.main), &rect);
    EXPECT_EQ(rect.left, -20000);
    EXPECT_EQ(platform::process_windows(editor.process->id()).size(), 1u) << "hidden, yet still drawing";

    ASSERT_TRUE(platform::post_menu_command(editor.main, stand_in_save));
    EXPECT_TRUE(
        eventually([&] { return test::read_bytes(editor.first).ends_with("<!-- saved by the editor 1 -->\n"); }));

    ASSERT_TRUE(platform::post_menu_command(editor.main, stand_in_second_recent_file));
    ASSERT_TRUE(editor.shows(editor.second));
    ASSERT_TRUE(platform::post_menu_command(editor.main, stand_in_save));
    EXPECT_TRUE(
        eventually([&] { return test::read_bytes(editor.second).ends_with("<!-- saved by the editor 2 -->\n"); }));

    ASSERT_TRUE(platform::post_close(editor.main));
    ASSERT_TRUE(editor.process->wait_for(10s));
    EXPECT_EQ(editor.process->exit_code(), 0);
}

TEST(WindowsEditorWindows, AnOpenQuestionIsItsMessageAndTheMainWindowStaysHidden) {
    StandInEditor editor("question Replace the existing shapes file?\n");
    std::optional<std::string> question;
    ASSERT_TRUE(
        eventually([&] { return (question = platform::hide_process_windows(editor.process->id(), {})).has_value(); }));
    EXPECT_EQ(*question, "Replace the existing shapes file?");
    EXPECT_EQ(platform::process_dialog_question(editor.process->id(), {}), question);
    EXPECT_EQ(platform::process_windows(editor.process->id()).size(), 2u);
    editor.process->kill_group();
    ASSERT_TRUE(editor.process->wait_for(10s));
    EXPECT_TRUE(platform::process_windows(editor.process->id()).empty());
}

TEST(WindowsEditorWindows, AnEditorThatCrashesMidSaveEndsWithTheSceneHalfWritten) {
    StandInEditor editor("crash-on-save\n");
    ASSERT_TRUE(editor.shows(editor.first));
    const std::string before = test::read_bytes(editor.first);
    ASSERT_TRUE(platform::post_menu_command(editor.main, stand_in_save));
    ASSERT_TRUE(editor.process->wait_for(10s));
    EXPECT_EQ(editor.process->exit_code(), 3);
    EXPECT_LT(test::read_bytes(editor.first).size(), before.size() + 16);
    EXPECT_NE(test::read_bytes(editor.first), before);
}

TEST(WindowsEditorWindows, AHungEditorTakesNoCommandAndIsEndedWithItsJob) {
    StandInEditor editor("hang\nignore-close\n");
    ASSERT_TRUE(eventually([&] { return !platform::process_windows(editor.process->id()).empty(); }));
    const auto main = platform::process_windows(editor.process->id()).front();
    const std::string before = test::read_bytes(editor.first);
    ASSERT_TRUE(platform::post_menu_command(main, stand_in_save));
    ASSERT_TRUE(platform::post_close(main));
    EXPECT_FALSE(editor.process->wait_for(500ms));
    EXPECT_EQ(test::read_bytes(editor.first), before);
    editor.process->kill_group();
    EXPECT_TRUE(editor.process->wait_for(10s));
}

// The watch polls a hung editor's windows between its time checks: none of the calls may wait on
// the editor's own message loop.
TEST(WindowsEditorWindows, AFrozenEditorsWindowsAreStillReadHiddenAndAskedToCloseWithoutWaiting) {
    StandInEditor editor("freeze-on-save\n");
    ASSERT_TRUE(editor.shows(editor.first));
    ASSERT_TRUE(platform::post_menu_command(editor.main, stand_in_save));
    // Inside its Save now: its window answers no message any more.
    ASSERT_TRUE(eventually([&] {
        DWORD_PTR answer = 0;
        return ::SendMessageTimeoutW(reinterpret_cast<HWND>(editor.main), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100,
                                     &answer) == 0;
    }));
    const auto start = std::chrono::steady_clock::now();
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(platform::hide_process_windows(editor.process->id(), {}), std::nullopt);
        EXPECT_EQ(platform::process_dialog_question(editor.process->id(), {}), std::nullopt);
        EXPECT_TRUE(platform::window_title(editor.main).ends_with("map.i3d"));
        platform::redraw_window(editor.main);
        platform::return_focus(editor.process->id(), platform::foreground_window());
    }
    EXPECT_TRUE(platform::post_close(editor.main));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(editor.process->wait_for(200ms));
    editor.process->kill_group();
    EXPECT_TRUE(editor.process->wait_for(10s));
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
