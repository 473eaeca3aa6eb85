#include "core/base/mapnaming.hpp"

#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

struct MapNaming {
    bool open = false;
    std::optional<fs::path> root;  // lexically normal
};

MapNaming& thread_naming() {
    thread_local MapNaming naming;
    return naming;
}

}  // namespace

MapNamingScope::MapNamingScope() : outermost_(!thread_naming().open) { thread_naming().open = true; }

MapNamingScope::~MapNamingScope() {
    if (!outermost_) return;
    thread_naming() = {};
}

void name_map_files_from(const fs::path& root) {
    MapNaming& naming = thread_naming();
    if (naming.open) naming.root = root.lexically_normal();
}

std::optional<std::string> map_relative_name(const fs::path& path) {
    const MapNaming& naming = thread_naming();
    if (!naming.root || path.empty()) return std::nullopt;
    const fs::path relative = path.lexically_normal().lexically_relative(*naming.root);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    return generic_path_utf8(relative);
}

}  // namespace vrn
