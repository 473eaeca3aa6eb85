#pragma once
// Two small read-only queries over a parsed XML document that the map checks, the map setup view
// and the text fixes share: elements picked by a dotted path of names, and whether an element
// carries text of its own. Names are compared with an element's local name, letter for letter.

#include <string_view>
#include <vector>

#include "core/formats/xml/xml.hpp"

namespace vrn {

// The child elements named by the last name of `dotted_path` below the element that the names
// before it lead to (first child of each name), in document order. "fillTypes.fillType" from a map
// XML's root gives the fillType elements of its first fillTypes element; a path without a dot gives
// the start's own children of that name. Empty when a name of the chain finds nothing.
std::vector<XmlNode> select_elements(const XmlNode& start, std::string_view dotted_path);

// Whether the element holds non-blank text before its first child element (comments and processing
// instructions in between are passed over) and has a content span in `xml_text`, the text the tree
// was parsed from. An element named "en" never counts.
bool element_has_text(std::string_view xml_text, const XmlNode& element);

}  // namespace vrn
