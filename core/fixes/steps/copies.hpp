#pragma once
// The file fixes that take copies out of a map: game files copied in with the folders of a game
// installation ("…/Farming Simulator 25/data/…"), which references then reach in the game itself,
// and the descriptors ("modDesc.xml" below the top folder, any "prefabDesc.xml") that came along
// with mods and prefabs copied into the map. Both only plan: the runner carries out the file plan.

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

// Every copy of a game file whose game original exists becomes a Game fate; copies that stay are
// skipped with their reason. Files earlier steps of the plan take are left out.
FixPlanStep fix_embedded_game(const FixAudit& audit, const ClaimedFiles& claimed_files);

// Every descriptor other than the top folder's "modDesc.xml" is Removed, noted with the number of
// references other files make to it. Nothing is planned for a map without a top descriptor.
FixPlanStep fix_extra_descs(const FixAudit& audit, const ClaimedFiles& claimed_files);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_embedded_game(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_embedded_game(const AuditedRun& run);
inline constexpr FixTableRow kEmbeddedGameRow{
    kFixEmbeddedGame,
    FixPhase::AfterAudit,
    0,
    true,
    "Use the game's files instead of copies saved under their full path",
    "Files saved inside the map under \"...Farming Simulator 25/data/...\" are base game files. Every reference to them is pointed at the game ($data/...) and the copies are removed.",
    plan_step_embedded_game,
    run_step_embedded_game};

FixPlanStep plan_step_extra_descs(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_extra_descs(const AuditedRun& run);
inline constexpr FixTableRow kExtraDescsRow{
    kFixExtraDescs,
    FixPhase::AfterAudit,
    0,
    true,
    "Remove extra modDesc.xml and prefabDesc.xml files",
    "A map has one modDesc.xml, in its top folder, and no prefabDesc.xml. The others are leftovers of mods and prefabs that were copied into the map: they are removed, and so is every reference to them. What they came with (models, textures, placeable XMLs) stays.",
    plan_step_extra_descs,
    run_step_extra_descs,
    PlanTurn::InRunOrder,
    FixItems::ChangedFiles};

}  // namespace vrn
