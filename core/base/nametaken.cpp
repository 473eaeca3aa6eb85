/*
 * Asks for the exact path first and reads the whole folder only when nothing stands there. The
 * names are then compared in lower case, so an entry "Maps" is found when "maps" is asked for.
 */
#include "core/base/nametaken.hpp"

#include "core/base/fileops.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"

namespace vrn {

namespace fs = std::filesystem;

std::optional<fs::path> entry_taking_name(const fs::path& path) {
    fs::file_type type = fs::file_type::none;
    if (file_ops().entry_type(path, type) || type != fs::file_type::not_found) return path;
    const fs::path name = path.filename();
    // A path such as "a/" or "/" has no last part to compare.
    if (name.empty()) return std::nullopt;
    const std::string lower = to_lower_unicode(path_utf8(name));
    std::vector<fs::directory_entry> entries;
    const std::error_code ec =
        file_ops().list_folder(path.parent_path().empty() ? fs::path(".") : path.parent_path(), entries);
    // A folder that is not there holds no name.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return path;
    for (const fs::directory_entry& entry : entries)
        if (to_lower_unicode(path_utf8(entry.path().filename())) == lower) return entry.path();
    return std::nullopt;
}

bool name_taken(const fs::path& path) { return entry_taking_name(path).has_value(); }

}  // namespace vrn
