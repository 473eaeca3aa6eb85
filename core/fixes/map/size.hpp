#pragma once
// The "map_size" fix: the map XML's root states the terrain's size, inside the backup its caller
// opened.

#include "core/base/error.hpp"
#include "core/checks/map/size.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// Sets width and height of the map XML's root to `terrain` (a size above 0), keeping every other
// byte, the byte-order mark and the encoding. The map XML is recorded in the backup before it is
// written; one that lies outside the mod folder is refused.
Status apply_map_size_fix(const MapFiles& files, Backup& backup, double terrain);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_map_size(const MapFiles& files, const FixPlanning& planning);
Result<FixDone> run_step_map_size(const MapRun& run);
inline constexpr FixTableRow kMapSizeRow{
    kFixMapSize,
    FixPhase::Direct,
    kNeedsGame,
    true,
    "Match the map size to the terrain",
    "width and height in map.xml are set to the size of the terrain, so the PDA map, hotspots and fields line up with the ground.",
    plan_step_map_size,
    run_step_map_size};

}  // namespace vrn
