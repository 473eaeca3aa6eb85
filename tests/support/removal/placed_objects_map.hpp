#pragma once
// A small map for the tests of what a removal does with placed objects and with the files of the
// removed items: a silo that is removed and a shed that stays, sharing one roof texture.
//
//   maps/map.xml, maps/map.i3d                    the map itself
//   placeables/silo/silo.xml -> silo.i3d          the silo: its i3d names its own texture, its
//   placeables/silo/silo.i3d(.shapes)             shapes and the shared roof texture
//   placeables/silo/textures/silo_diffuse.dds
//   placeables/shared/roof_diffuse.dds            used by both (the shed writes it Roof_Diffuse.png)
//   placeables/shed/shed.xml -> shed.i3d(.shapes)
//   maps/placeables.xml, vehicles.xml, items.xml,  the default placement lists: each places the
//   handTools.xml                                  silo once and the shed once (placeables twice)

#include <filesystem>

#include "core/base/gameenv.hpp"
#include "core/content/records.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn::test {

struct PlacedMap {
    MapFiles files;
    GameEnv env;
    Item silo;  // the removed item; its files as the content scan lists them
    Item shed;  // the kept item; it does not list the roof texture, it only refers to it
};

// Writes the map below `dir` and locates it.
PlacedMap write_placed_map(const std::filesystem::path& dir);

}  // namespace vrn::test
