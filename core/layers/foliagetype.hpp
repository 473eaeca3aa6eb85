#pragma once
// Appending a foliage type to a multi-type foliage layer of the map i3d: the FoliageType line
// at the end of the layer, a File entry for its definition when the i3d lacks one, and on
// request a <fruitType> entry in map.xml. The density map is not touched.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/change.hpp"

namespace vrn {

struct Backup;    // core/backup.hpp
struct MapFiles;  // core/mapfiles.hpp

// The spaces and tabs that start the line holding `offset`.
std::string indent_at(std::string_view text, std::size_t offset);

// Adding a foliage type, worked out whole: every check made, the i3d (and map.xml) text edited
// and the edit found in the live elements. Writes nothing.
struct FoliageTypeAddition {
    std::vector<PlannedWrite> writes;  // map.xml (when the fruit is registered), then the i3d
    std::string note;                  // for the user
};
Result<FoliageTypeAddition> plan_foliage_type_addition(const MapFiles& files, std::string_view density_map_id,
                                                       std::string_view name, std::string_view xml,
                                                       bool register_fruit);

// Plans the addition, then writes it through the change runner, each file recorded in the
// backup before it is written. Returns the note for the user.
Result<std::string> add_foliage_type_to_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id,
                                              std::string_view name, std::string_view xml, bool register_fruit);

}  // namespace vrn
