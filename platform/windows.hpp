#pragma once
// Windows of other programs: what this program needs to drive an outside program through its
// top-level windows (GIANTS Editor above all). A Windows build supplies its own windows.cpp behind
// this header, with the window functions of the system. Where other programs' windows cannot be
// reached (Linux), the answers are those of a machine without them, and a program started from
// here talks through its process and files instead (see the request and report files below).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vrn::platform {

// A top-level window; 0 is no window.
using WindowHandle = std::uintptr_t;

// The id a menu reports for a submenu or a separator: never a command.
inline constexpr std::uint32_t no_menu_command = 0xFFFFFFFFu;

// One entry of a window's menu, read by position: its text (ampersands and the tab before the
// shortcut as the menu holds them), its command id, and its entries when it opens a submenu.
struct MenuEntry {
    std::string text;
    std::uint32_t id = no_menu_command;
    std::optional<std::vector<MenuEntry>> submenu;
};
using Menu = std::vector<MenuEntry>;

// Whether this system lets us see and drive other programs' windows at all.
bool other_programs_windows_exist();

// The visible top-level windows of the process, in the system's enumeration order.
std::vector<WindowHandle> process_windows(std::uint32_t process_id);
// A message box or dialog box.
bool is_dialog_window(WindowHandle window);
// The window's text, invalid characters shown as U+FFFD; empty when it has closed.
std::string window_title(WindowHandle window);
// The window's menu bar with its submenus down to four levels; none when it has no menu.
// `text_units` is the length at which entry texts are cut.
std::optional<Menu> window_menu(WindowHandle window, std::size_t text_units);

// Keeps the process's windows out of sight (off screen, out of the taskbar, still drawing) and
// brings its dialogs to the middle of the screen; returns the question of an open dialog, the
// last one that asks any: a message box's text, or the title of a dialog without one.
// `report_file` is where a windowless program reports an open question.
std::optional<std::string> hide_process_windows(std::uint32_t process_id, const std::filesystem::path& report_file);
// Undoes the hiding and brings the windows forward; true when the process had a visible window.
bool show_process_windows(std::uint32_t process_id);
// The window in the foreground now; 0 when there is none.
WindowHandle foreground_window();
// Gives the foreground back to the window when the process has taken it; nothing otherwise.
void return_focus(std::uint32_t process_id, WindowHandle window);
// The question of the first open dialog that asks one (as above), or the one reported in
// `report_file`.
std::optional<std::string> process_dialog_question(std::uint32_t process_id, const std::filesystem::path& report_file);

// Posts a menu command or the close request to a window; false when it could not be posted.
bool post_menu_command(WindowHandle window, std::uint32_t command_id);
bool post_close(WindowHandle window);
// Has the window draw a frame now, hidden or not.
void redraw_window(WindowHandle window);

// A windowless program is asked to save by writing its request file; false when it cannot be written.
bool ask_windowless_program_to_save(const std::filesystem::path& request_file);

}  // namespace vrn::platform
