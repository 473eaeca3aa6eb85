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

struct FixPlanning;
struct MapFiles;

// The plans of the map-level fixes, each a row's plan in the fix table; each hands back its step
// even when it finds nothing.

}  // namespace vrn
