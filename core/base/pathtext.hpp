#pragma once
// Paths as the program's UTF-8 text and back. On Linux a path is its bytes; on Windows it is UTF-16,
// and std::filesystem's conversions from narrow strings there read them in the ANSI code page, so a
// path becomes text, or text a path, through these two only.

#include <filesystem>
#include <string>
#include <string_view>

namespace vrn {

// The path as text: its bytes on Linux, its UTF-8 on Windows (a lone surrogate as U+FFFD).
std::string path_utf8(const std::filesystem::path& path);
// path_utf8 with '/' between the parts, as generic_string() gives them (without its code page).
std::string generic_path_utf8(const std::filesystem::path& path);
// The path a UTF-8 text names (invalid bytes as U+FFFD on Windows; the bytes as they are on Linux).
std::filesystem::path utf8_path(std::string_view text);
// The path whose last part has the UTF-8 `suffix` appended ("a/b/" as "a/b"); a path without a
// last part gets the suffix as its name.
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace vrn
