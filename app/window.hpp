#pragma once
// The native window that shows the front end, when the program is built with WebKitGTK.

#include <filesystem>
#include <string>

namespace vrn {

struct WindowConfig;

// Whether this build has native windows.
bool native_window_built();

// Opens the main window at the address and runs the window event loop on the calling (main)
// thread until the window is closed. The web view keeps its profile (local storage) in
// `profile_dir`. False when no window can be opened (no build support or no display).
bool run_main_window(const std::string& url, const std::filesystem::path& profile_dir);

// Opens the window of that configuration at the address, or brings an open one forward; callable
// from any thread. False when there are no native windows.
bool show_window(const WindowConfig& config, const std::string& url);

}  // namespace vrn
