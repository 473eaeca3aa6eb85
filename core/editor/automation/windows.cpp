/*
 * Looks at the editor's windows and menus and brings the texts found there to one comparable form.
 * A Recent Files entry loses its number prefix, doubled ampersands and invisible marks before it
 * is compared, and a Save entry loses its ampersand and shortcut. The searches return the command
 * id of the first match, or nothing. No state is kept between calls, so an answer holds only for
 * the moment it was asked for.
 */
#include "core/editor/automation/windows.hpp"

#include <algorithm>
#include <array>

#include "core/base/unicode.hpp"

namespace vrn {

namespace {

// Menu texts are read into 128 units when looking for "Save".
constexpr std::size_t save_text_units = 128;
constexpr int deepest_submenu = 4;

// Direction marks and the zero-width no-break space that menus put around paths.
constexpr std::array<char32_t, 12> invisible_marks = {0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D,
                                                      0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0xFEFF};

// `from` must not be empty: an empty search text is found at every position and the loop would
// never move on. Hits do not overlap and inserted text is not searched again, so "&&&" with "&&"
// turned into "&" gives "&&".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(text.substr(pos));
    return out;
}

std::string without_invisible_marks(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0, len = 0; pos < text.size(); pos += len) {
        const char32_t cp = decode_utf8(text, pos, len);
        if (std::find(invisible_marks.begin(), invisible_marks.end(), cp) == invisible_marks.end())
            out.append(text.substr(pos, len));
    }
    return out;
}

// "&Save\tCtrl+S" -> "save".
std::string menu_command_name(std::string_view text) {
    std::string plain = replace_all(text, "&", "");
    plain = plain.substr(0, plain.find('\t'));
    return to_lower_unicode(trim_white_space(plain));
}

}  // namespace

std::string normalize_path_text(std::string_view text) {
    return to_lower_unicode(replace_all(trim_white_space(text), "\\", "/"));
}

// `path_text` must already be in the form normalize_path_text gives, since only the entry is
// normalised here. "&1 C:\Maps\A.i3d" loses "&", then "1", and ends as "c:/maps/a.i3d".
bool menu_item_matches(std::string_view item_text, std::string_view path_text) {
    std::string_view rest = item_text;
    if (rest.starts_with('&')) rest.remove_prefix(1);
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
    const std::string unescaped = replace_all(rest, "&&", "&");
    // The marks go before the trimming inside normalize_path_text, so that a space shielded by a
    // mark at either end is trimmed too.
    return normalize_path_text(without_invisible_marks(unescaped)) == path_text;
}

std::optional<std::uint32_t> find_menu_item(const platform::Menu& menu, std::string_view path_text, int depth) {
    for (const platform::MenuEntry& entry : menu) {
        if (entry.submenu) {
            if (depth >= deepest_submenu) continue;
            if (auto found = find_menu_item(*entry.submenu, path_text, depth + 1)) return found;
            continue;
        }
        if (entry.id == platform::no_menu_command) continue;
        if (menu_item_matches(entry.text, path_text)) return entry.id;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> find_save_command(const platform::Menu& menu_bar) {
    for (const platform::MenuEntry& top : menu_bar) {
        if (!top.submenu) continue;
        for (const platform::MenuEntry& entry : *top.submenu) {
            if (entry.submenu || entry.id == platform::no_menu_command) continue;
            if (menu_command_name(entry.text) == "save") return entry.id;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> find_save_command(platform::WindowHandle main_window) {
    auto menu = platform::window_menu(main_window, save_text_units);
    if (!menu) return std::nullopt;
    return find_save_command(*menu);
}

std::optional<EditorMainWindow> editor_main_window(std::uint32_t process_id) {
    for (platform::WindowHandle window : platform::process_windows(process_id)) {
        // Zero text units are enough, as only the presence of a menu counts here.
        if (platform::window_menu(window, 0)) return EditorMainWindow{window, platform::window_title(window)};
    }
    return std::nullopt;
}

std::string editor_dialog_note(std::uint32_t process_id, const std::filesystem::path& report_file) {
    if (auto question = platform::process_dialog_question(process_id, report_file))
        return " It was waiting on a question: \"" + *question + "\".";
    // Without a readable question, a second window beside the main one is taken for a dialog.
    if (platform::process_windows(process_id).size() >= 2) return " A dialog was open in the editor.";
    return {};
}

}  // namespace vrn
