#pragma once
// GIANTS Editor's windows as this program sees them: the normal form in which paths, window
// titles, menu texts and link-file contents are compared; the search of its menu for "Save" and a
// Recent Files entry; its main window, and the question an open dialog asks. The windows
// themselves are reached through platform/windows.hpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows.hpp"

namespace vrn {

// Surrounding white space removed, backslashes turned into "/", then Unicode lower-case. Two path
// texts name the same file when they are equal; nothing else is normalised.
std::string normalize_path_text(std::string_view text);

// Whether a Recent Files entry such as "&1 C:\maps\map.i3d" names the path text.
bool menu_item_matches(std::string_view item_text, std::string_view path_text);

// The first entry in menu order (depth first, submenus down to four levels below the menu bar)
// whose text names the path text. Callers start at the menu bar with depth 0.
std::optional<std::uint32_t> find_menu_item(const platform::Menu& menu, std::string_view path_text, int depth);
// Menu texts are read into this many units when looking for a Recent Files entry.
inline constexpr std::size_t recent_files_text_units = 1024;

// The id of the first "Save" entry directly inside one of the menu bar's submenus ("&Save\tCtrl+S"
// counts; "Save As..." and "Save All" do not).
std::optional<std::uint32_t> find_save_command(const platform::Menu& menu_bar);
std::optional<std::uint32_t> find_save_command(platform::WindowHandle main_window);

struct EditorMainWindow {
    platform::WindowHandle window = 0;
    std::string title;
};
// The first of the process's windows that has a menu, with its current title.
std::optional<EditorMainWindow> editor_main_window(std::uint32_t process_id);

// The note appended to a time-out text: the open dialog's question, that a dialog was open, or
// nothing. `report_file` is where a windowless editor reports a question.
std::string editor_dialog_note(std::uint32_t process_id, const std::filesystem::path& report_file);

}  // namespace vrn
