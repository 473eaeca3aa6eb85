/*
 * Finds the visible top-level windows of a given process and works on them from outside: parks
 * main windows off screen, brings them back, reads menus and dialog questions, and posts commands.
 * process_windows supplies the handles for hiding, showing and question reading, and
 * is_dialog_window splits them into dialogs and main windows. Nothing is remembered between calls;
 * whether a window is hidden is read back from its tool-window style and its position. Calls that
 * would wait on the other program's message loop are preceded by answers_messages, while menu
 * commands and close requests are posted and return at once.
 */
#include "platform/windows.hpp"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "platform/win/text.hpp"

// Other programs' top-level windows through the system's window functions. A program without
// windows (the tests' stand-in editor) still reports its questions and takes save requests
// through files, as on Linux.
namespace vrn::platform {

namespace {

HWND as_hwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }

// An empty path, a file that cannot be opened and one holding only whitespace all mean that there
// is no question. Other text is returned untrimmed, with its line endings as written.
std::optional<std::string> question_in_report(const std::filesystem::path& report_file) {
    if (report_file.empty()) return std::nullopt;
    std::ifstream in(report_file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    return text;
}

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

// Travels through EnumWindows as its LPARAM: process_id is the filter, found collects the matches
// in enumeration order.
struct WindowSearch {
    DWORD process_id;
    std::vector<WindowHandle> found;
};

BOOL CALLBACK collect_process_window(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // Only visible windows count. A window parked by hide_main_window stays visible, which is why
    // show_process_windows can still find it.
    if (owner == search.process_id && ::IsWindowVisible(window))
        search.found.push_back(reinterpret_cast<WindowHandle>(window));
    // FALSE would end the enumeration at this window.
    return TRUE;
}

// The units include the terminating null, so 64 yields at most 63 UTF-16 units and longer text is
// cut. Zero reads no text, and a failed read gives an empty string.
std::string menu_item_text(HMENU menu, int position, std::size_t units) {
    if (units == 0) return {};
    std::wstring text(units, L'\0');
    const int length =
        ::GetMenuStringW(menu, static_cast<UINT>(position), text.data(), static_cast<int>(units), MF_BYPOSITION);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return win::to_utf8(text);
}

Menu read_menu(HMENU menu, std::size_t units, int depth) {
    Menu entries;
    // A failed count is -1, so the loop does not run and the menu comes back empty.
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MenuEntry entry;
        entry.text = menu_item_text(menu, i, units);
        entry.id = static_cast<std::uint32_t>(::GetMenuItemID(menu, i));
        // Windows reports -1 for a separator, Wine its id of 0: never a command either way.
        if ((::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0) entry.id = no_menu_command;
        // Four levels below the menu bar at most: File > Recent Files is two.
        if (const HMENU sub = ::GetSubMenu(menu, i); sub != nullptr && depth < 4)
            entry.submenu = read_menu(sub, units, depth + 1);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Moving, restyling, showing and redrawing another program's window wait on its message loop; a
// hung editor would hold the watch, and with it the time-out, for good. Each poll asks first.
bool answers_messages(HWND window) {
    DWORD_PTR ignored = 0;
    // The result is 0 on a time-out or failure. Each call can take up to 200 ms, so a pass over
    // several slow windows adds up; a window already known to be hung gives up sooner.
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 200, &ignored) != 0;
}

// A message box holds its question in the static text of id 0xFFFF; its title is only the asking
// program's name ("GIANTS Editor"). Other dialogs without that text are named by their title.
std::string dialog_question_text(WindowHandle dialog) {
    // GetWindowTextW reads another program's control without waiting on it, unlike GetDlgItemTextW.
    wchar_t text[1024] = {};
    const HWND message = ::GetDlgItem(as_hwnd(dialog), 0xFFFF);
    const int length = message != nullptr ? ::GetWindowTextW(message, text, 1024) : 0;
    std::string question = win::to_utf8(std::wstring_view(text, length > 0 ? static_cast<std::size_t>(length) : 0));
    if (is_blank(question)) question = window_title(dialog);
    return question;
}

// The size comes from the caller's rect and stays unchanged. On a 1920x1080 screen a 400x200
// dialog goes to 760, 440; one larger than the screen starts at 0, so that its top left corner
// stays reachable.
void center_on_screen(HWND dialog, const RECT& rect) {
    int x = ::GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left);
    int y = ::GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top);
    x = x > 0 ? x / 2 : 0;
    y = y > 0 ? y / 2 : 0;
    ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Out of the taskbar as a tool window, and off screen, yet still visible so that it draws.
void hide_main_window(HWND window, const RECT& rect) {
    if (::IsIconic(window)) ::ShowWindow(window, SW_SHOWNOACTIVATE);
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
    // The taskbar takes up a style change only when the window is hidden and shown again. Testing
    // the style first keeps repeated calls from flickering a window that is already converted.
    if ((style & WS_EX_TOOLWINDOW) == 0) {
        ::ShowWindow(window, SW_HIDE);
        ::SetWindowLongPtrW(window, GWL_EXSTYLE,
                            (style & ~LONG_PTR{WS_EX_APPWINDOW | WS_EX_TOOLWINDOW}) | WS_EX_TOOLWINDOW);
        ::ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    // A window already far to the left is left alone, so repeated calls do not move it again.
    if (rect.left > -10000)
        ::SetWindowPos(window, nullptr, -20000, -20000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool other_programs_windows_exist() { return true; }

// EnumWindows calls back before it returns, so passing the address of the local search is valid.
// The handles are a snapshot: a window can close before the caller uses its handle.
std::vector<WindowHandle> process_windows(std::uint32_t process_id) {
    WindowSearch search{process_id, {}};
    ::EnumWindows(collect_process_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// "#32770" is the system's class for standard dialogs and message boxes. A dialog drawn with a
// window class of its own is handled as a main window.
bool is_dialog_window(WindowHandle window) {
    wchar_t name[64] = {};
    const int length = ::GetClassNameW(as_hwnd(window), name, 64);
    return std::wstring_view(name, length > 0 ? static_cast<std::size_t>(length) : 0) == L"#32770";
}

// Titles longer than 511 UTF-16 units are cut; a missing title or a failed read gives an empty
// string.
std::string window_title(WindowHandle window) {
    wchar_t text[512] = {};
    const int length = ::GetWindowTextW(as_hwnd(window), text, 512);
    return win::to_utf8(std::wstring_view(text, length > 0 ? static_cast<std::size_t>(length) : 0));
}

// No value means the window has no menu bar, which differs from a menu bar without entries.
std::optional<Menu> window_menu(WindowHandle window, std::size_t text_units) {
    const HMENU menu = ::GetMenu(as_hwnd(window));
    if (menu == nullptr) return std::nullopt;
    return read_menu(menu, text_units, 0);
}

// Meant to be called repeatedly: windows already hidden are left as they are, and newly opened
// ones are caught on the next call. The report file is read only when no dialog gave a question.
std::optional<std::string> hide_process_windows(std::uint32_t process_id, const std::filesystem::path& report_file) {
    std::optional<std::string> question;
    for (const WindowHandle handle : process_windows(process_id)) {
        const HWND window = as_hwnd(handle);
        RECT rect{};
        ::GetWindowRect(window, &rect);
        if (!is_dialog_window(handle)) {
            if (answers_messages(window)) hide_main_window(window, rect);
            continue;
        }
        std::string text = dialog_question_text(handle);
        // A dialog placed relative to its parked owner opens off screen too, where nobody could
        // answer it. One already on screen keeps its place.
        if ((rect.left <= -10000 || rect.top <= -10000) && answers_messages(window)) center_on_screen(window, rect);
        if (!is_blank(text)) question = std::move(text);  // the last one wins
    }
    if (!question) question = question_in_report(report_file);
    return question;
}

// Reverses the tool-window style and the off-screen position set by hide_main_window. The result
// says whether the process had visible windows, counting those skipped because they did not
// answer.
bool show_process_windows(std::uint32_t process_id) {
    const auto windows = process_windows(process_id);
    for (const WindowHandle handle : windows) {
        const HWND window = as_hwnd(handle);
        if (!answers_messages(window)) continue;
        const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
        if (!is_dialog_window(handle) && (style & WS_EX_TOOLWINDOW) != 0) {
            ::ShowWindow(window, SW_HIDE);
            ::SetWindowLongPtrW(window, GWL_EXSTYLE, style & ~LONG_PTR{WS_EX_TOOLWINDOW});
            ::ShowWindow(window, SW_SHOW);
        }
        ::SetWindowPos(window, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetForegroundWindow(window);
    }
    return !windows.empty();
}

// Gives 0 when no window is in the foreground, which return_focus takes as nothing to go back to.
WindowHandle foreground_window() { return reinterpret_cast<WindowHandle>(::GetForegroundWindow()); }

void return_focus(std::uint32_t process_id, WindowHandle window) {
    const HWND foreground = ::GetForegroundWindow();
    if (window == 0 || foreground == nullptr) return;
    DWORD owner = 0;
    const DWORD thread = ::GetWindowThreadProcessId(foreground, &owner);
    // Focus moves only while the given process holds the foreground, so a user who has switched to
    // another program is not interrupted. The remembered window may have closed since.
    if (owner != process_id || !::IsWindow(as_hwnd(window))) return;
    // Windows restricts which threads may change the foreground window. Sharing input state with
    // the thread that holds it lets the request through, and the detach below must follow only a
    // successful attach.
    const BOOL attached = ::AttachThreadInput(::GetCurrentThreadId(), thread, TRUE);
    ::SetForegroundWindow(as_hwnd(window));
    if (attached) ::AttachThreadInput(::GetCurrentThreadId(), thread, FALSE);
}

// Changes no window, unlike hide_process_windows. With two dialogs asking, this returns the first
// one's question and that function the last one's.
std::optional<std::string> process_dialog_question(std::uint32_t process_id, const std::filesystem::path& report_file) {
    for (const WindowHandle handle : process_windows(process_id)) {
        if (!is_dialog_window(handle)) continue;
        std::string text = dialog_question_text(handle);
        if (!is_blank(text)) return text;  // the first one
    }
    return question_in_report(report_file);
}

// True means the message was queued, not that the command ran. The zero high word of an ordinary
// menu id marks the command as coming from a menu.
bool post_menu_command(WindowHandle window, std::uint32_t command_id) {
    return ::PostMessageW(as_hwnd(window), WM_COMMAND, static_cast<WPARAM>(command_id), 0) != 0;
}

// Only requests the close: the program may still ask about unsaved work or stay open.
bool post_close(WindowHandle window) { return ::PostMessageW(as_hwnd(window), WM_CLOSE, 0, 0) != 0; }

void redraw_window(WindowHandle window) {
    // RDW_UPDATENOW waits for the window to paint, so one that does not answer is skipped.
    if (!answers_messages(as_hwnd(window))) return;
    ::RedrawWindow(as_hwnd(window), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool ask_windowless_program_to_save(const std::filesystem::path& request_file) {
    std::ofstream out(request_file, std::ios::binary | std::ios::trunc);
    out << "1";
    // Closing flushes the text, so a failed write shows in the stream state before it is returned.
    // A failed open leaves the same error state.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace vrn::platform
