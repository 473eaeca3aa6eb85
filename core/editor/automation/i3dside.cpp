#include "core/editor/automation/i3dside.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t shapes_block_bytes = 1048576;
constexpr std::string_view shapes_attribute = "externalShapesFile=\"";
constexpr std::string_view scene_start = "<Scene";

std::string file_name_text(const fs::path& path) { return utf8_lossy(path_utf8(path.filename())); }

// The folder to list for a scene: its parent, or the current folder.
fs::path scene_folder(const fs::path& i3d) { return i3d.has_parent_path() ? i3d.parent_path() : fs::path("."); }

// The entries of the folder as the listing gives them, skipping unreadable ones; empty when the
// folder cannot be listed.
std::vector<fs::directory_entry> folder_entries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    return entries;
}

// A file in the sense of both scans: its metadata (links followed) reads and is not a folder.
bool is_readable_non_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_status status = entry.status(ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

// The text after the name's last dot; none when there is no dot or the only dot leads the name.
std::optional<std::string_view> extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Searches `text` for `needle` from where an occurrence could first have been completed by the
// bytes after `searched` (what earlier searches covered without a match).
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t searched) {
    const std::size_t from = searched >= needle.size() ? searched - needle.size() + 1 : 0;
    return text.find(needle, from);
}

std::string normalised_shapes_value(std::string_view value) {
    std::string text(value);
    std::ranges::replace(text, '\\', '/');
    std::string_view rest = text;
    while (rest.starts_with("./")) rest.remove_prefix(2);
    return std::string(rest);
}

}  // namespace

std::vector<fs::path> i3d_sibling_files(const fs::path& i3d) {
    const std::string prefix = to_lower_unicode(file_name_text(i3d)) + ".";
    std::vector<fs::path> siblings;
    for (const fs::directory_entry& entry : folder_entries(scene_folder(i3d))) {
        if (!is_readable_non_folder(entry)) continue;
        const fs::path name = entry.path().filename();
        if (!to_lower_unicode(file_name_text(name)).starts_with(prefix)) continue;
        siblings.push_back(i3d.parent_path() / name);
    }
    return siblings;
}

bool reads_shapes_file(const fs::path& scene, const std::string& shapes_name) {
    auto opened = open_regular_file(scene);
    if (!opened) return false;
    std::string block(shapes_block_bytes, '\0');
    std::string text;
    std::size_t attribute = std::string::npos;
    std::size_t head_end = std::string::npos;
    std::size_t searched = 0;
    while (true) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), opened->file.get());
        if (got == 0) return false;  // the end of the file, or a read error
        // A scene's head is read no further than a text file may reach.
        if (text.size() > read_limit(ReadKind::Text).max_bytes) return false;
        text += utf8_lossy(std::string_view(block.data(), got));
        if (attribute == std::string::npos) attribute = find_from(text, shapes_attribute, searched);
        if (head_end == std::string::npos) head_end = find_from(text, scene_start, searched);
        searched = text.size();
        // The attribute belongs to the head, which ends where the scene begins.
        if (attribute != std::string::npos && attribute < head_end) {
            const std::size_t value = attribute + shapes_attribute.size();
            const std::size_t quote = text.find('"', value);
            if (quote == std::string::npos) continue;  // the value goes on in the next block
            return iequals_ascii(normalised_shapes_value(std::string_view(text).substr(value, quote - value)),
                                 shapes_name);
        }
        if (head_end != std::string::npos) return false;
        if (got < block.size()) return false;
    }
}

std::vector<fs::path> i3ds_sharing_shapes(const fs::path& i3d) {
    std::vector<fs::path> sharing;
    if (!i3d.has_filename()) return sharing;
    const std::string own_name = file_name_text(i3d);
    const std::string shapes_name = own_name + ".shapes";
    for (const fs::directory_entry& entry : folder_entries(scene_folder(i3d))) {
        const fs::path name = entry.path().filename();
        const std::string text = file_name_text(name);
        const auto extension = extension_of(text);
        if (!extension || !iequals_ascii(*extension, "i3d")) continue;
        if (iequals_ascii(text, own_name)) continue;
        if (!reads_shapes_file(entry.path(), shapes_name)) continue;
        sharing.push_back(i3d.parent_path() / name);
    }
    return sharing;
}

}  // namespace vrn
