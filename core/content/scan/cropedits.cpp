/*
 * Builds the edits that carry a crop's foliage damage and its map-level foliage entries over to
 * another map. Both builders append to the caller's list, taking each matching element's own
 * source text together with the parent path it sits under. A type without a matching entry adds
 * nothing.
 */
#include "core/content/scan/cropedits.hpp"

#include <utility>

#include "core/base/unicode.hpp"
#include "core/content/scan/crops.hpp"
#include "core/content/namesets.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

namespace {

// The child elements whose name is exactly `tag` as written.
template <class Visit>
void for_each_child_named(const XmlNode& parent, std::string_view tag, Visit visit) {
    // An absent list arrives as an empty node and leads to no visits.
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

constexpr std::pair<std::string_view, std::string_view> layer_foliage_lists[] = {
    {"decoFoliages", "decoFoliage"},
    {"paintableFoliages", "paintableFoliage"},
};

}  // namespace

void foliage_damage_edits(const LoadedList& damage, std::string_view name, std::vector<Edit>& edits) {
    for (XmlNode element : damage.tree.root().descendants()) {
        if (!element.is_element() || element.qname() != "fruitType") continue;
        const auto element_name = element.attribute("name");
        // The element's name is upper-cased, while `name` is compared as passed.
        if (!element_name || upper_name(*element_name) != name) continue;
        std::vector<Step> parent = ancestor_steps(damage.tree, element);
        std::optional<std::string> requires_tag;
        // Has to be read before `parent` is moved below. For a fruitType under a/b the steps are
        // a, b and the required tag is a; with no ancestors the tag stays unset.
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
            // Layer names match in any ASCII letter case; an entry without the attribute is passed
            // over.
            if (!value || !iequals_ascii(*value, layer_name)) return;
            edits.emplace_back(child_edit(DocKind::Map, {Step(std::string(list_tag))},
                                          element_span_text(map_xml.text, entry), {"layerName"}));
        });
    }
}

}  // namespace vrn
