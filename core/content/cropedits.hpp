#pragma once
// The edits that add a crop's or other foliage type's entries to another map: its fruit-type
// categories and converters, its precision-farming entries, its foliage damage, and the map's
// decoration and paintable foliage entries of its layer.

#include <string>
#include <string_view>
#include <vector>

#include "core/content/records.hpp"
#include "core/content/scanstate.hpp"

namespace vrn {

// One list edit per "fruitTypeCategory" of the fruit types list whose text lists the name.
void crop_category_edits(const LoadedList& fruit, std::string_view name, std::vector<Edit>& edits);

// One child edit per converter row of the fruit types list that belongs to the name: it converts
// the name, or converts into it from a name not in `elsewhere`. A row from the name into another
// fill type also makes that fill type a dependency.
void crop_converter_edits(const LoadedList& fruit, std::string_view name, const NameSet& elsewhere,
                          std::vector<Edit>& edits, std::vector<std::string>& deps);

// The map XML's precision-farming entries of the fruit type: crop sensor and tramline lists,
// fruit requirements, seed rates and cover-crop bonuses.
void crop_precision_farming_edits(const MapXml& map_xml, std::string_view name, std::vector<Edit>& edits);

// Every "fruitType" element of the foliage damage list named like the crop.
void foliage_damage_edits(const LoadedList& damage, std::string_view name, std::vector<Edit>& edits);

// The map XML's decoration and paintable foliage entries whose layer name is the type's name.
void layer_foliage_edits(const MapXml& map_xml, std::string_view layer_name, std::vector<Edit>& edits);

}  // namespace vrn
