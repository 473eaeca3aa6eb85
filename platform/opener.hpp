#pragma once
// Showing a file or folder to the user in the desktop's own programs. The program is started and
// never waited for. A Windows build supplies its own opener.cpp (Explorer) behind this header.

#include <filesystem>
#include <system_error>

namespace vrn::platform {

// Opens the folder (or file) with the desktop's default program.
std::error_code open_path(const std::filesystem::path& path);

// Shows the file in the file manager. Linux has no portable "select this file", so its folder
// is opened.
std::error_code reveal_path(const std::filesystem::path& path);

}  // namespace vrn::platform
