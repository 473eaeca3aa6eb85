#include "platform/opener.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/win/text.hpp"

namespace vrn::platform {

namespace fs = std::filesystem;

namespace {

// Starts the program with the command line as it stands, detached from any console and in a
// process group of its own, inheriting nothing; its handles are let go at once.
std::error_code start_detached(const fs::path& program, std::wstring command_line) {
    const std::wstring application = win::system_path(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                          &startup, &info))
        return win::last_win32_error();
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return {};
}

// Explorer from the Windows folder, never one that a current folder or PATH could put first.
fs::path explorer_program() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return fs::path(L"C:\\Windows\\explorer.exe");
    return fs::path(std::wstring(folder, length)) / L"explorer.exe";
}

std::string shown_path_text(const fs::path& path) { return win::to_utf8(win::without_long_prefix(path.native())); }

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The extensions a bare program name may be completed with, as the command prompt does.
std::vector<std::wstring> program_extensions() {
    std::wstring list = win::to_utf16(env_var("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD"));
    std::vector<std::wstring> extensions;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(L';', start), list.size());
        if (end > start) extensions.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return extensions;
}

// The folders of PATH: split at semicolons, a quoted entry's quotes removed.
std::vector<fs::path> path_folders() {
    std::vector<fs::path> folders;
    const std::wstring list = win::to_utf16(env_var("PATH").value_or(""));
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(L';', start), list.size());
        std::wstring entry = list.substr(start, end - start);
        std::erase(entry, L'"');
        if (!entry.empty()) folders.emplace_back(entry);
        start = end + 1;
    }
    return folders;
}

}  // namespace

std::optional<fs::path> find_on_path(std::string_view name) {
    const fs::path wanted = win::path_from_utf8(name);
    const std::vector<std::wstring> extensions = program_extensions();
    for (const fs::path& dir : path_folders()) {
        // An empty or relative entry would depend on the current folder.
        if (!dir.is_absolute()) continue;
        const fs::path candidate = dir / wanted;
        if (wanted.has_extension() && is_file(candidate)) return candidate;
        for (const std::wstring& extension : extensions) {
            fs::path completed = candidate;
            completed += extension;
            if (is_file(completed)) return completed;
        }
    }
    return std::nullopt;
}

std::error_code spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    fs::path resolved = program;
    if (!program.has_parent_path()) {
        const auto found = find_on_path(win::path_utf8(program));
        if (!found) return std::make_error_code(std::errc::no_such_file_or_directory);
        resolved = *found;
    }
    return start_detached(resolved, win::to_utf16(windows_command_line(win::path_utf8(resolved), args)));
}

std::error_code open_path(const fs::path& path) {
    const fs::path explorer = explorer_program();
    return start_detached(explorer,
                          win::to_utf16(windows_command_line(win::path_utf8(explorer), {shown_path_text(path)})));
}

std::error_code select_path(const fs::path& path) {
    // Explorer reads "/select," and the quoted path itself, not by the usual argument rules: the
    // text goes onto the command line as it stands.
    const fs::path explorer = explorer_program();
    const std::string line = "\"" + win::path_utf8(explorer) + "\" /select,\"" + shown_path_text(path) + "\"";
    return start_detached(explorer, win::to_utf16(line));
}

bool can_show_pages() { return true; }

std::error_code open_address(std::string_view address) {
    const std::wstring target = win::to_utf16(address);
    const auto result =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    const DWORD code = ::GetLastError();
    return code != 0 ? win::error_from_win32(code) : std::make_error_code(std::errc::no_such_file_or_directory);
}

std::optional<fs::path> find_vscode() {
    // The folder of the "code" command on PATH holds bin\code.cmd, one level below Code.exe.
    for (const fs::path& dir : path_folders()) {
        if (!is_file(dir / L"code.cmd")) continue;
        if (dir.has_parent_path() && dir.parent_path() != dir && is_file(dir.parent_path() / L"Code.exe"))
            return dir.parent_path() / L"Code.exe";
        break;
    }
    const std::pair<const char*, const wchar_t*> installs[] = {
        {"LOCALAPPDATA", L"Programs\\Microsoft VS Code\\Code.exe"},
        {"ProgramFiles", L"Microsoft VS Code\\Code.exe"},
        {"ProgramFiles(x86)", L"Microsoft VS Code\\Code.exe"},
    };
    for (const auto& [variable, rest] : installs) {
        const auto base = env_var(variable);
        if (!base) continue;
        const fs::path candidate = win::path_from_utf8(*base) / rest;
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace vrn::platform
