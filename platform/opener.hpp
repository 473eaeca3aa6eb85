#pragma once
// Showing files and folders to the user in the desktop's own programs. Programs are started from
// an argument vector (never through a shell), with no standard streams, and never waited for.
// The Windows build (win/opener.cpp) shows them in Explorer and finds Code.exe where VS Code
// installs itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vrn::platform {

// Starts the program (a path, or a bare name looked up on PATH) with the arguments, detached in
// a process group of its own. Only a failure to start it is an error.
std::error_code spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// The first executable file of that name in the absolute folders of PATH; none when no folder has it.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Opens the folder or file with the desktop's default program (xdg-open).
std::error_code open_path(const std::filesystem::path& path);

// Shows the item selected in its folder: the desktop file manager's ShowItems over D-Bus when
// one answers, else its folder opened with the default program.
std::error_code select_path(const std::filesystem::path& path);

// Whether the desktop can show a page at all: on Linux only with a display to reach.
bool can_show_pages();

// Opens a web address in the user's default browser; an error too when the desktop's opener says
// that nothing could show it (it is waited for a few seconds at most).
std::error_code open_address(std::string_view address);

// Visual Studio Code's "code" command on PATH; none when it is not installed there.
std::optional<std::filesystem::path> find_vscode();

// The platform the program runs on, as the page names its file manager after it.
#ifdef _WIN32
inline constexpr std::string_view platform_name = "windows";
#else
inline constexpr std::string_view platform_name = "linux";
#endif

}  // namespace vrn::platform
