#pragma once
// The run steps of the fixes that change the map's own files through its located descriptor, map
// XML and i3d: the map entry, the map size, farmlands, layers and foliage names.

#include <filesystem>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/run/planmap.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/store/mapfiles.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// What a map-level fix runs on: the map's files, located just before it.
struct MapRun {
    const MapFiles& files;
    const GameEnv& env;
    Backup& backup;
    MapcheckScratch paths;
};

// The run steps of the map-level fixes, each a row's run in the fix table.

}  // namespace vrn
