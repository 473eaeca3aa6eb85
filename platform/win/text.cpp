/*
 * Converts text, paths and error codes between the program's forms and those of Windows. Text
 * conversions measure first and then fill a buffer of that size. Error codes go through one table,
 * so errno_from_win32 and error_from_win32 agree on each listed code and differ only in what they
 * do with the others.
 */
#include "platform/win/text.hpp"
#include "platform/errors.hpp"

#include <windows.h>

#include <cerrno>

namespace vrn::platform::win {

namespace {

struct ErrnoOfWin32 {
    DWORD code;
    int value;
};

// Searched from the top, with several Windows codes sharing one errno value. Adding a row changes
// what both lookups report for that code.
constexpr ErrnoOfWin32 errno_table[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_BAD_EXE_FORMAT, ENOEXEC},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, ENOEXEC},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
};

}  // namespace

std::wstring to_utf16(std::string_view utf8) {
    // The system call fails on a length of zero, so empty text is answered here.
    if (utf8.empty()) return {};
    // With the length given, no terminator is counted and zeros inside the text are kept: the two
    // bytes C3 A9 measure as 1 unit.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string path_utf8(const std::filesystem::path& path) { return to_utf8(path.native()); }

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(to_utf16(utf8)); }

std::wstring without_long_prefix(std::wstring text) {
    // Removing one prefix can uncover another: \\?\UNC\?\C:\a becomes \\?\C:\a, then C:\a.
    for (;;) {
        if (text.starts_with(L"\\\\?\\UNC\\")) {
            text = L"\\\\" + text.substr(8);
        } else if (text.starts_with(L"\\\\?\\")) {
            text.erase(0, 4);
        } else {
            return text;
        }
    }
}

std::wstring system_path(const std::filesystem::path& path) {
    std::wstring text = path.native();
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    // The prefix is added from 248 units (260 less 12), the length at which creating a folder
    // already fails without it. Relative and already prefixed paths only get their separators
    // changed.
    if (text.size() < MAX_PATH - 12 || text.starts_with(L"\\\\?\\") || !path.is_absolute()) return text;
    // GetFullPathNameW collapses "." and ".."; the prefixed form is taken literally.
    const DWORD size = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (size == 0) return text;
    std::wstring full(size, L'\0');
    const DWORD written = ::GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size) return text;
    full.resize(written);
    // The share's own two backslashes are dropped: \\srv\data\x becomes \\?\UNC\srv\data\x.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

int errno_from_win32(std::uint32_t code) {
    for (const ErrnoOfWin32& row : errno_table)
        if (row.code == code) return row.value;
    // An errno value cannot carry an unlisted Windows code, so those become a general I/O error.
    return EIO;
}

std::error_code error_from_win32(std::uint32_t code) {
    for (const ErrnoOfWin32& row : errno_table)
        if (row.code == code) return std::make_error_code(static_cast<std::errc>(row.value));
    return {static_cast<int>(code), std::system_category()};
}

// Call it straight after the failing call, before another one replaces the thread's last error.
std::error_code last_win32_error() { return error_from_win32(::GetLastError()); }

}  // namespace vrn::platform::win

namespace vrn::platform {

// Codes outside the system category pass unchanged, so converting twice does no harm:
// ERROR_DISK_FULL becomes ENOSPC and stays so.
std::error_code portable_error(std::error_code code) {
    if (code.category() != std::system_category()) return code;
    return win::error_from_win32(static_cast<std::uint32_t>(code.value()));
}

}  // namespace vrn::platform
