#pragma once
// The duplicate file fixes. Base-game duplicates: map files the TestRunner finds byte for byte the
// same as a game file (and the map files identical to those) are compared again and, when still
// identical, replaced by the game's file ("$data/..."). Duplicates: of each set of identical map
// files one referenced copy is kept and the others are merged into it. Nothing is written here;
// the runner's file removal rewrites the references and removes the copies.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

// Whether both files can be read and hold the same bytes; sizes are compared before any reading.
bool files_identical(const std::filesystem::path& a, const std::filesystem::path& b);

// Plans the replacement of the run's base-game copies (`facts.basegame_copies`, widened by the
// run's sets of identical map files) by the game's files.
FixPlanStep fix_base_dupes(const FixAudit& audit, const IssueFacts& facts, const ClaimedFiles& claimed_files);

// Plans the merges of the run's sets of identical map files (`duplicate_sets`), each member
// compared again with the kept file.
FixPlanStep fix_duplicates(const FixAudit& audit, std::span<const std::vector<std::string>> duplicate_sets,
                           const ClaimedFiles& claimed_files);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_base_dupes(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_base_dupes(const AuditedRun& run);
inline constexpr FixTableRow kBaseDupesRow{
    kFixBaseDupes,
    FixPhase::AfterAudit,
    kNeedsTestRun,
    true,
    "Use the game's files instead of identical copies",
    "Textures and sounds that are byte for byte the same as a base game file: every reference is pointed at the game's file ($data/...) and the copy is removed. Info layers keep the map's own copy.",
    plan_step_base_dupes,
    run_step_base_dupes,
    PlanTurn::InRunOrder,
    FixItems::ChangedFiles};

FixPlanStep plan_step_duplicates(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_duplicates(const AuditedRun& run);
inline constexpr FixTableRow kDuplicatesRow{
    kFixDuplicates,
    FixPhase::AfterAudit,
    kNeedsTestRun,
    true,
    "Merge identical files",
    "Of each set of identical textures, sounds, info layers or XML lists (that name no other file) the first referenced one is kept. References to the others are pointed at it and the others are removed. Info layers that share a file load the same start values in the game; to paint them differently in GIANTS Editor later, give each its own file again. Weight maps the map i3d paints into are left alone.",
    plan_step_duplicates,
    run_step_duplicates};

}  // namespace vrn
