#pragma once
// The map check's crop step: the crops the map registers, each crop's file, its fill type and its
// foliage layer in the map i3d, checked as the game checks them while it loads the map.

#include <vector>

#include "core/base/gameenv.hpp"
#include "core/checks/finding.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// Findings of the area "Crops", filed under the fruit types list (map.xml's fruitTypes file, or
// map.xml itself). A layer that only has another name names the fix "foliage_names" when that
// fix would rename it. Never fails: what cannot be read ends the step or skips the crop.
std::vector<MapCheckFinding> check_map_crops(const MapFiles& files, const GameEnv& env);

}  // namespace vrn
