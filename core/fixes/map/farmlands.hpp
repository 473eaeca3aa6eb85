#pragma once
// The "farmlands" fix: adds an entry to farmlands.xml for every id the farmland layer uses and the
// file lacks, and takes out entries the layer does not use or that define an id a second time. The
// layer itself is never changed.

#include <cstddef>

#include "core/base/error.hpp"
#include "core/checks/map/farmlands.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

struct Backup;  // core/store/backup.hpp

// Edits farmlands.xml as text (encoding, byte-order mark and line ends kept), records it in the
// backup and writes it once. Refuses a file outside the backup's folder, a file without
// <farmlands>, and an edit whose result would not parse; nothing is written then. Answers the
// number of ids added plus entries removed.
Result<std::size_t> apply_farmlands_fix(Backup& backup, const FarmlandsFix& fix);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_farmlands(const MapFiles& files, const FixPlanning& planning);
Result<FixDone> run_step_farmlands(const MapRun& run);
inline constexpr FixTableRow kFarmlandsRow{
    kFixFarmlands,
    FixPhase::Direct,
    kNeedsGame | kNeedsConverter,
    true,
    "Match farmlands.xml to the farmland layer",
    "Farmland ids the layer has and farmlands.xml lacks are added (price scale 1, so at the map's price per hectare). Entries for ids the layer does not have, and repeats of an id, are removed: the game skips them anyway.",
    plan_step_farmlands,
    run_step_farmlands};

}  // namespace vrn
