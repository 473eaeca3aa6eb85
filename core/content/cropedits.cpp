/*
 * Collects, for one crop or foliage name, the edits that carry its entries over to another map,
 * reading them from the fruit types list, the map XML and the foliage damage list. Each public
 * function finds the matching elements and appends to the caller's `edits`, without clearing it or
 * looking at what it already holds. Two kinds of edit come out: a child edit carries the source
 * text of a whole element, and a list edit gives the place of a list that names the crop.
 */
#include "core/content/cropedits.hpp"

#include <array>
#include <utility>

#include "core/base/unicode.hpp"
#include "core/content/crops.hpp"
#include "core/content/namesets.hpp"
#include "core/content/stepnames.hpp"
#include "core/formats/xmledit.hpp"

namespace vrn {

namespace {

// The child elements whose name is exactly `tag` as written.
template <class Visit>
void for_each_child_named(const XmlNode& parent, std::string_view tag, Visit visit) {
    // Callers pass the result of first_child_named unchecked, so an absent list simply means no
    // visits.
    if (!parent) return;
    for (XmlNode child : parent.child_elements()) {
        if (child.qname() == tag) visit(child);
    }
}

edit::Child child_edit(DocKind doc, std::vector<Step> parent, std::string_view xml, std::vector<std::string> ids,
                       std::optional<std::string> requires_tag = std::nullopt) {
    edit::Child child;
    child.doc = doc;
    child.parent = std::move(parent);
    child.xml = std::string(xml);
    child.ids = std::move(ids);
    child.requires_tag = std::move(requires_tag);
    return child;
}

// A precision-farming entry list below `precisionFarming`, the tags leading to its section.
struct PfEntryRow {
    std::array<std::string_view, 2> section;  // second tag empty for a one-level section
    std::string_view entry;
    std::string_view attr;
};

constexpr std::string_view pf_root = "precisionFarming";
// These sections name their crops as tokens of one "fruitTypes" attribute and lead to list edits;
// the rows below have an element per crop and lead to child edits.
constexpr std::string_view pf_list_sections[] = {"cropSensor", "npcTramlines"};
constexpr PfEntryRow pf_fruit_entries[] = {
    {{"fruitRequirements", ""}, "fruitRequirement", "fruitTypeName"},
    {{"seedRateMap", "fruitTypes"}, "fruitType", "name"},
    {{"subsidies", "coverCropBonus"}, "fruitType", "name"},
};

// Walks down the section's tags and builds the matching step path alongside. For the seed rate row
// the path is precisionFarming, seedRateMap, fruitTypes, and its "fruitType" entries are matched
// by "name". `pf` must be a node of `map_xml`, since the entry's text is cut from map_xml.text.
void pf_entry_edits(const MapXml& map_xml, const XmlNode& pf, const PfEntryRow& row, std::string_view name,
                    std::vector<Edit>& edits) {
    std::vector<Step> parent{Step(std::string(pf_root))};
    XmlNode section = pf;
    for (std::string_view tag : row.section) {
        if (tag.empty()) break;
        section = first_child_named(section, tag);
        if (!section) return;
        parent.emplace_back(std::string(tag));
    }
    for_each_child_named(section, row.entry, [&](const XmlNode& entry) {
        const auto value = entry.attribute(row.attr);
        if (!value || !iequals_ascii(trim_white_space(*value), name)) return;
        // `parent` is copied rather than moved, because several entries of one section may match
        // and each edit needs its own path.
        edits.emplace_back(child_edit(DocKind::Map, parent, element_span_text(map_xml.text, entry),
                                      {std::string(row.attr)}, std::string(pf_root)));
    });
}

constexpr std::pair<std::string_view, std::string_view> layer_foliage_lists[] = {
    {"decoFoliages", "decoFoliage"},
    {"paintableFoliages", "paintableFoliage"},
};

}  // namespace

void crop_category_edits(const LoadedList& fruit, std::string_view name, std::vector<Edit>& edits) {
    const XmlNode list = first_child_named(fruit.tree.root(), "fruitTypeCategories");
    for_each_child_named(list, "fruitTypeCategory", [&](const XmlNode& category) {
        const auto category_name = category.attribute("name");
        const auto text = category.text();
        // A category without a name is passed over, as the step path below finds it by that name.
        if (!category_name || !text || !list_has_token(*text, name)) return;
        // Only the place of the list goes into the edit, not the crop's name. `attr` is left alone
        // because the names stand in the element's text, not in an attribute.
        edit::List list_edit;
        list_edit.doc = DocKind::Fruit;
        list_edit.path = {Step("fruitTypeCategories"), Step("fruitTypeCategory", "name", std::string(*category_name))};
        list_edit.create = true;
        edits.emplace_back(std::move(list_edit));
    });
}

// `name` must be in upper case, because both ends of a row are upper-cased and then compared with
// it exactly.
void crop_converter_edits(const LoadedList& fruit, std::string_view name, const NameSet& elsewhere,
                          std::vector<Edit>& edits, std::vector<std::string>& deps) {
    const XmlNode list = first_child_named(fruit.tree.root(), "fruitTypeConverters");
    for_each_child_named(list, "fruitTypeConverter", [&](const XmlNode& converter) {
        const auto converter_name = converter.attribute("name");
        if (!converter_name) return;
        for_each_child_named(converter, "converter", [&](const XmlNode& row) {
            const std::string from = upper_name(row.attribute("from").value_or(""));
            const std::string to = upper_name(row.attribute("to").value_or(""));
            // For WHEAT, a row WHEAT to FLOUR is kept, and BARLEY to WHEAT is kept only if BARLEY
            // is not in `elsewhere`. A row that touches WHEAT at neither end is dropped.
            if (from != name && !(to == name && !elsewhere.contains(from))) return;
            edits.emplace_back(child_edit(
                DocKind::Fruit,
                {Step("fruitTypeConverters"), Step("fruitTypeConverter", "name", std::string(*converter_name))},
                element_span_text(fruit.doc.text, row), {"from", "to"}));
            // WHEAT to FLOUR adds "fill:FLOUR", while WHEAT to WHEAT adds nothing. Repeats are not
            // filtered, so two converters with such a row add the same dependency twice.
            if (from == name && to != name) deps.push_back("fill:" + to);
        });
    });
}

void crop_precision_farming_edits(const MapXml& map_xml, std::string_view name, std::vector<Edit>& edits) {
    const XmlNode pf = first_child_named(map_xml.tree.root(), pf_root);
    if (!pf) return;
    for (std::string_view tag : pf_list_sections) {
        const XmlNode section = first_child_named(pf, tag);
        // A missing section skips only itself; the other sections and the entry rows are still
        // read.
        if (!section) continue;
        const auto fruit_types = section.attribute("fruitTypes");
        if (!fruit_types || !list_has_token(*fruit_types, name)) continue;
        edit::List list_edit;
        list_edit.doc = DocKind::Map;
        list_edit.path = {Step(std::string(pf_root)), Step(std::string(tag))};
        list_edit.attr = "fruitTypes";
        list_edit.requires_tag = std::string(pf_root);
        edits.emplace_back(std::move(list_edit));
    }
    for (const PfEntryRow& row : pf_fruit_entries) pf_entry_edits(map_xml, pf, row, name, edits);
}

void foliage_damage_edits(const LoadedList& damage, std::string_view name, std::vector<Edit>& edits) {
    // Matching elements may sit at any depth, so each one's path is taken from its own ancestors.
    // `name` must be in upper case here too.
    for (XmlNode element : damage.tree.root().descendants()) {
        if (!element.is_element() || element.qname() != "fruitType") continue;
        const auto element_name = element.attribute("name");
        if (!element_name || upper_name(*element_name) != name) continue;
        std::vector<Step> parent = ancestor_steps(damage.tree, element);
        std::optional<std::string> requires_tag;
        // Has to be read before `parent` is moved into the edit below. An empty path leaves
        // requires_tag unset.
        if (!parent.empty()) requires_tag = parent.front().tag;
        edits.emplace_back(child_edit(DocKind::Damage, std::move(parent), element_span_text(damage.doc.text, element),
                                      {"name"}, std::move(requires_tag)));
    }
}

void layer_foliage_edits(const MapXml& map_xml, std::string_view layer_name, std::vector<Edit>& edits) {
    for (const auto& [list_tag, entry_tag] : layer_foliage_lists) {
        const XmlNode list = first_child_named(map_xml.tree.root(), list_tag);
        for_each_child_named(list, entry_tag, [&](const XmlNode& entry) {
            const auto value = entry.attribute("layerName");
            // ASCII case is ignored but blanks count, unlike in the precision-farming entries,
            // where the value is trimmed first.
            if (!value || !iequals_ascii(*value, layer_name)) return;
            edits.emplace_back(child_edit(DocKind::Map, {Step(std::string(list_tag))},
                                          element_span_text(map_xml.text, entry), {"layerName"}));
        });
    }
}

}  // namespace vrn
