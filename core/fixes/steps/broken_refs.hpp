#pragma once
// The broken references fix: a reference in an XML or i3d file that reaches no file is pointed at
// the one file that is meant: the only map file of that name (another folder or another letter
// case), else the only file in the folder it names whose name differs by one typing slip, else the
// game's only file of that name ("$data/..."). A path into a game install becomes "$data/...", and
// a shapes file is only ever the holder's own. The new text is written as the game reads the
// holder: an i3d from its own folder, an XML file from the top of the mod. Whatever is not sure is
// left alone with its reason. Planned from the audit; the edits are text edits.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// One reference to rewrite: in the holder (file number), the text at `offset` becomes `new_text`.
struct BrokenRefEdit {
    std::size_t holder = 0;
    std::size_t offset = 0;
    std::string old_text;
    std::string new_text;

    friend bool operator==(const BrokenRefEdit&, const BrokenRefEdit&) = default;
};

struct BrokenRefsPlan {
    FixPlanStep step;                  // items and skipped notes under the holder's map path
    std::vector<BrokenRefEdit> edits;  // by holder, then text order
    // The holders edited and the files the new references name: the later steps of the plan leave
    // them where they are.
    std::set<std::size_t> touched;
};

// The reference to the target read from the folder ("/" separators, ".." steps; the target's own
// path from the top of the map, where the folder is empty).
std::string relative_reference(std::string_view folder, std::string_view target);

// Plans the repairs in every XML and i3d file that no earlier step takes and something loads (a
// file the audit finds unused is not the map's to mend); a reference is never pointed at a file
// an earlier step takes.
BrokenRefsPlan fix_broken_refs(const FixAudit& audit, const ClaimedFiles& claimed_files);

// Writes the edits, each holder recorded in the backup first; a reference whose text moved since
// the audit stops the run before that holder is written. Done is the number of references.
Result<FixDone> apply_broken_refs(const FixAudit& audit, Backup& backup, const std::vector<BrokenRefEdit>& edits);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_broken_refs(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_broken_refs(const AuditedRun& run);
inline constexpr FixTableRow kBrokenRefsRow{
    kFixBrokenRefs,
    FixPhase::AfterAudit,
    kNeedsTestRun,
    true,
    "Repair references to files that do not exist",
    "A reference in an i3d or XML file that leads nowhere is pointed at the file that is meant, where the map has exactly one candidate: a file of that name in another folder, or one in the same folder whose name differs by a typing slip. A reference that differs from its file only in upper and lower case is written the way the file is named. A reference the map has no file for, where the game has exactly one of that name, gets the game's path. A copy of a game shader gets the game's path for the game's textures, and a store item whose XML the map does not have is removed. An i3d with broken references that nothing in the map loads is removed with its shapes file.",
    plan_step_broken_refs,
    run_step_broken_refs,
    PlanTurn::InRunOrder,
    FixItems::ChangedFiles};

}  // namespace vrn
