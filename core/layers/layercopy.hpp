#pragma once
// Copying a base-game layer the map i3d reads through "$data/" into the map's own data folder,
// and pointing every File entry of the i3d that names it at the copy.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct Backup;  // core/backup.hpp

// The copy of a layer (a "game" entry of list_data_layers with that exact path) next to the
// map's first referenced layer (else into "data" beside the i3d) under a free name, and the i3d
// with the matching File entries pointed at it. Writes nothing.
struct LayerCopyPlan {
    std::vector<PlannedWrite> writes;  // the copy, then the i3d
    std::string copy;                  // relative to the map folder
};
Result<LayerCopyPlan> plan_layer_copy(const MapFiles& files, std::string_view layer_path);

// Plans the copy, then writes it through the change runner (each file recorded in the backup
// before it is written) and returns the copy's path relative to the map folder.
Result<std::string> localize_layer(const MapFiles& files, Backup& backup, std::string_view layer_path);

}  // namespace vrn
