/*
 * Gathers what detection needs to know about the machine into one DetectInputs, so that the search
 * itself works from plain values. The other functions turn those raw values into usable paths and
 * keep the result lists free of repeats.
 */
#include "core/store/detectinputs.hpp"

#include "core/base/error.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"
#include "platform/env.hpp"

namespace vrn {

namespace fs = std::filesystem;

std::optional<std::string> env_value(const DetectInputs& in, std::string_view name) {
    if (!in.env) return std::nullopt;
    auto value = in.env(name);
    // A variable set to nothing counts as unset; otherwise a caller joining "Documents" to it
    // would get a path relative to the current folder.
    if (value && value->empty()) return std::nullopt;
    return value;
}

fs::path path_from_utf8(std::string_view text) { return utf8_path(text); }

std::vector<fs::path> uninstall_locations(std::string_view name, const std::vector<platform::UninstallEntry>& entries) {
    std::vector<fs::path> out;
    const std::string needle = to_lower_unicode(name);
    for (const auto& entry : entries) {
        // A substring match, so a display name with extra words around the wanted one still
        // counts.
        if (to_lower_unicode(entry.display_name).find(needle) == std::string::npos) continue;
        std::string_view location = trim_white_space(entry.install_location);
        if (location.empty()) continue;
        while (!location.empty() && location.front() == '"') location.remove_prefix(1);
        while (!location.empty() && location.back() == '"') location.remove_suffix(1);
        out.push_back(path_from_utf8(location));
    }
    return out;
}

DetectInputs system_detect_inputs() {
    DetectInputs in;
    in.env = [](std::string_view name) { return platform::env_var(name); };
    in.uninstall_entries = platform::uninstall_entries();
    in.drive_roots = platform::drive_roots();
    const auto programs = platform::program_folders();
    in.program_files_x86 = programs.x86;
    in.program_files = programs.native;
    in.home = platform::home_dir();
    in.exe_path = platform::current_exe_path();
    in.current_dir = platform::current_dir();
    return in;
}

// The first spelling stays and later ones differing only in ASCII case or trailing separators are
// dropped. add_proton_profiles reads an unchanged list size as a repeat.
void add_unique_path(std::vector<std::string>& list, const fs::path& path) {
    std::string text = path_display(path);
    while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    if (text.empty()) return;
    for (const std::string& entry : list)
        if (iequals_ascii(entry, text)) return;
    list.push_back(std::move(text));
}

}  // namespace vrn
