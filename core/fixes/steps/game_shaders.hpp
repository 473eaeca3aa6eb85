#pragma once
// The game shaders fix: a map's copy of a game shader XML that its i3d materials use is replaced by
// the game's own shader ("$data/shaders/<name>") when the game's shader has every variation the
// materials ask of it; a custom shader XML nothing uses is removed. Nothing is written here.

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

FixPlanStep fix_game_shaders(const FixAudit& audit, const ClaimedFiles& claimed_files);

}  // namespace vrn
