#include "core/base/nametaken.hpp"

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"

namespace vrn {

namespace fs = std::filesystem;

std::optional<fs::path> entry_taking_name(const fs::path& path) {
    if (path_entry_exists(path)) return path;
    const fs::path name = path.filename();
    if (name.empty()) return std::nullopt;
    const std::string lower = to_lower_unicode(path_utf8(name));
    std::error_code ec;
    fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (to_lower_unicode(path_utf8(it->path().filename())) == lower) return it->path();
    return std::nullopt;
}

bool name_taken(const fs::path& path) { return entry_taking_name(path).has_value(); }

}  // namespace vrn
