#pragma once
// The map i3d's shapes file: the <Shapes externalShapesFile="..."/> the map i3d names must be there,
// or every shape of the map loads as an empty group. The file audit and the TestRunner find it
// missing too; the map check says so beside the map's other files.

#include <vector>

#include "core/checks/finding.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// An error when the map i3d names a shapes file that does not exist; nothing when the map i3d
// cannot be read (other steps name it) or names none.
void check_map_i3d_shapes(const MapFiles& files, std::vector<MapCheckFinding>& findings);

}  // namespace vrn
