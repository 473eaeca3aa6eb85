#pragma once
// The vehicle and placeable types a map defines in its "modDesc.xml", and whether a store item of
// the map that uses one can take the definition along to another map: only a definition that
// needs none of the map's own scripts can; an item whose type cannot go along is blocked.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/content/records.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// One type definition of the descriptor. `parent` is lower-cased; `section` is the list it was
// found in ("placeableTypes" or "vehicleTypes"); `xml` the type element's exact source text.
struct TypeDef {
    std::string parent;
    std::string section;
    std::string xml;
    bool operator==(const TypeDef&) const = default;
};

// Lower-cased type name -> its definition; a later definition of the same name replaces the earlier.
using ModTypes = std::unordered_map<std::string, TypeDef>;
// Lower-cased names of the specializations the map brings itself.
using ModSpecializations = std::unordered_set<std::string>;

// What the map defines, read once per scan.
struct MapTypeDefs {
    ModTypes types;
    ModSpecializations specializations;
};

inline constexpr std::string_view type_from_own_scripts_text =
    "It uses the type \"{}\" that its original map builds from its own scripts in modDesc.xml.";
inline constexpr std::string_view type_of_own_map_text =
    "It uses the type \"{}\" that its original map defines in modDesc.xml.";

// The part after the last '.': a type or specialization without the mod name written in front.
std::string_view last_dotted_part(std::string_view name);

// The type elements of the descriptor's placeableTypes, then vehicleTypes list. `text` is the
// text the document was parsed from.
ModTypes read_mod_types(const XmlDocument& desc, std::string_view text);

// The specialization names of the descriptor's placeableSpecializations, vehicleSpecializations
// and specializations lists.
ModSpecializations read_mod_specializations(const XmlDocument& desc);

// Both of the above.
MapTypeDefs read_map_type_defs(const XmlDocument& desc, std::string_view text);

// The list and element text that would define the (lower-cased) type in another descriptor; none
// when the map does not define it or the definition leans on the map's own scripts or types.
struct CarriedType {
    std::string section;
    std::string xml;
    bool operator==(const CarriedType&) const = default;
};
std::optional<CarriedType> carry_type_definition(const MapTypeDefs& defs, std::string_view lower_type);

// For a store item whose XML names the type `type` (as written): appends the edit that defines
// the type in the target's descriptor, or blocks the item when the type cannot go along, or
// leaves it alone for a type of the game.
void check_store_type(Item& item, std::string_view type, const MapTypeDefs& defs);

}  // namespace vrn
