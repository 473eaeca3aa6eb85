// The windows on Windows: the pages open in Microsoft Edge's app mode (a window of its own, no
// browser chrome) with a profile in the data folder, else the caller shows them elsewhere (the
// default browser). The window loop runs until the main window's Edge ends, or until the program
// is asked to end (Ctrl+C, closing the console, logging off, shutting down, or without Edge the
// program's own decision). File and folder pickers are the system's own open dialog, one at a time.

#include <windows.h>
#include <shobjidl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/window.hpp"
#include "platform/env.hpp"
#include "platform/opener.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/signals.hpp"
#include "platform/win/text.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

bool is_program_file(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Edge where Windows registers it (App Paths, for every user or this one), else where it installs itself.
std::optional<fs::path> find_edge() {
    constexpr std::string_view app_path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
    for (const auto root : {platform::RegistryRoot::local_machine, platform::RegistryRoot::current_user}) {
        if (auto text = platform::registry_text(root, app_path, "")) {
            const fs::path found(platform::win::to_utf16(*text));
            if (is_program_file(found)) return found;
        }
    }
    for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
        const auto base = platform::env_var(variable);
        if (!base) continue;
        const fs::path candidate =
            fs::path(platform::win::to_utf16(*base)) / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
        if (is_program_file(candidate)) return candidate;
    }
    return std::nullopt;
}

struct EdgeWindows {
    std::mutex mutex;
    bool running = false;
    // One open dialog at a time: asked for and not yet answered, and the thread that shows it while
    // it runs (it ends with the main window).
    bool dialog_asked = false;
    DWORD dialog_thread = 0;
    std::condition_variable dialogs_done;
    std::optional<fs::path> edge;
    fs::path profile;
    std::string main_title;  // how the main window is found
    // The Edge that shows the main window; the program ends with it.
    std::unique_ptr<StartedProcess> main;
};

EdgeWindows& edge_windows() {
    static EdgeWindows w;
    return w;
}

ProcessSpec edge_spec(const EdgeWindows& w, const WindowSpec& window, const std::string& url) {
    ProcessSpec spec;
    spec.program = *w.edge;
    spec.args = {"--app=" + url, "--window-size=" + std::to_string(window.width) + "," + std::to_string(window.height),
                 "--user-data-dir=" + platform::win::path_utf8(w.profile), "--no-first-run",
                 "--no-default-browser-check"};
    return spec;
}

// A window of ours is known by its title, which the page sets to the one its WindowSpec names.
HWND find_open_window(std::string_view title) {
    return ::FindWindowW(L"Chrome_WidgetWin_1", platform::win::to_utf16(title).c_str());
}

void bring_forward(HWND window) {
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
}

// Ends the program once the main window's Edge has ended.
void watch_main_window(StartedProcess* edge) {
    while (!edge->wait_for(std::chrono::seconds(1))) {
    }
    platform::request_termination();
}

// The dialog's own window; COM's hidden windows on the thread are left alone.
BOOL CALLBACK close_window(HWND window, LPARAM) {
    if (::IsWindowVisible(window)) ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// The open dialog is cancelled; one whose window is not up yet when asked is asked again until its
// thread has given its answer.
void close_open_dialogs(EdgeWindows& w, std::unique_lock<std::mutex>& lock) {
    while (w.dialog_thread != 0) {
        ::EnumThreadWindows(w.dialog_thread, close_window, 0);
        w.dialogs_done.wait_for(lock, std::chrono::milliseconds(100));
    }
}

// A program that is not in front may not take the focus, and its new window opens behind the one
// in front (without Edge, the browser's): lifted above every window for a moment, the dialog comes
// to the front all the same. Asynchronous, so that a dialog thread that no longer answers never
// holds the caller.
BOOL CALLBACK bring_visible_forward(HWND window, LPARAM found) {
    if (!::IsWindowVisible(window)) return TRUE;
    if (::IsIconic(window)) ::ShowWindowAsync(window, SW_RESTORE);
    constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS;
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, keep);
    ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
    ::SetForegroundWindow(window);
    *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

// False while the dialog's window is not up.
bool bring_dialog_forward(DWORD thread) {
    bool found = false;
    if (thread != 0) ::EnumThreadWindows(thread, bring_visible_forward, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

bool native_window_built() { return true; }

// Edge, or else the default browser, shows the pages: there is no display to connect to.
bool connect_window_system() { return true; }

bool run_main_window(const WindowSpec& spec, const std::string& url, const fs::path& profile_dir,
                     const ShowPageElsewhere& elsewhere) {
    platform::catch_termination_signals();
    EdgeWindows& w = edge_windows();
    {
        std::lock_guard lock(w.mutex);
        w.edge = find_edge();
        w.profile = profile_dir;
        w.main_title = std::string(spec.title);
        if (w.edge) {
            std::error_code ec;
            fs::create_directories(profile_dir, ec);
            auto started = StartedProcess::start(edge_spec(w, spec, url), {}, {});
            if (started) w.main = std::move(*started);
        }
        // Without Edge the page is shown elsewhere (the default browser), whose closing ends
        // nothing: the program runs until it is asked to end. The open dialogs still work.
        if (!w.main && (!elsewhere || !elsewhere())) return false;
        w.running = true;
    }
    if (w.main) std::thread(watch_main_window, w.main.get()).detach();
    platform::wait_for_termination();
    std::unique_lock lock(w.mutex);
    w.running = false;
    close_open_dialogs(w, lock);
    return true;
}

bool show_window(const WindowSpec& spec, const std::string& url) {
    EdgeWindows& w = edge_windows();
    std::lock_guard lock(w.mutex);
    if (!w.running) return false;
    if (const HWND open = find_open_window(spec.title)) {
        bring_forward(open);
        return true;
    }
    // A second start with the same profile hands the window to the running Edge and ends.
    if (w.edge) return platform::spawn_detached(*w.edge, edge_spec(w, spec, url).args) == std::error_code();
    return !platform::open_address(url);
}

bool windows_are_browser_pages() {
    EdgeWindows& w = edge_windows();
    std::lock_guard lock(w.mutex);
    return w.running && !w.edge;
}

namespace {

template <class T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p != nullptr) p->Release();
    }
    T** out() { return &p; }
};

void set_filters(IFileOpenDialog* dialog, const OpenDialogOptions& o) {
    // Windows matches patterns without regard to case, so "*.png" also takes ".PNG".
    std::vector<std::wstring> names, patterns;
    for (const FileFilter& f : o.filters) {
        std::wstring pattern;
        for (const std::string& extension : f.extensions) {
            if (!pattern.empty()) pattern += L';';
            pattern += extension == "*" || extension.empty() ? L"*.*" : L"*." + platform::win::to_utf16(extension);
        }
        names.push_back(platform::win::to_utf16(f.name));
        patterns.push_back(pattern);
    }
    std::vector<COMDLG_FILTERSPEC> specs;
    for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
}

void start_in(IFileOpenDialog* dialog, const std::string& path) {
    if (path.empty()) return;
    fs::path start(platform::win::to_utf16(path));
    std::error_code ec;
    if (!fs::is_directory(start, ec)) {
        if (fs::exists(start, ec)) dialog->SetFileName(start.filename().c_str());
        start = start.parent_path();
    }
    ComRef<IShellItem> folder;
    if (!start.empty() && SUCCEEDED(::SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(folder.out()))))
        dialog->SetFolder(folder.p);
}

