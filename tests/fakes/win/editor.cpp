// The Windows stand-in for GIANTS Editor in the editor automation tests. It takes the editor's
// command line (scene, "-noVersionSelection", "-supressChangelog", optionally "-configXML" and a
// file) and, unlike the Linux stand-in, is driven through a real main window: its title names the
// scene, its menu bar holds File > Save and File > Recent Files (the entries of the configuration
// file's "file_recent" list), WM_COMMAND of Save rewrites the scene, WM_COMMAND of a Recent Files
// entry loads that scene, WM_CLOSE ends it. Like the editor with this program's user script, it
// writes the opened and saved link files and ends when the close link file appears (found through
// LOCALAPPDATA/GIANTS Editor*/scripts/zzVrnMapManagerCacheRefresh.lua, as the Linux stand-in does).
//
// The file named by VRN_FAKE_EDITOR_CONTROL, read at start, changes its behaviour; one step a line:
//   load-ms N          take N milliseconds to load (default 100)
//   hang               never load, ignore every command (the window still answers messages)
//   freeze-on-save     stop answering anything once Save is chosen, as a hung program does
//   crash-on-save      write half of the scene, then end abruptly
//   question TEXT      show a modal message box asking TEXT (title "GIANTS Editor") instead of
//                      loading, until killed
//   silent             report nothing through the link files
//   ignore-close       answer neither the close link file nor WM_CLOSE
// Every start appends its command line to the file named by VRN_FAKE_EDITOR_LOG, if set.

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/cook/cook.hpp"

namespace fs = std::filesystem;

namespace {

constexpr UINT save_command = 101;
constexpr UINT save_as_command = 102;
constexpr UINT first_recent_command = 201;
constexpr UINT_PTR poll_timer = 1;

struct Behaviour {
    long load_ms = 100;
    bool hang = false;
    bool freeze_on_save = false;
    bool crash_on_save = false;
    bool silent = false;
    bool ignore_close = false;
    std::optional<std::wstring> question;
};

struct Links {
    fs::path job, opened, saved, close, closing;
};

struct EditorState {
    Behaviour behaviour;
    std::optional<Links> links;
    bool listening = false;
    fs::path scene;
    std::vector<fs::path> recent;
    int saves = 0;
};
EditorState state;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_all(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path path_of_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::wstring wide_of_utf8(const std::string& text) { return path_of_utf8(text).wstring(); }

Behaviour read_behaviour() {
    Behaviour b;
    const char* control = std::getenv("VRN_FAKE_EDITOR_CONTROL");
    if (control == nullptr) return b;
    std::istringstream lines(read_all(control));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string key = line.substr(0, line.find(' '));
        const std::string value = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        if (key == "load-ms")
            b.load_ms = std::atol(value.c_str());
        else if (key == "hang")
            b.hang = true;
        else if (key == "freeze-on-save")
            b.freeze_on_save = true;
        else if (key == "crash-on-save")
            b.crash_on_save = true;
        else if (key == "silent")
            b.silent = true;
        else if (key == "ignore-close")
            b.ignore_close = true;
        else if (key == "question")
            b.question = wide_of_utf8(value);
    }
    return b;
}

// The value of `local NAME = "..."` in the installed script, its escaped quotes undone.
std::optional<fs::path> script_constant(const std::string& script, const std::string& name) {
    const std::string head = "local " + name + " = \"";
    const auto at = script.find(head);
    if (at == std::string::npos) return std::nullopt;
    std::string value;
    for (std::size_t i = at + head.size(); i < script.size() && script[i] != '\n'; ++i) {
        if (script[i] == '\\' && i + 1 < script.size())
            value.push_back(script[++i]);
        else if (script[i] == '"')
            break;
        else
            value.push_back(script[i]);
    }
    return path_of_utf8(value);
}

std::optional<Links> installed_script_links() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr) return std::nullopt;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(local), ec)) {
        if (!entry.path().filename().wstring().starts_with(L"GIANTS Editor")) continue;
        const fs::path script = entry.path() / "scripts" / "zzVrnMapManagerCacheRefresh.lua";
        if (!present(script)) continue;
        const std::string text = read_all(script);
        auto job = script_constant(text, "JOB"), opened = script_constant(text, "OPENED"),
             saved = script_constant(text, "SAVED"), close = script_constant(text, "CLOSE"),
             closing = script_constant(text, "CLOSING");
        if (!job || !opened || !saved || !close || !closing) return std::nullopt;
        return Links{*job, *opened, *saved, *close, *closing};
    }
    return std::nullopt;
}

std::string unescaped_attribute(std::string text) {
    for (auto [from, to] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, std::string(from).size(), to);
    }
    return text;
}

// The scenes of the configuration's `<file_recent files="a;b"/>`, as the editor lists them.
std::vector<fs::path> recent_files_of(const fs::path& config) {
    const std::string text = read_all(config);
    const std::string head = "files=\"";
    const auto element = text.find("<file_recent");
    if (element == std::string::npos) return {};
    const auto start = text.find(head, element);
    if (start == std::string::npos) return {};
    const auto end = text.find('"', start + head.size());
    std::vector<fs::path> out;
    std::istringstream list(unescaped_attribute(text.substr(start + head.size(), end - start - head.size())));
    for (std::string item; std::getline(list, item, ';');)
        if (!item.empty()) out.push_back(path_of_utf8(item).make_preferred());
    return out;
}

