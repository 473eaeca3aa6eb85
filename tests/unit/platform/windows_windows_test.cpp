// Other programs' windows and the notification balloon on Windows, driven here on windows of this
// test program (under Wine with Xvfb): Wine cannot read another process's menu (its item count
// comes back -1), so the cross-process read is checked on Windows only; everything else works the
// same within one process.
#ifdef _WIN32

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <future>
#include <thread>

#include "platform/notify.hpp"
#include "platform/windows.hpp"

namespace vrn {
namespace {

using namespace std::chrono_literals;

// A top-level window with a File menu (Save, Save As, a Recent Files submenu), made visible.
struct EditorLikeWindow {
    HWND window = nullptr;
    EditorLikeWindow() {
        const HMENU bar = ::CreateMenu();
        const HMENU file = ::CreatePopupMenu();
        const HMENU recent = ::CreatePopupMenu();
        ::AppendMenuW(recent, MF_STRING, 301, L"&1 C:\\maps\\Hof\\map.i3d");
        ::AppendMenuW(file, MF_STRING, 101, L"&Save\tCtrl+S");
        ::AppendMenuW(file, MF_STRING, 102, L"Save &As...");
        ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"Recent Files");
        ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
        window = ::CreateWindowExW(0, L"STATIC", L"GIANTS Editor 10.0.3 - map.i3d", WS_OVERLAPPEDWINDOW, 100, 100, 400,
                                   300, nullptr, bar, ::GetModuleHandleW(nullptr), nullptr);
        ::ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    ~EditorLikeWindow() { ::DestroyWindow(window); }
};

platform::WindowHandle handle_of(HWND window) { return reinterpret_cast<platform::WindowHandle>(window); }

TEST(WindowsOtherWindows, TheProcessWindowsTitleAndMenuAreRead) {
    EditorLikeWindow editor;
    ASSERT_NE(editor.window, nullptr);
    const auto windows = platform::process_windows(::GetCurrentProcessId());
    ASSERT_NE(std::find(windows.begin(), windows.end(), handle_of(editor.window)), windows.end());
    EXPECT_FALSE(platform::is_dialog_window(handle_of(editor.window)));
    EXPECT_EQ(platform::window_title(handle_of(editor.window)), "GIANTS Editor 10.0.3 - map.i3d");

    const auto menu = platform::window_menu(handle_of(editor.window), 1024);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 1u);
    EXPECT_EQ((*menu)[0].text, "&File");
    ASSERT_TRUE((*menu)[0].submenu);
    const platform::Menu& file = *(*menu)[0].submenu;
    ASSERT_EQ(file.size(), 4u);
    EXPECT_EQ(file[0].text, "&Save\tCtrl+S");
    EXPECT_EQ(file[0].id, 101u);
    EXPECT_EQ(file[2].id, platform::no_menu_command);  // the separator
    ASSERT_TRUE(file[3].submenu);
    EXPECT_EQ(file[3].id, platform::no_menu_command);
    EXPECT_EQ((*file[3].submenu)[0].text, "&1 C:\\maps\\Hof\\map.i3d");
    EXPECT_EQ((*file[3].submenu)[0].id, 301u);
    // Texts are cut at the length asked for.
    EXPECT_EQ((*platform::window_menu(handle_of(editor.window), 3))[0].text, "&F");
}

TEST(WindowsOtherWindows, HidingKeepsTheWindowVisibleOffScreenAndOutOfTheTaskbarUntilShown) {
    EditorLikeWindow editor;
    const auto none = platform::hide_process_windows(::GetCurrentProcessId(), {});
    EXPECT_EQ(none, std::nullopt);
    RECT rect{};
    ::GetWindowRect(editor.window, &rect);
    EXPECT_EQ(rect.left, -20000);
    EXPECT_TRUE(::IsWindowVisible(editor.window));
    EXPECT_NE(::GetWindowLongPtrW(editor.window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

    EXPECT_TRUE(platform::show_process_windows(::GetCurrentProcessId()));
    ::GetWindowRect(editor.window, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(::GetWindowLongPtrW(editor.window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
}

TEST(WindowsOtherWindows, AnOpenMessageBoxIsTheQuestionAndCloses) {
    std::promise<void> closed;
    auto done = closed.get_future();
    std::thread([&closed] {
        ::MessageBoxW(nullptr, L"Save changes to map.i3d?", L"Save changes?", MB_OKCANCEL);
        closed.set_value();
    }).detach();
    std::optional<std::string> question;
    platform::WindowHandle dialog = 0;
    for (int i = 0; i < 500 && !question; ++i) {
        std::this_thread::sleep_for(10ms);
        question = platform::process_dialog_question(::GetCurrentProcessId(), {});
        for (const auto w : platform::process_windows(::GetCurrentProcessId()))
            if (platform::is_dialog_window(w)) dialog = w;
    }
    // The message, not the title: a message box's title is only the asking program's name.
    EXPECT_EQ(question, "Save changes to map.i3d?");
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(platform::post_close(dialog));
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

// The balloon's click is reported to the icon's window as the notification area does it.
TEST(WindowsNotification, AClickOnTheBalloonComesBackOnceAndTheIconGoes) {
    auto clicks = std::make_shared<std::atomic<int>>(0);
    const auto shown = platform::show_notification("VRN Map Manager", "VRN Map Manager 0.5.0 is available",
                                                   "Click to see what's new and install it.", [clicks] { ++*clicks; });
    ASSERT_EQ(shown, std::error_code()) << shown.message();
    const HWND icon_window = ::FindWindowW(L"VrnMapManagerNotification", nullptr);
    ASSERT_NE(icon_window, nullptr);
    constexpr UINT icon_message = WM_APP + 1;
    ASSERT_TRUE(::PostMessageW(icon_window, icon_message, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1)));
    for (int i = 0; i < 500 && ::IsWindow(icon_window); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(::IsWindow(icon_window)) << "the icon and its window are gone after the click";
    EXPECT_EQ(clicks->load(), 1);
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
