#pragma once
// Appending a foliage type to a multi-type foliage layer of the map i3d: the FoliageType line
// at the end of the layer, a File entry for its definition when the i3d lacks one, and on
// request a <fruitType> entry in map.xml. The density map is not touched.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace vrn {

struct Backup;    // core/backup.hpp
struct MapFiles;  // core/mapfiles.hpp

// The spaces and tabs that start the line holding `offset`.
std::string indent_at(std::string_view text, std::size_t offset);

// Checks everything first, edits the i3d (and map.xml) text, verifies that the edit landed in
// the live elements, then records and writes the files (map.xml before the i3d). Returns the
// note for the user.
Result<std::string> add_foliage_type_to_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id,
                                              std::string_view name, std::string_view xml, bool register_fruit);

}  // namespace vrn
