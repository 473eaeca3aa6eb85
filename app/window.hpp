#pragma once
// The native window that shows the front end, when the program is built with WebKitGTK.

#include <filesystem>
#include <string>
#include <vector>

namespace vrn {

struct WindowConfig;

// Whether this build has native windows.
bool native_window_built();

// Connects to the display the windows open on; false when there is none or no window is built.
// Called by the main thread before it starts any other, so that a program that serves only can
// still take the termination signals on that thread alone.
bool connect_window_system();

// Opens the main window at the address and runs the window event loop on the calling (main)
// thread until the window is closed. The web view keeps its profile (local storage) in
// `profile_dir`. False when no window can be opened (no build support or no display).
bool run_main_window(const std::string& url, const std::filesystem::path& profile_dir);

// Opens the window of that configuration at the address, or brings an open one forward; callable
// from any thread. False when there are no native windows.
bool show_window(const WindowConfig& config, const std::string& url);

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
    // The chosen paths; empty when the dialog was cancelled.
    std::vector<std::string> paths;
};

// Shows the native open dialog over the main window and waits for the answer. Callable from any
// thread but the window thread.
OpenDialogResult open_dialog(const OpenDialogOptions& options);

}  // namespace vrn
