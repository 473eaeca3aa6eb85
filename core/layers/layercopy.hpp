#pragma once
// Copying a base-game layer the map i3d reads through "$data/" into the map's own data folder,
// and pointing every File entry of the i3d that names it at the copy.

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct Backup;  // core/backup.hpp

// Copies the layer (a "game" entry of list_data_layers with that exact path) next to the map's
// first referenced layer (else into "data" beside the i3d) under a free name, rewrites the
// matching File entries, and returns the copy's path relative to the map folder. The copy and
// the i3d are recorded in the backup before they are written; nothing is written on a refusal.
Result<std::string> localize_layer(const MapFiles& files, Backup& backup, std::string_view layer_path);

}  // namespace vrn
