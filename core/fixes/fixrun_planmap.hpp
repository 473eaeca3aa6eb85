#pragma once
// The plan steps of the fixes that change the map's own files (its entry in modDesc.xml, its
// size, farmlands, layers and foliage names), made from the map's located files. Kept apart from
// the TestRunner result's declarations, whose picture size is a record of its own.

#include <filesystem>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"

namespace vrn {

// The GRLE converter (empty when the options carry none) and the folder the layer conversions
// write into: "mapcheck" in the options' scratch folder, or in the system's temporary folder.
struct MapcheckScratch {
    std::filesystem::path converter;
    std::filesystem::path scratch;
};
MapcheckScratch mapcheck_scratch_paths(const FixRunOptions& options);

// Appends the eight map-level steps (map_entry to foliage_names), each even when it finds
// nothing; appends none when the map's descriptor, map XML or i3d cannot be located.
void plan_map_level(std::vector<FixPlanStep>& steps, const std::filesystem::path& work_dir, const GameEnv& env,
                    const FixRunOptions& options);

}  // namespace vrn
