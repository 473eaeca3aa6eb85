#pragma once
// Crops whose foliage layer the map i3d holds under another name. The game finds a crop's layer
// by the crop's name, so such a crop loads but cannot grow; the "foliage_names" fix
// (core/fixes/map/foliage) renames the layer to the crop's name.

#include <cstddef>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct LayerRename {
    std::string layer;  // the foliage layer's name in the map i3d today
    std::string crop;   // the crop's name, which the layer takes
    bool operator==(const LayerRename&) const = default;
};

// One pair for each of the map's own crops (from a fruit types list inside the mod folder) that
// has no layer of its name while exactly one layer of the map i3d is made from the crop's file,
// unless that layer's name is another crop's or either name is paired already. In crop order;
// never fails (what cannot be read gives fewer pairs).
std::vector<LayerRename> read_map_fruit_types(const MapFiles& files, const GameEnv& env);

}  // namespace vrn
