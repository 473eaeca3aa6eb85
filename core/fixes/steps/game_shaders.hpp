#pragma once
// The game shaders fix: a map's copy of a game shader XML that its i3d materials use is replaced by
// the game's own shader ("$data/shaders/<name>") when the game's shader has every variation the
// materials ask of it; a custom shader XML nothing uses is removed. Nothing is written here.

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

FixPlanStep fix_game_shaders(const FixAudit& audit, const ClaimedFiles& claimed_files);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_game_shaders(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_game_shaders(const AuditedRun& run);
inline constexpr FixTableRow kGameShadersRow{
    kFixGameShaders,
    FixPhase::AfterAudit,
    0,
    true,
    "Use the game's shaders instead of copies",
    "Shader XMLs in the map that the game has under the same name (vehicleShader.xml, buildingShader.xml, ...) are replaced by the game's own: every reference is pointed at $data/shaders/ and the copies are removed. A copy stays when a material uses a shader variation the game's shader does not have. A shader XML nothing in the map uses is removed.",
    plan_step_game_shaders,
    run_step_game_shaders,
    PlanTurn::InRunOrder,
    FixItems::ChangedFiles};

}  // namespace vrn
