#pragma once
// The file fixes that take copies out of a map: game files copied in with the folders of a game
// installation ("…/Farming Simulator 25/data/…"), which references then reach in the game itself,
// and the descriptors ("modDesc.xml" below the top folder, any "prefabDesc.xml") that came along
// with mods and prefabs copied into the map. Both only plan: the runner carries out the file plan.

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

// Every copy of a game file whose game original exists becomes a Game fate; copies that stay are
// skipped with their reason. Files earlier steps of the plan take are left out.
FixPlanStep fix_embedded_game(const FixAudit& audit, const ClaimedFiles& claimed_files);

// Every descriptor other than the top folder's "modDesc.xml" is Removed, noted with the number of
// references other files make to it. Nothing is planned for a map without a top descriptor.
FixPlanStep fix_extra_descs(const FixAudit& audit, const ClaimedFiles& claimed_files);

}  // namespace vrn
