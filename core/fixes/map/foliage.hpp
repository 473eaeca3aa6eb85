#pragma once
// The "foliage_names" fix: renames a crop's foliage layer, and what refers to it by name in the
// mod's XML files, to the crop's name.

#include <cstddef>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/checks/map/foliage.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct Backup;  // core/store/backup.hpp

// Renames the layers of read_map_fruit_types: the FoliageType names in the map i3d, and the
// foliageTypeName and layerName attributes in the map i3d and every XML file of the mod. Each
// file is recorded in the backup before it is written, keeping its encoding; a file whose edited
// text would not parse, or that lies outside the mod folder, ends the fix before it is written.
// Answers the number of files written (0 when nothing is to be renamed).
Result<std::size_t> apply_foliage_names_fix(const MapFiles& files, const GameEnv& env, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_foliage_names(const MapFiles& files, const FixPlanning& planning);
Result<FixDone> run_step_foliage_names(const MapRun& run);
inline constexpr FixTableRow kFoliageNamesRow{
    kFixFoliageNames,
    FixPhase::Direct,
    kNeedsGame,
    true,
    "Name foliage layers after their crops",
    "The game finds a crop's foliage layer by the crop's name. A layer of the map i3d made from the crop's foliage XML but named otherwise (\"meadowUS\" for the crop meadow) is renamed to the crop, together with what refers to it by name: procedural placement rules in the i3d and paintable foliage in the map's XML files.",
    plan_step_foliage_names,
    run_step_foliage_names};

}  // namespace vrn
