#pragma once
// The "map_size" fix: the map XML's root states the terrain's size, inside the backup its caller
// opened.

#include "core/base/error.hpp"
#include "core/checks/map/size.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// Sets width and height of the map XML's root to `terrain` (a size above 0), keeping every other
// byte, the byte-order mark and the encoding. The map XML is recorded in the backup before it is
// written; one that lies outside the mod folder is refused.
Status apply_map_size_fix(const MapFiles& files, Backup& backup, double terrain);

}  // namespace vrn
