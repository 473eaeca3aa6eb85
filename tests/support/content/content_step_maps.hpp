#pragma once
// Small maps for the content steps that read bales, tree types, contract vehicles and effects:
// a descriptor, maps/map.i3d and maps/map.xml with the given body, plus any further files, and
// the scan context over them.
//
//   StepMap map(dir.path(), "<bales filename=\"maps/bales.xml\"/>", {{"maps/bales.xml", "..."}});
//   ScanContext ctx = map.context();

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/content/scancontext.hpp"
#include "core/store/mapfiles.hpp"
#include "support/maps/map_tree.hpp"

namespace vrn::test {

class StepMap {
public:
    // Writes the map; `game_dir` becomes the environment's game folder when given.
    StepMap(const std::filesystem::path& dir, std::string_view map_body, const std::vector<TreeFile>& files,
            std::optional<std::filesystem::path> game_dir = std::nullopt);
    StepMap(const StepMap&) = delete;
    StepMap& operator=(const StepMap&) = delete;

    // A fresh context over the files as they are now (the map and environment outlive it).
    ScanContext context() const;

    MapFiles map;
    GameEnv env;
};

// The position of a listed file, by its exact lower-case path; SIZE_MAX when absent.
std::size_t listed_pos(const ScanContext& ctx, std::string_view lower_path);

}  // namespace vrn::test
