/*
 * Turns a layer inventory into answers for callers: rows of sized layers with their scale on the
 * ground, and the field-ground or weed layer that a file name belongs to. The functions that take
 * a LayerInventory work on what it already holds; list_map_layers and layer_for_file first build
 * one through map_layer_inventory and return an empty result when that yields none. File names are
 * compared through derived keys, and where several layers share a file, the first usable one in
 * inventory order supplies the size or path.
 */
#include "core/checks/layer/list.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Needs layer.size to be set except for the height map, because the width is dereferenced
// unchecked; map_layer_rows skips unsized layers first. A terrain of 2048 metres under a layer
// 1024 pixels wide gives 2.
double metres_per_pixel(const LayerInventory& inventory, const InventoryLayer& layer) {
    if (std::holds_alternative<layer_role::HeightMap>(layer.role)) return inventory.units_per_pixel;
    if (inventory.terrain_metres && layer.size->first != 0) return *inventory.terrain_metres / layer.size->first;
    return 0;
}

// The path without its extension (a '.' after the last '/'), normalised and in lower case.
std::string path_key(std::string_view text) {
    // A dot with a '/' after it belongs to a folder: "v1.2/weed" stays whole, while
    // "maps/weed.grle" becomes "maps/weed".
    const std::size_t dot = text.rfind('.');
    if (dot != std::string_view::npos && text.find('/', dot) == std::string_view::npos) text = text.substr(0, dot);
    return ascii_lower(normalize_rel_path(text));
}

bool is_config_layer(const InventoryLayer& layer) {
    return std::holds_alternative<layer_role::FieldGround>(layer.role) ||
           std::holds_alternative<layer_role::Weed>(layer.role);
}

// The terrainDetail layer wins if it has a size; otherwise the first field-ground layer that was
// sized without a problem stands in.
std::optional<LayerPixelSize> ground_size_of(const LayerInventory& inventory) {
    if (const InventoryLayer* ground = find_layer(inventory, layer_role::Detail{"terrainDetail"});
        ground && ground->size)
        return ground->size;
    for (const InventoryLayer& layer : inventory.layers)
        if (std::holds_alternative<layer_role::FieldGround>(layer.role) && !layer.problem && layer.size)
            return layer.size;
    return std::nullopt;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const MapLayerRow& row) {
    json = nlohmann::ordered_json::object();
    json["file"] = row.file;
    json["kind"] = row.kind;
    json["width"] = row.width;
    json["height"] = row.height;
    json["metres_per_pixel"] =
        std::isfinite(row.metres_per_pixel) ? nlohmann::ordered_json(row.metres_per_pixel) : nullptr;
    json["channels"] = row.channels ? nlohmann::ordered_json(*row.channels) : nullptr;
}

std::vector<MapLayerRow> map_layer_rows(const LayerInventory& inventory) {
    std::vector<MapLayerRow> rows;
    std::set<std::string, std::less<>> answered;
    for (const InventoryLayer& layer : inventory.layers) {
        // The size test comes before the insert, so an unsized layer does not claim its file name
        // and a later sized one can still give the row.
        if (!layer.size || !answered.insert(to_lower_unicode(layer.file)).second) continue;
        // Channels read from the file's own header outrank the declared number.
        const std::optional<std::uint32_t> channels =
            layer.gdm ? std::optional(layer.gdm->channels) : layer.declared_channels;
        rows.push_back(MapLayerRow{layer.file, layer.kind, layer.size->first, layer.size->second,
                                   metres_per_pixel(inventory, layer), channels});
    }
    return rows;
}

std::vector<MapLayerRow> list_map_layers(const MapFiles& files, const fs::path& converter, const fs::path& scratch) {
    const auto inventory = map_layer_inventory(files, converter, scratch);
    if (!inventory) return {};
    return map_layer_rows(*inventory);
}

std::optional<LayerFileMatch> layer_for_file_in(const LayerInventory& inventory, const MapFiles& files,
                                                const fs::path& file) {
    const std::string wanted = path_key(rel_path(files.mod_dir, file));
    std::vector<const InventoryLayer*> matches;
    for (const InventoryLayer& layer : inventory.layers)
        if (is_config_layer(layer) && path_key(layer.file) == wanted) matches.push_back(&layer);
    if (matches.empty()) return std::nullopt;

    LayerFileMatch match;
    // Kinds and channels are gathered over all matches, and channels starts at 1: declared values
    // 2 and 4 give 4, none declared gives 1.
    for (const InventoryLayer* layer : matches) {
        if (std::ranges::find(match.kinds, layer->kind) == match.kinds.end()) match.kinds.push_back(layer->kind);
        if (layer->declared_channels) match.channels = std::max(match.channels, *layer->declared_channels);
    }
    // Path and readability come from the first match alone.
    const InventoryLayer& first = *matches.front();
    match.path = first.path;
    match.readable = first.path && !first.problem && first.size;
    match.ground_size = ground_size_of(inventory);
    return match;
}

std::optional<LayerFileMatch> layer_for_file(const MapFiles& files, const fs::path& converter, const fs::path& scratch,
                                             const fs::path& file) {
    const auto inventory = map_layer_inventory(files, converter, scratch);
    if (!inventory) return std::nullopt;
    return layer_for_file_in(*inventory, files, file);
}

// Only '/' separates folders here. "maps/field.v2.grle" gives "field.v2", and a last part such as
// ".grle" gives an empty string.
std::string file_stem_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    return std::string(dot == std::string_view::npos ? last : last.substr(0, dot));
}

}  // namespace vrn
