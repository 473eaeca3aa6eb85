#pragma once
// The path names fix: a folder or file whose name holds a bracket is missed by the TestRunner's
// reference scan, which then reports the files as unused although the map uses them. The fix
// renames the outermost bracketed folder (or the file) to a name without brackets; the runner's
// file-moving step moves the files and rewrites every reference to them.

#include <span>
#include <string>
#include <string_view>

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

// "textures(old)" -> "textures_old", "tree[2].dds" -> "tree_2.dds": each run of brackets and
// underscores becomes one "_", "_." becomes "." and trailing "_" go. May be empty.
std::string bracket_free_name(std::string_view name);

// Plans the renames for the files the TestRunner reports unused (`unused_files`, map paths) that
// lie in a bracketed folder or have a bracketed name. Files the audit itself finds unused are left
// to the unused-files fix; files earlier steps take are left alone.
FixPlanStep fix_path_names(const FixAudit& audit, std::span<const std::string> unused_files,
                           const ClaimedFiles& claimed_files);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_path_names(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_path_names(const AuditedRun& run);
inline constexpr FixTableRow kPathNamesRow{
    kFixPathNames,
    FixPhase::AfterAudit,
    kNeedsTestRun,
    true,
    "Rename folders with brackets",
    "The TestRunner misses references to files whose path has brackets in it ( ) [ ] { }, and lists them as unused although the map uses them. The folder (or file) with the brackets is renamed without them, and every reference to the files in it is rewritten.",
    plan_step_path_names,
    run_step_path_names};

}  // namespace vrn
