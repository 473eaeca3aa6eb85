#pragma once
// The edits that add a crop's or other foliage type's own entries to another map: its foliage
// damage and the map's decoration and paintable foliage entries of its layer. (Its categories,
// converters and precision-farming entries are made as a fill type's are.)

#include <string>
#include <string_view>
#include <vector>

#include "core/content/records.hpp"
#include "core/content/scanstate.hpp"

namespace vrn {

// Every "fruitType" element of the foliage damage list named like the crop.
void foliage_damage_edits(const LoadedList& damage, std::string_view name, std::vector<Edit>& edits);

// The map XML's decoration and paintable foliage entries whose layer name is the type's name.
void layer_foliage_edits(const MapXml& map_xml, std::string_view layer_name, std::vector<Edit>& edits);

}  // namespace vrn
