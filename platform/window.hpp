#pragma once
// The program's own windows, which show its pages: on Linux a WebKitGTK window when the build has
// it, on Windows Microsoft Edge in app mode; and the system's open dialog for files and folders.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vrn {

// How a window opens. A label names one window: asked again, the open one comes forward.
struct WindowSpec {
    std::string_view label;
    std::string_view title;
    int width = 0, height = 0;  // inner size, logical pixels
    int min_width = 0, min_height = 0;
};

// Whether this build has native windows.
bool native_window_built();

// Connects to the display the windows open on; false when there is none or no window is built.
// Called by the main thread before it starts any other, so that a program that serves only can
// still take the termination signals on that thread alone.
bool connect_window_system();

// Where the system has no web view of its own for the page (Windows without Edge), this shows the
// page some other way and answers whether it could.
using ShowPageElsewhere = std::function<bool()>;

// Opens the main window at the address and runs the window loop on the calling (main) thread until
// the window is closed or the program is asked to end. The web view keeps its profile (local
// storage) in `profile_dir`. Where no web view of the system's can show it, `elsewhere` shows the
// page and the loop runs until the program is asked to end. False when no window can be opened
// (no build support, no display, or `elsewhere` could not show the page).
bool run_main_window(const WindowSpec& spec, const std::string& url, const std::filesystem::path& profile_dir,
                     const ShowPageElsewhere& elsewhere);

// Opens the window of that spec at the address, or brings an open one forward; callable from any
// thread while the main window runs. False when there are no native windows.
bool show_window(const WindowSpec& spec, const std::string& url);
// Whether show_window opens its windows as pages of the default browser (Windows without Edge):
// such a page is no window of the program's that was brought forward.
bool windows_are_browser_pages();

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any file
};

struct OpenDialogOptions {
    bool directory = false;
    bool multiple = false;
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_path;
};

struct OpenDialogResult {
    // False when no native dialog could be shown (no window running): the caller asks otherwise.
    bool shown = false;
    // The chosen paths (UTF-8); empty when the dialog was cancelled.
    std::vector<std::string> paths;
    // Another open dialog was up: it was brought to the front, and this one was not shown.
    bool already_open = false;
};

// Shows the native open dialog over the main window and waits for the answer. Callable from any
// thread but the window thread. Dialogs still open when the window loop ends are answered as not
// shown. On Windows one dialog is open at a time (without Edge it has no window of the program's
// to stay in front of, so a page could otherwise open one behind another).
OpenDialogResult open_dialog(const OpenDialogOptions& options);

}  // namespace vrn
