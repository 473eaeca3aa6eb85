#pragma once
// The map check's translation step: texts that some of the mod's languages have and others lack,
// counted only where a player would see the game's "Missing translation" placeholder.

#include <vector>

#include "core/base/gameenv.hpp"
#include "core/checks/finding.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// Findings of the area "Translations" on "modDesc.xml": a warning for the texts English lacks,
// then one note for all other languages together. Never fails; a mod folder that cannot be listed
// or a mod without texts gives none.
std::vector<MapCheckFinding> check_map_translations(const MapFiles& files, const GameEnv& env);

}  // namespace vrn
