#include "core/base/mapnaming.hpp"

#include "core/base/pathtext.hpp"
#include "core/base/perthread.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

struct MapNaming {
    bool open = false;
    std::optional<fs::path> root;  // lexically normal
};

// A thread_local pointer rather than an object: MinGW frees a thread's emulated variables before
// their destructors run (see platform/threadexit.hpp).
MapNaming& thread_naming() {
    thread_local MapNaming* naming = nullptr;
    return thread_object(naming, [] { return MapNaming{}; });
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
