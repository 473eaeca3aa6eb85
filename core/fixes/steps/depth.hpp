#pragma once
// The nesting depth fix: the files of every folder nested deeper than the allowed number of folder
// levels move into one folder at the deepest allowed level, named after the folders it replaces
// ("a/b/c/d/x.dds" with two levels allowed goes to "a/b_c_d/x.dds"). The runner's file-moving step
// moves them and rewrites every reference to them and every relative reference inside them.

#include <cstdint>

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

inline constexpr std::uint64_t kStandardFolderDepth = 5;

// Plans the moves for folders deeper than `max_depth` folder levels; nothing when it is 0.
FixPlanStep fix_depth(const FixAudit& audit, std::uint64_t max_depth, const ClaimedFiles& claimed_files);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_depth(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_depth(const AuditedRun& run);
inline constexpr FixTableRow kDepthRow{
    kFixDepth,
    FixPhase::AfterAudit,
    kNeedsTestRun,
    true,
    "Move folders that are nested too deep",
    "The files of every folder below the allowed depth move into a folder at an allowed level. Every reference to them, and every relative reference inside them, is rewritten. Emptied folders are removed.",
    plan_step_depth,
    run_step_depth};

}  // namespace vrn
