/*
 * Reads the types and specialization names a descriptor declares, then decides per store item
 * whether its type's definition can travel with it. read_map_type_defs builds the two lookup
 * tables; check_store_type looks an item's type up in them and asks carry_type_definition for the
 * element text to take along. The outcome is written into the item, as an added edit or as a
 * blocked text. Table keys are lower-cased, so each lookup has to lower-case its name first.
 */
#include "core/content/scan/storetypes.hpp"

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/formats/xml/xmlread.hpp"

namespace vrn {

namespace {

// Read in this order, so that a vehicle type wins over a placeable type of the same name.
constexpr std::string_view kTypeLists[] = {"placeableTypes", "vehicleTypes"};
constexpr std::string_view kSpecializationLists[] = {"placeableSpecializations", "vehicleSpecializations",
                                                     "specializations"};

// The name is cut at its last dot before the lookup, so a reference like "somemod.Mixer" matches a
// declared "mixer".
bool uses_own_specialization(const XmlNode& type, const ModSpecializations& specializations) {
    for (XmlNode spec : child_elements_named(type, "specialization")) {
        const auto name = spec.attribute("name");
        if (name && specializations.contains(to_lower_unicode(last_dotted_part(*name)))) return true;
    }
    return false;
}

// A class file of the game is named with a "$" path; anything else is a script of the map.
bool uses_own_class_file(const XmlNode& type) {
    const auto file = type.attribute("filename");
    // A type without the attribute names no class file and passes, whereas an attribute that is
    // present but blank counts as the map's own.
    if (!file) return false;
    const std::string_view value = trim_white_space(*file);
    return value.empty() || !value.starts_with('$');
}

edit::Child type_definition_edit(CarriedType carried) {
    edit::Child child;
    child.doc = DocKind::Desc;
    child.parent = {Step(std::move(carried.section))};
    child.xml = std::move(carried.xml);
    child.ids = {"name"};
    return child;
}

}  // namespace

// "a.b.c" gives "c", a name without a dot comes back whole, and "a." gives an empty view. The
// result points into the caller's text.
std::string_view last_dotted_part(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

ModTypes read_mod_types(const XmlDocument& desc, std::string_view text) {
    ModTypes types;
    for (std::string_view list_tag : kTypeLists) {
        const XmlNode list = child_element(desc.root(), list_tag);
        if (!list) continue;
        for (XmlNode type : child_elements_named(list, "type")) {
            const auto name = type.attribute("name");
            if (!name) continue;
            // A missing parent is stored as an empty string, which carry_type_definition takes as
            // no parent to check.
            TypeDef def{to_lower_unicode(type.attribute("parent").value_or("")), std::string(list_tag),
                        std::string(element_span_text(text, type))};
            // Overwriting is what gives the later list its precedence; a plain insert would keep
            // the placeable type.
            types.insert_or_assign(to_lower_unicode(*name), std::move(def));
        }
    }
    return types;
}

ModSpecializations read_mod_specializations(const XmlDocument& desc) {
    ModSpecializations names;
    for (std::string_view list_tag : kSpecializationLists) {
        const XmlNode list = child_element(desc.root(), list_tag);
        if (!list) continue;
        for (XmlNode spec : child_elements_named(list, "specialization")) {
            if (const auto name = spec.attribute("name")) names.insert(to_lower_unicode(*name));
        }
    }
    return names;
}

MapTypeDefs read_map_type_defs(const XmlDocument& desc, std::string_view text) {
    return MapTypeDefs{read_mod_types(desc, text), read_mod_specializations(desc)};
}

// Expects a name that is already lower-cased. The table keeps just the element's text, so it is
// parsed again here to inspect its children and attributes.
std::optional<CarriedType> carry_type_definition(const MapTypeDefs& defs, std::string_view lower_type) {
    const auto found = defs.types.find(std::string(lower_type));
    if (found == defs.types.end()) return std::nullopt;
    const TypeDef& def = found->second;
    const auto parsed = parse_xml(def.xml, "type");
    if (!parsed) return std::nullopt;
    const XmlNode type = parsed->root();
    if (uses_own_specialization(type, defs.specializations)) return std::nullopt;
    if (uses_own_class_file(type)) return std::nullopt;
    // One element is carried, so a parent that the map itself defines would be absent in the
    // target. A parent not in the table does not stop the type.
    if (!def.parent.empty() && defs.types.contains(def.parent)) return std::nullopt;
    return CarriedType{def.section, def.xml};
}

void check_store_type(Item& item, std::string_view type, const MapTypeDefs& defs) {
    const std::string lower = to_lower_unicode(type);
    if (defs.types.contains(lower)) {
        if (auto carried = carry_type_definition(defs, lower)) {
            item.edits.emplace_back(type_definition_edit(std::move(*carried)));
        } else {
            // The template is checked at run time, so its placeholders must keep matching the
            // arguments passed here.
            item.blocked = fmt::format(fmt::runtime(type_from_own_scripts_text), type);
        }
        return;
    }
    // Reached when the full name is unknown: "somemap.trailer" misses above, but blocks the item
    // if the map defines "trailer". An undotted name just misses again, and the item stays as it
    // was.
    if (defs.types.contains(to_lower_unicode(last_dotted_part(type)))) {
        item.blocked = fmt::format(fmt::runtime(type_of_own_map_text), type);
    }
}

}  // namespace vrn