std::vector<std::string> chosen_paths(IFileOpenDialog* dialog) {
    std::vector<std::string> paths;
    ComRef<IShellItemArray> results;
    if (FAILED(dialog->GetResults(results.out()))) return paths;
    DWORD count = 0;
    results.p->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        ComRef<IShellItem> item;
        PWSTR name = nullptr;
        if (SUCCEEDED(results.p->GetItemAt(i, item.out())) &&
            SUCCEEDED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &name)))
            paths.push_back(platform::win::to_utf8(name));
        ::CoTaskMemFree(name);
    }
    return paths;
}

// Runs on a thread of its own, which COM needs as a single-threaded apartment.
OpenDialogResult show_open_dialog(const OpenDialogOptions& o, const std::string& main_title) {
    OpenDialogResult result;
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return result;
    {
        ComRef<IFileOpenDialog> dialog;
        if (SUCCEEDED(
                ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out())))) {
            FILEOPENDIALOGOPTIONS flags = 0;
            dialog.p->GetOptions(&flags);
            flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | (o.directory ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST);
            if (o.multiple) flags |= FOS_ALLOWMULTISELECT;
            dialog.p->SetOptions(flags);
            const std::wstring title = platform::win::to_utf16(!o.title.empty() ? o.title
                                                               : o.directory    ? "Open folder"
                                                                                : "Open");
            dialog.p->SetTitle(title.c_str());
            if (!o.directory) set_filters(dialog.p, o);
            start_in(dialog.p, o.default_path);
            result.shown = true;
            // Cancelling answers HRESULT_FROM_WIN32(ERROR_CANCELLED): shown, nothing chosen.
            if (SUCCEEDED(dialog.p->Show(find_open_window(main_title)))) result.paths = chosen_paths(dialog.p);
        }
    }
    ::CoUninitialize();
    return result;
}

// Brings the dialog to the front once its window is up (given ten seconds), unless it has been
// answered by then.
void bring_forward_once_up(EdgeWindows& w, const bool& answered) {
    std::unique_lock lock(w.mutex);
    for (int tries = 0; tries < 100 && !answered; ++tries) {
        const DWORD thread = w.dialog_thread;
        lock.unlock();
        const bool up = bring_dialog_forward(thread);
        lock.lock();
        if (up) return;
        w.dialogs_done.wait_for(lock, std::chrono::milliseconds(100));
    }
}

OpenDialogResult run_dialog(const OpenDialogOptions& options, const std::string& main_title) {
    EdgeWindows& w = edge_windows();
    OpenDialogResult result;
    bool answered = false;
    try {
        std::thread dialog([&] {
            bool show = false;
            {
                std::lock_guard lock(w.mutex);
                show = w.running;
                if (show) w.dialog_thread = ::GetCurrentThreadId();
            }
            if (show) result = show_open_dialog(options, main_title);
            std::lock_guard lock(w.mutex);
            w.dialog_thread = 0;
            answered = true;
            w.dialogs_done.notify_all();
        });
        bring_forward_once_up(w, answered);
        dialog.join();
    } catch (const std::system_error&) {
        return {};
    }
    return result;
}

}  // namespace

OpenDialogResult open_dialog(const OpenDialogOptions& options) {
    EdgeWindows& w = edge_windows();
    std::string main_title;
    DWORD open_thread = 0;
    bool busy = false;
    {
        std::lock_guard lock(w.mutex);
        if (!w.running) return {};
        busy = w.dialog_asked;
        open_thread = w.dialog_thread;
        w.dialog_asked = true;
        main_title = w.main_title;
    }
    if (busy) {
        bring_dialog_forward(open_thread);
        OpenDialogResult open;
        open.shown = true;
        open.already_open = true;
        return open;
    }
    OpenDialogResult result = run_dialog(options, main_title);
    std::lock_guard lock(w.mutex);
    w.dialog_asked = false;
    return result;
}

}  // namespace vrn
