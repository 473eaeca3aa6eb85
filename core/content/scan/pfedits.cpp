#include "core/content/scan/pfedits.hpp"

#include <span>
#include <string>

#include "core/base/unicode.hpp"
#include "core/content/scanstate.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

namespace {

constexpr std::string_view kPrecisionFarming = "precisionFarming";

// A table of entries below precisionFarming: the path to the table (one or two levels; an empty
// second level means one), its entry element and the attribute that names the item.
struct PfTableRow {
    std::string_view section;
    std::string_view subsection;
    std::string_view entry_tag;
    std::string_view attr;
};

// Sections whose own attribute lists the crops.
constexpr std::string_view kFruitListSections[] = {"cropSensor", "npcTramlines"};

constexpr PfTableRow kFruitTables[] = {
    {"fruitRequirements", "", "fruitRequirement", "fruitTypeName"},
    {"seedRateMap", "fruitTypes", "fruitType", "name"},
    {"subsidies", "coverCropBonus", "fruitType", "name"},
};

constexpr PfTableRow kFillTables[] = {
    {"applicationRates", "", "applicationRate", "fillType"},
    {"fertilizerUsage", "", "nAmount", "fillType"},
};

// The steps from precisionFarming down to a section (and its subsection).
std::vector<Step> pf_path(std::string_view section, std::string_view subsection = {}) {
    std::vector<Step> path{Step(std::string(kPrecisionFarming)), Step(std::string(section))};
    if (!subsection.empty()) path.emplace_back(std::string(subsection));
    return path;
}

// The table of the row, each level the first child of its name; an invalid node when one is missing.
XmlNode table_of(const XmlNode& pf, const PfTableRow& row) {
    const XmlNode section = first_child_named(pf, row.section);
    if (!section || row.subsection.empty()) return section;
    return first_child_named(section, row.subsection);
}

// An entry element copied as a child of the table it sits in.
void push_path_edit(std::string_view map_text, const PfTableRow& row, const XmlNode& element,
                    std::vector<Edit>& edits) {
    edits.emplace_back(edit::Child{DocKind::Map,
                                   pf_path(row.section, row.subsection),
                                   std::string(element_span_text(map_text, element)),
                                   {std::string(row.attr)},
                                   std::string(kPrecisionFarming)});
}

void fruit_list_edits(const XmlNode& pf, std::string_view name, std::vector<Edit>& edits) {
    for (std::string_view section : kFruitListSections) {
        const XmlNode element = first_child_named(pf, section);
        if (!element || !list_has_token(element.attribute("fruitTypes").value_or(""), name)) continue;
        edits.emplace_back(edit::List{DocKind::Map, pf_path(section), std::string("fruitTypes"), false,
                                      std::string(kPrecisionFarming)});
    }
}

void table_edits(std::string_view map_text, const XmlNode& pf, std::span<const PfTableRow> rows, std::string_view name,
                 std::vector<Edit>& edits) {
    for (const PfTableRow& row : rows) {
        const XmlNode section = table_of(pf, row);
        if (!section) continue;
        for (const XmlNode& entry : pf_matching_children(section, row.entry_tag, row.attr, name)) {
            push_path_edit(map_text, row, entry, edits);
        }
    }
}

}  // namespace

std::vector<XmlNode> pf_matching_children(const XmlNode& section, std::string_view entry_tag, std::string_view attr,
                                          std::string_view name) {
    std::vector<XmlNode> out;
    for (XmlNode child : section.child_elements()) {
        if (child.qname() != entry_tag) continue;
        const auto value = child.attribute(attr);
        if (value && iequals_ascii(trim_white_space(*value), name)) out.push_back(child);
    }
    return out;
}

void precision_farming_edits(std::string_view map_text, const XmlNode& map_root, std::string_view name,
                             PrecisionFarmingFor flavour, std::vector<Edit>& edits) {
    if (!map_root) return;
    const XmlNode pf = first_child_named(map_root, kPrecisionFarming);
    if (!pf) return;
    if (flavour == PrecisionFarmingFor::FruitType) {
        fruit_list_edits(pf, name, edits);
        table_edits(map_text, pf, kFruitTables, name, edits);
    } else {
        table_edits(map_text, pf, kFillTables, name, edits);
    }
}

}  // namespace vrn
