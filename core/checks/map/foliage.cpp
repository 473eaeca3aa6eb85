/*
 * Pairs a map's own crops with foliage layers that come from the same crop file but bear another
 * name. read_map_fruit_types gets the layers from the map i3d and the crops from the map's fruit
 * types list, then matches them by file, not by name. A pair is given only when the match is
 * unambiguous and the new name clashes with nothing; anything unreadable or doubtful just drops
 * out.
 */
#include "core/checks/map/foliage.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/map/refs.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/scene.hpp"
#include "core/mods/moddesc.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The name comes from inside the crop file, so a MapCrop exists only for a file that could be read
// and parsed.
struct MapCrop {
    std::string name;
    fs::path file;
};

// The fruit types list when the map carries its own: map.xml's fruitTypes file inside the mod
// folder, or map.xml itself when it names none. None when it cannot be read or parsed.
SharedXml own_fruit_types(const MapFiles& files, const GameEnv& env) {
    const auto map_doc = read_xml_once(files.map_xml, "map.xml");
    if (!map_doc) return nullptr;
    const XmlNode list = child_named((*map_doc)->root(), "fruitTypes");
    const auto filename = list ? list.attribute("filename") : std::nullopt;
    if (!filename) return *map_doc;
    const auto path = resolve_mod_ref(files.mod_dir, env, *filename);
    // A list outside the mod folder, such as one under "$data/", is not the map's own, so its
    // crops are left alone.
    if (!path || !path_inside_folder(files.mod_dir, *path)) return nullptr;
    auto doc = read_xml_once(*path, "fruit types");
    return doc ? std::move(*doc) : nullptr;
}

// Only a fruitType directly under a foliageType counts. The first such element decides: if it has
// no name the result is none, and later ones are not tried.
std::optional<std::string> crop_name_in(const fs::path& crop_file) {
    const auto doc = read_xml_once(crop_file, "crop");
    if (!doc) return std::nullopt;
    for (const XmlNode node : (*doc)->root().descendants()) {
        if (!node.is_element() || node.name() != "fruitType") continue;
        const XmlNode parent = node.parent();
        if (!parent || parent.name() != "foliageType") continue;
        if (const auto name = node.attribute("name")) return std::string(*name);
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<MapCrop> own_crops(const MapFiles& files, const GameEnv& env) {
    // Kept in scope for the whole function, since the nodes below are read from this document.
    const SharedXml doc = own_fruit_types(files, env);
    if (!doc) return {};
    const XmlNode list = first_element_named(*doc, "fruitTypes");
    if (!list) return {};
    std::vector<MapCrop> crops;
    for (const XmlNode entry : child_elements_named(list, "fruitType")) {
        const auto filename = entry.attribute("filename");
        const auto path = filename ? resolve_mod_ref(files.mod_dir, env, *filename) : std::nullopt;
        if (!path) continue;
        if (auto name = crop_name_in(*path)) crops.push_back({std::move(*name), *path});
    }
    return crops;
}

// The one layer made from the crop's file, when there is exactly one.
const I3dFoliageType* only_layer_of(const MapCrop& crop, const std::vector<I3dFoliageType>& types) {
    // Points into the caller's vector, so that vector must outlive the result and stay unchanged.
    // A second layer from the same file makes the choice ambiguous and gives null.
    const I3dFoliageType* found = nullptr;
    for (const I3dFoliageType& type : types) {
        if (!type.xml || !same_file(*type.xml, crop.file)) continue;
        if (found) return nullptr;
        found = &type;
    }
    return found;
}

// Looks at the pairs made so far, so the earlier crop in the list wins a contested layer. A layer
// "barley" made from the file of crop "wheat" stays as it is when "barley" is a crop too, or that
// crop would lose its layer.
bool rename_wanted(const MapCrop& crop, const std::string& layer, const std::vector<MapCrop>& crops,
                   const std::vector<LayerRename>& pairs) {
    const bool layer_is_a_crop = std::ranges::any_of(crops, [&](const MapCrop& c) { return c.name == layer; });
    const bool paired =
        std::ranges::any_of(pairs, [&](const LayerRename& p) { return p.layer == layer || p.crop == crop.name; });
    return !layer_is_a_crop && !paired;
}

}  // namespace

std::vector<LayerRename> read_map_fruit_types(const MapFiles& files, const GameEnv& env) {
    const std::vector<I3dFoliageType> types = read_i3d_foliage_types(files, env);
    const std::vector<MapCrop> crops = own_crops(files, env);
    std::vector<LayerRename> pairs;
    for (const MapCrop& crop : crops) {
        // The name must match exactly, case included. A crop that already has its layer needs no
        // rename, and a second layer of that name must not arise.
        if (std::ranges::any_of(types, [&](const I3dFoliageType& t) { return t.name == crop.name; })) continue;
        const I3dFoliageType* layer = only_layer_of(crop, types);
        if (!layer || !rename_wanted(crop, layer->name, crops, pairs)) continue;
        // Layer first, crop second: both are strings, so swapping them would compile and reverse
        // the rename. Crop "rye" with its file's only layer "ryeOld" gives the pair ("ryeOld",
        // "rye").
        pairs.push_back({layer->name, crop.name});
    }
    return pairs;
}

}  // namespace vrn