// "&1 C:\maps\a&&b\map.i3d": numbered, backslashes, a literal ampersand doubled.
std::wstring recent_entry_text(std::size_t index, const fs::path& scene) {
    std::wstring text = L"&" + std::to_wstring(index + 1) + L" ";
    for (wchar_t c : fs::path(scene).make_preferred().wstring()) {
        text += c;
        if (c == L'&') text += L'&';
    }
    return text;
}

HMENU build_menu_bar() {
    const HMENU recent = ::CreatePopupMenu();
    for (std::size_t i = 0; i < state.recent.size(); ++i)
        ::AppendMenuW(recent, MF_STRING, first_recent_command + i, recent_entry_text(i, state.recent[i]).c_str());
    const HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, save_command, L"&Save\tCtrl+S");
    ::AppendMenuW(file, MF_STRING, save_as_command, L"Save &As...");
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"Recent &Files");
    const HMENU bar = ::CreateMenu();
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    return bar;
}

std::string slashed(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

void report(const fs::path Links::*which) {
    if (state.listening && present(state.links->job))
        write_all(state.links.value().*which, slashed(utf8_of(state.scene)));
}

void load_scene(HWND window, const fs::path& scene) {
    ::Sleep(static_cast<DWORD>(state.behaviour.load_ms));
    state.scene = scene;
    if (!present(scene)) std::_Exit(4);
    ::SetWindowTextW(window, (L"GIANTS Editor 64bit - " + scene.wstring()).c_str());
    report(&Links::opened);
}

// Rewrites the scene and its shapes file the way a save does: new content, new stamp, and the
// physics data of its bodies cooked into a readable shapes file.
void save_scene() {
    if (state.behaviour.freeze_on_save) ::Sleep(INFINITE);
    const std::string fresh =
        read_all(state.scene) + "<!-- saved by the editor " + std::to_string(++state.saves) + " -->\n";
    if (state.behaviour.crash_on_save) {
        write_all(state.scene, fresh.substr(0, fresh.size() / 2));
        std::_Exit(3);
    }
    write_all(state.scene, fresh);
    const fs::path shapes = fs::path(state.scene.native() + L".shapes");
    if (present(shapes)) {
        const std::string bytes = read_all(shapes);
        const auto cooked = vrn::fake::cooked_shapes(fresh, bytes);
        write_all(shapes, cooked ? *cooked : bytes + "shapes saved " + std::to_string(state.saves) + "\n");
    }
    report(&Links::saved);
}

void on_command(HWND window, UINT id) {
    if (state.behaviour.hang) return;
    if (id == save_command)
        save_scene();
    else if (id >= first_recent_command && id < first_recent_command + state.recent.size())
        load_scene(window, state.recent[id - first_recent_command]);
}

void on_poll(HWND window) {
    if (state.behaviour.ignore_close || !state.listening || !present(state.links->close)) return;
    write_all(state.links->closing, "1");
    ::DestroyWindow(window);
}

LRESULT CALLBACK editor_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COMMAND: on_command(window, LOWORD(w)); return 0;
        case WM_TIMER: on_poll(window); return 0;
        case WM_CLOSE:
            if (!state.behaviour.ignore_close) ::DestroyWindow(window);
            return 0;
        case WM_DESTROY: ::PostQuitMessage(0); return 0;
        default: return ::DefWindowProcW(window, message, w, l);
    }
}

HWND create_main_window() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = editor_window_proc;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = L"VrnFakeGiantsEditor";
    ::RegisterClassW(&cls);
    const HWND window = ::CreateWindowExW(0, cls.lpszClassName, L"GIANTS Editor 64bit", WS_OVERLAPPEDWINDOW, 100, 100,
                                          640, 480, nullptr, build_menu_bar(), cls.hInstance, nullptr);
    ::ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

std::vector<std::wstring> arguments() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> out(args, args + count);
    ::LocalFree(args);
    return out;
}

void log_start(const std::vector<std::wstring>& args) {
    const char* log = std::getenv("VRN_FAKE_EDITOR_LOG");
    if (log == nullptr) return;
    std::ofstream out(log, std::ios::app | std::ios::binary);
    out << utf8_of(fs::current_path());
    for (std::size_t i = 1; i < args.size(); ++i) out << '|' << utf8_of(fs::path(args[i]));
    out << '\n';
}

}  // namespace

int main() {
    const std::vector<std::wstring> args = arguments();
    log_start(args);
    if (args.size() < 4 || args[2] != L"-noVersionSelection" || args[3] != L"-supressChangelog" ||
        (args.size() > 4 && (args.size() != 6 || args[4] != L"-configXML")))
        return 2;
    state.behaviour = read_behaviour();
    state.links = installed_script_links();
    state.listening = state.links && present(state.links->job) && !state.behaviour.silent;
    if (args.size() == 6) state.recent = recent_files_of(args[5]);

    const HWND window = create_main_window();
    if (state.behaviour.question) {
        ::MessageBoxW(window, state.behaviour.question->c_str(), L"GIANTS Editor", MB_YESNO | MB_ICONQUESTION);
        for (;;) ::Sleep(1000);
    }
    if (!state.behaviour.hang) load_scene(window, fs::path(args[1]));
    ::SetTimer(window, poll_timer, 20, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
