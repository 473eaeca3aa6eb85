// The material holders a map must load for the game's fill plane, bale wrap and water materials:
// gathered from the map i3d and from every i3d that map.xml's additional files reach.

#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "core/base/files.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"

namespace vrn {

namespace {

struct MaterialHolder {
    std::string_view material;
    std::string_view severity;
    bool needs_bales;  // only worth a finding when map.xml has bales
    std::string_view text;
};

// Reported in this order.
constexpr MaterialHolder kMaterialHolders[] = {
    {"fillPlane", "error", false,
     "map.xml does not load the fill plane material holder: every trailer and silo logs \"Base Material 'fillPlane' "
     "not found\" and shows its load without texture. Add <additionalFile "
     "filename=\"$data/fillPlanes/fillPlane_materialHolder.i3d\"/> to <additionalFiles>."},
    {"wrapBale", "warning", true,
     "map.xml does not load the bale wrap material holder: wrapped bales log \"Unable to find bale material "
     "'wrapBale'\" and show no wrap. Add <additionalFile filename=\"$data/objects/bales/wrapBale_materialHolder.i3d\"/> "
     "to <additionalFiles>."},
    {"waterSimulation", "info", false,
     "map.xml does not load the water simulation material holder: rice fields and placeables with shallow water log "
     "\"Unable to retrieve material\" and show no water. Add <additionalFile "
     "filename=\"$data/shared/materialHolders/waterSimulationMaterialHolder.i3d\"/> to <additionalFiles>."},
};

using MaterialNames = ConfigNameSet;  // compared as exact text

// The first child element whose `name` attribute is the given text.
XmlNode child_named_by_attribute(const XmlNode& element, std::string_view name) {
    for (const XmlNode child : element.child_elements())
        if (child.attribute("name") == name) return child;
    return {};
}

bool creates_base_material(const XmlNode& user_attribute) {
    for (const XmlNode child : user_attribute.child_elements())
        if (child.attribute("name") == "onCreate" && child.attribute("value") == kMaterialOnCreate) return true;
    return false;
}

// The material names of an i3d's holder nodes; nothing when the file is missing or unreadable.
void add_i3d_materials(const std::filesystem::path& path, MaterialNames& materials) {
    if (!path_is_file(path)) return;
    const auto text = read_text(path);
    if (!text) return;
    const auto doc = parse_xml(*text, "i3d");
    if (!doc) return;
    for (const XmlNode node : doc->root().descendants()) {
        if (!node.is_element() || node.name() != "UserAttribute" || !creates_base_material(node)) continue;
        const XmlNode material = child_named_by_attribute(node, "materialName");
        if (const auto value = material ? material.attribute("value") : std::nullopt) materials.emplace(*value);
    }
}

// The i3d references map.xml's additional files lead to, in order; none when one of them cannot be
// resolved, since the holders it may load are then unknown.
std::optional<std::vector<std::string>> additional_i3d_references(const ConfigCheckContext& context) {
    std::vector<std::string> references;
    for (const XmlNode& file : select_elements(context.root, "additionalFiles.additionalFile")) {
        const auto filename = file.attribute("filename");
        if (!filename) continue;
        if (filename->find(".i3d") != std::string_view::npos) {
            references.emplace_back(*filename);
            continue;
        }
        if (filename->find(".xml") == std::string_view::npos) continue;
        const RefTarget target = resolve_reference(context.files.mod_dir, context.env, *filename);
        if (target.kind == RefTarget::Kind::Unresolved) return std::nullopt;
        const auto listing = load_config_file(context.files, target, *filename);
        if (!listing) continue;
        const auto doc = config_xml(*listing);
        if (!doc) continue;
        for (const XmlNode& listed : select_elements(doc->root(), "additionalFile"))
            if (const auto name = listed.attribute("filename")) references.emplace_back(*name);
    }
    return references;
}

}  // namespace

void check_material_holders(ConfigCheckContext& context, const MapI3dFacts& facts) {
    MaterialNames materials(facts.materials.begin(), facts.materials.end());
    const auto references = additional_i3d_references(context);
    if (!references) return;
    for (const std::string& reference : *references) {
        const RefTarget target = resolve_reference(context.files.mod_dir, context.env, reference);
        if (target.kind == RefTarget::Kind::Unresolved) return;
        add_i3d_materials(target.path, materials);
    }
    const bool has_bales = static_cast<bool>(context.root.child("bales"));
    // A holder comes in as an additional file: the finding points where one would be added.
    const XmlNode additional = context.root.child("additionalFiles");
    for (const MaterialHolder& holder : kMaterialHolders) {
        if (materials.contains(holder.material) || (holder.needs_bales && !has_bales)) continue;
        context.add(holder.severity, "Materials", std::string(holder.text), context.map_xml_file,
                    additional ? additional : context.root);
    }
}

}  // namespace vrn
