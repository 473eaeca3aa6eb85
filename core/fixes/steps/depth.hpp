#pragma once
// The nesting depth fix: the files of every folder nested deeper than the allowed number of folder
// levels move into one folder at the deepest allowed level, named after the folders it replaces
// ("a/b/c/d/x.dds" with two levels allowed goes to "a/b_c_d/x.dds"). The runner's file-moving step
// moves them and rewrites every reference to them and every relative reference inside them.

#include <cstdint>

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

inline constexpr std::uint64_t kStandardFolderDepth = 5;

// Plans the moves for folders deeper than `max_depth` folder levels; nothing when it is 0.
FixPlanStep fix_depth(const FixAudit& audit, std::uint64_t max_depth, const ClaimedFiles& claimed_files);

}  // namespace vrn
