#pragma once
// The clean-up fixes: files both the TestRunner and the app's file audit find unused are removed,
// and folders with no file anywhere in them are listed for removal.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

// Plans the removal of the reported unused files (`unused_files`, map paths) that the file audit
// finds unused too, that no script names and no broken reference could mean. An info layer stays
// when a game XML the map references names it.
FixPlanStep fix_unused(const FixAudit& audit, std::span<const std::string> unused_files,
                       const ClaimedFiles& claimed_files);

// Whether the folder holds something: a file, a folder whose name begins with ".", or a
// sub-folder that holds something (entries whose kind cannot be read are passed over). When it
// does, the topmost folder of each empty branch below it is added to `empty`. Removes nothing.
bool prune_empty_dirs(const std::filesystem::path& folder, std::vector<std::filesystem::path>& empty);

struct EmptyDirsPlan {
    FixPlanStep step;                            // one item per empty folder, map path, sorted
    std::vector<std::filesystem::path> folders;  // the same folders as full paths, in that order
};

EmptyDirsPlan fix_empty_dirs(const std::filesystem::path& work_dir);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_unused(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_unused(const AuditedRun& run);
inline constexpr FixTableRow kUnusedRow{
    kFixUnused,
    FixPhase::AfterAudit,
    kNeedsTestRun,
    true,
    "Remove unused files",
    "Files both the TestRunner and the app's file audit find unused, that no script names and no broken reference could mean. An info layer goes too, unless a base game config the map uses loads it from the map by its name.",
    plan_step_unused,
    run_step_unused,
    PlanTurn::InRunOrder,
    FixItems::ChangedFiles};

Result<std::optional<FixPlanStep>> plan_step_empty_dirs(FixPlanning& planning);
Result<FixDone> run_step_empty_dirs(const FixRunInputs& in);
inline constexpr FixTableRow kEmptyDirsRow{kFixEmptyDirs,
                                           FixPhase::Direct,
                                           0,
                                           true,
                                           "Remove empty folders",
                                           "Folders with no file anywhere in them are removed.",
                                           plan_step_empty_dirs,
                                           run_step_empty_dirs,
                                           PlanTurn::InRunOrder,
                                           FixItems::ChangedFiles};

}  // namespace vrn
