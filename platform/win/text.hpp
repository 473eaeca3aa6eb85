#pragma once
// Text and errors at the edge of the Windows system calls, for the Windows sources of platform/
// and of the program. Inside the
// program text and paths are UTF-8; the system takes UTF-16, converted here and nowhere else.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"

namespace vrn::platform::win {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring to_utf16(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view utf16);

// A path as the program passes it on (UTF-8) and back.
std::string path_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view utf8);

// The path as a system call takes it: separators made backslashes, and an absolute path whose
// length reaches the old limit of 260 units prefixed with \\?\ (\\?\UNC\ for a share) after
// "." and ".." are collapsed, which the prefix no longer does for us.
std::wstring system_path(const std::filesystem::path& path);
// The path text without any leading \\?\ (or \\?\UNC\ given back as \\).
std::wstring without_long_prefix(std::wstring text);

// A Windows error as an error code: the common ones as the portable errno codes callers compare
// with (no such file, access denied, exists, disk full, not an executable), others as the
// system's own code (the system category, which words it as the system does).
std::error_code error_from_win32(std::uint32_t code);
std::error_code last_win32_error();
// The identity (volume serial number and file index) of the file or folder an open handle leads to.
std::error_code handle_identity(void* handle, FileIdentity& identity);
// The errno value of a Windows error, for the stdio-like calls that report through errno.
int errno_from_win32(std::uint32_t code);

}  // namespace vrn::platform::win
