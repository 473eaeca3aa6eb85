#pragma once
// The precision-farming entries of the map XML that name one crop or fill type, as edits that add
// the same entries to another map (which must already have a precisionFarming element).

#include <string_view>
#include <vector>

#include "core/content/records.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// Which rows of the precision-farming settings name an item: crops appear in the sensor and
// tramline lists and the per-fruit tables, fill types in the application and fertilizer tables.
enum class PrecisionFarmingFor { FruitType, FillType };

// Appends the edits of every precision-farming entry of the map XML (text and root) that names
// NAME, in a fixed row order. A map XML without precisionFarming adds none.
void precision_farming_edits(std::string_view map_text, const XmlNode& map_root, std::string_view name,
                             PrecisionFarmingFor flavour, std::vector<Edit>& edits);

// The children of `section` with the entry tag whose attribute, trimmed, equals NAME ignoring
// ASCII case, in document order.
std::vector<XmlNode> pf_matching_children(const XmlNode& section, std::string_view entry_tag, std::string_view attr,
                                          std::string_view name);

}  // namespace vrn
