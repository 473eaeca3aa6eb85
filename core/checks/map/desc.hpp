#pragma once
// The map check's first step: the mod descriptor and each map entry it declares, checked for what
// the game needs to load the mod and its maps. Also what the map entry fix shares with it: which
// elements are map entries, the default lists an entry names, and when a class name is valid.

#include <array>
#include <string_view>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/checks/finding.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// One default list of a map entry: its attribute, the root element of its file, the word the
// texts use for it and how bad a file is that the attribute names but that does not exist.
struct DefaultListKind {
    std::string_view attribute;
    std::string_view root_element;
    std::string_view word;
    std::string_view missing_file_severity;
};

inline constexpr std::array<DefaultListKind, 4> kDefaultListKinds = {{
    {"defaultVehiclesXMLFilename", "vehicles", "vehicles", "warning"},
    {"defaultHandToolsXMLFilename", "handTools", "hand tools", "info"},
    {"defaultPlaceablesXMLFilename", "placeables", "placeables", "warning"},
    {"defaultItemsXMLFilename", "items", "items", "warning"},
}};

// The class name the game uses when an entry names none.
inline constexpr std::string_view kDefaultClassName = "Mission00";

// Every element named "map" whose parent is named "maps", anywhere below the root, in document
// order.
std::vector<XmlNode> map_entries(const XmlNode& root);

// The entry's className ("Mission00" when absent) is valid: not blank, and every character (white
// space included) an ASCII letter, digit or '_'.
bool has_valid_class_name(const XmlNode& entry);

// The element has a child of that name holding some text (once, or per language).
bool has_child_text(const XmlNode& element, std::string_view child_name);

// Appends the findings of the descriptor and its map entries (area "Mod", file "modDesc.xml");
// nothing when modDesc.xml cannot be read or parsed. Never fails.
void check_mod_descriptor(const MapFiles& files, const GameEnv& env, std::vector<MapCheckFinding>& findings);

}  // namespace vrn
