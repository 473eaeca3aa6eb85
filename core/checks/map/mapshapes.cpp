/*
 * Finds the shapes file named in the map i3d and adds one error when nothing exists at that path.
 * The reference is resolved against the map i3d's folder, not the mod folder.
 */
#include "core/checks/map/mapshapes.hpp"

#include <fmt/format.h>

#include <string_view>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmlread.hpp"

namespace vrn {

namespace {

constexpr std::string_view kMapShapesMissing =
    "The map i3d's shapes file {} does not exist: every shape of the map i3d loads as an empty group. Put the file "
    "back next to the map i3d (a map copied without it has lost its shapes).";

// The root is tested by itself before the search below it. No match gives an empty node, which
// tests as false.
XmlNode first_element_called(const XmlDocument& doc, std::string_view name) {
    if (doc.root().name() == name) return doc.root();
    for (const XmlNode node : doc.root().descendants())
        if (node.is_element() && node.name() == name) return node;
    return {};
}

}  // namespace

void check_map_i3d_shapes(const MapFiles& files, std::vector<MapCheckFinding>& findings) {
    const auto doc = read_xml_once(files.map_i3d, "map i3d");
    if (!doc) return;
    const XmlNode shapes = first_element_called(**doc, "Shapes");
    // A missing element, a missing attribute and a blank value all end up as empty text, which
    // means no file is named.
    const std::string_view ref = trim_white_space(shapes ? shapes.attribute("externalShapesFile").value_or("") : "");
    if (ref.empty()) return;
    const auto path = path_as_found(map_i3d_folder(files), to_forward_slashes(ref));
    if (path_entry_exists(path)) return;
    // A path outside the mod folder has no useful relative form, so the message then shows the
    // reference as written.
    const std::string shown =
        path_inside_folder(files.mod_dir, path) ? rel_path(files.mod_dir, path) : std::string(ref);
    // Told on the map i3d's <Shapes> element, which names the file.
    findings.push_back(
        {"error", "Map", fmt::format(kMapShapesMissing, shown), rel_path(files.mod_dir, files.map_i3d), std::nullopt});
    // Set on the entry just added, so no other finding may be pushed in between.
    findings.back().offset = shapes.start();
}

}  // namespace vrn
