/*
 * Answers from Win32 what the process needs to know of its surroundings: environment variables,
 * drives, folders, its own path and its arguments. Strings are handed out as UTF-8, folders and
 * files as fs::path. A lookup that fails yields nullopt or an empty list, never an error code.
 * Nothing is kept between calls, so they need no order.
 */
#include "platform/env.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win/text.hpp"

namespace vrn::platform {

namespace fs = std::filesystem;

void read_time_zone_once() {}

std::optional<std::string> env_var(std::string_view name) {
    // The system's own block, not the C runtime's copy, so a value set by the program (the tests
    // set LOCALAPPDATA) is the one read; names are compared without case there.
    const std::wstring wide_name = win::to_utf16(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return std::nullopt;  // unset, or set to the empty text
        if (length < value.size()) {
            value.resize(length);
            return win::to_utf8(value);
        }
        // Too small a buffer makes the call return the size needed with the terminator: a value of
        // 300 characters gives 301, and the next round returns 300, which fits. Looping also
        // covers a value that grows in between.
        value.resize(length);
    }
}

std::vector<fs::path> drive_roots() {
    std::vector<fs::path> roots;
    const DWORD drives = ::GetLogicalDrives();
    for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
        // Bit 0 stands for A, so C is bit 2; A and B are never listed.
        if ((drives & (1u << (letter - L'A'))) == 0) continue;
        roots.emplace_back(std::wstring{letter, L':', L'\\'});
    }
    return roots;
}

ProgramFolders program_folders() { return {fs::path(L"C:\\Program Files (x86)"), fs::path(L"C:\\Program Files")}; }

namespace {

std::optional<fs::path> known_folder_of_user(const KNOWNFOLDERID& id) {
    PWSTR text = nullptr;
    std::optional<fs::path> folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &text)) && text != nullptr && *text != 0)
        folder = fs::path(text);
    ::CoTaskMemFree(text);
    return folder;
}

}  // namespace

std::optional<fs::path> home_dir() {
    // An empty USERPROFILE counts as unset and falls through to the known folder.
    if (auto profile = env_var("USERPROFILE")) return win::path_from_utf8(*profile);
    return known_folder_of_user(FOLDERID_Profile);
}

std::optional<fs::path> current_exe_path() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::nullopt;
        if (length < name.size()) {
            name.resize(length);
            return fs::path(win::without_long_prefix(name));
        }
        // A cut-off path returns the full buffer size, not the size needed, so the buffer doubles:
        // 260, then 520.
        name.resize(name.size() * 2);
    }
}

std::optional<fs::path> current_dir() {
    std::error_code ec;
    auto dir = fs::current_path(ec);
    if (ec || dir.empty()) return std::nullopt;
    return dir;
}

std::string program_file_name(std::string_view name) { return std::string(name) + ".exe"; }

std::vector<std::string> program_arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    // Entry 0 is the program's name and is left out.
    for (int i = 1; i < count; ++i) args.push_back(win::to_utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

}  // namespace vrn::platform
