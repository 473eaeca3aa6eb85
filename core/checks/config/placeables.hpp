#pragma once
// What the placeable files of a map hold that the game checks when it builds the placeable.

#include "core/formats/xml/xml.hpp"

namespace vrn {

// A "productionPoint" element where the game looks for one: directly in the placeable, or in a
// production point configuration.
bool is_production_point(const XmlNode& element);

}  // namespace vrn
