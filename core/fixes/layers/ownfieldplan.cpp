// The map's own field state layers: where a map names the game's lime, plow, spray, roller or
// stubble shred layer and its ground has another size, the map gets its own copy of each at the
// ground's size (blank, or the game's scaled by a whole factor) and its field-ground entries
// name the copies. The game's files are never changed; a game field-ground config is copied
// into the map first and map.xml pointed at the copy.

#include <fmt/format.h>

#include <algorithm>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/nametaken.hpp"
#include "core/base/pathtext.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/layer/list.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/map/scene.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr struct {
    std::string_view unreadable = "{} could not be read";
    std::string_view other_size = "the map has a {} of another size already, which the layer's own file would replace";
    std::string_view holds_values = "the game's layer holds values and is {}, which cannot be scaled to {}";
    std::string_view size = "{} px";
    std::string_view copy_name = "fieldGround.xml";
    std::string_view numbered_copy_name = "fieldGround_{}.xml";
} own_field_plan_texts;

constexpr std::string_view kOwnCandidates[] = {"grle", "", "png"};

const InventoryLayer* ground_layer(std::span<const InventoryLayer> layers) {
    for (const InventoryLayer& layer : layers)
        if (layer.role == LayerRole{layer_role::Detail{"terrainDetail"}}) return &layer;
    return nullptr;
}

// The ground's side when it is square, a multiple of 256 and a power of two.
std::optional<std::uint32_t> ground_side(const InventoryLayer* ground) {
    if (!ground || !ground->size || ground->size->first != ground->size->second) return std::nullopt;
    const std::uint32_t g = ground->size->first;
    if (g % 256 != 0 || !is_power_of_two(g)) return std::nullopt;
    return g;
}

// The field-ground config map.xml names, when it is an existing file.
std::optional<fs::path> named_field_ground(const MapFiles& files) {
    auto text = read_text(files.map_xml);
    if (!text) return std::nullopt;
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return std::nullopt;
    const XmlNode element = first_element_named(*doc, "fieldGround");
    const auto filename = element ? element.attribute("filename") : std::nullopt;
    if (!filename) return std::nullopt;
    auto path = resolve_file_ref(*filename, files.mod_dir, files.game_dir);
    if (!path || !path_is_file(*path)) return std::nullopt;
    return path;
}

fs::path folder_or_map(const fs::path& path, const MapFiles& files) {
    fs::path folder = path.parent_path();
    return folder.empty() ? files.mod_dir : folder;
}

// A free name for the copy of the game's config: in "config" beside map.xml when that exists.
fs::path config_copy_path(const MapFiles& files) {
    fs::path folder = folder_or_map(files.map_xml, files);
    if (path_is_folder(folder / "config")) folder /= "config";
    fs::path candidate = folder / utf8_path(own_field_plan_texts.copy_name);
    for (int n = 2; name_taken(candidate); ++n)
        candidate = folder / utf8_path(say(own_field_plan_texts.numbered_copy_name, n));
    return candidate;
}

// Beside the ground density map when the map holds it, else in the i3d's "data" folder.
fs::path own_layer_folder(const MapFiles& files, const InventoryLayer* ground) {
    if (ground && ground->path && path_inside_folder(files.mod_dir, ground->path->parent_path()))
        return ground->path->parent_path();
    return folder_or_map(files.map_i3d, files) / "data";
}

std::optional<LayerPixelSize> own_file_size(const fs::path& path) {
    switch (sniff_layer_format(path)) {
        case LayerFormat::Grle: {
            const std::string head = read_head_of_file(path, 16).value_or("");
            if (head.size() < 12 || !head.starts_with("GRLE")) return std::nullopt;
            const auto u16 = [&](std::size_t at) {
                return std::uint32_t{static_cast<unsigned char>(head[at])} |
                       std::uint32_t{static_cast<unsigned char>(head[at + 1])} << 8;
            };
            return LayerPixelSize{u16(6) * 256, u16(10) * 256};
        }
        case LayerFormat::Png: return png_size(path);
        default: return std::nullopt;
    }
}

bool game_layer_is_blank(const fs::path& path, std::uint32_t w, std::uint32_t h) {
    if (w != h || w % 256 != 0) return false;
    const auto bytes = read_file(path);
    return bytes && *bytes == blank_grle(w);
}

bool scalable(const InventoryLayer& layer, std::uint32_t g) {
    const auto [w, h] = *layer.size;
    return layer.format == LayerFormat::Grle && w == h && is_power_of_two(w) && std::max(w, g) / std::min(w, g) <= 8;
}

struct OwnContext {
    const MapFiles& files;
    std::uint32_t ground;
    fs::path folder;
};

// One game layer's entry, or the reason it is left as it is.
void add_own_layer(const OwnContext& ctx, const InventoryLayer& layer, OwnFieldLayers& status) {
    const auto [w, h] = *layer.size;
    const std::uint32_t g = ctx.ground;
    OwnFieldLayer own{
        layer.kind, std::get<layer_role::FieldGround>(layer.role).element, layer.file, *layer.path, {}, {}, w, g};
    const fs::path candidate = ctx.folder / utf8_path(file_stem_of(layer.reference) + ".png");
    if (const auto found = find_layer_file(candidate, kOwnCandidates)) {
        if (own_file_size(*found) != LayerPixelSize{g, g}) {
            status.skipped.push_back(
                {layer.file, say(own_field_plan_texts.other_size, rel_path(ctx.files.mod_dir, *found))});
            return;
        }
        own.has_own = true;
        own.target = *found;
    } else {
        own.target = fs::path(candidate).replace_extension("grle");
    }
    own.blank = game_layer_is_blank(layer.path.value(), w, h);
    if (!own.has_own && !own.blank && !scalable(layer, g)) {
        status.skipped.push_back(
            {layer.file, say(own_field_plan_texts.holds_values, say(own_field_plan_texts.size, sides_text(w, h)),
                             say(own_field_plan_texts.size, sides_text(g, g)))});
        return;
    }
    own.target_file = rel_path(ctx.files.mod_dir, own.target);
    status.entries.push_back(std::move(own));
}

}  // namespace

std::vector<const InventoryLayer*> game_field_layers(std::span<const InventoryLayer> layers, std::uint32_t ground) {
    std::vector<const InventoryLayer*> found;
    for (const InventoryLayer& layer : layers) {
        const auto* field = std::get_if<layer_role::FieldGround>(&layer.role);
        if (!field || std::ranges::find(kFieldStateLayers, field->element) == std::end(kFieldStateLayers)) continue;
        if (layer.reference.starts_with('$') && layer.path && !layer.problem && layer.size &&
            *layer.size != LayerPixelSize{ground, ground})
            found.push_back(&layer);
    }
    return found;
}

void unreadable_sources(OwnFieldLayers& status, std::span<const InventoryLayer* const> layers) {
    for (const InventoryLayer* layer : layers)
        status.skipped.push_back({layer->file, say(own_field_plan_texts.unreadable, layer->source)});
}

OwnFieldLayers own_field_layers_status(const MapFiles& files, std::span<const InventoryLayer> layers) {
    OwnFieldLayers status;
    const InventoryLayer* ground = ground_layer(layers);
    const auto g = ground_side(ground);
    if (!g) return status;
    const std::vector<const InventoryLayer*> game_layers = game_field_layers(layers, *g);
    if (game_layers.empty()) return status;

    std::optional<fs::path> own_config;
    for (const InventoryLayer* layer : game_layers)
        if (layer->config_path) {
            own_config = layer->config_path;
            break;
        }
    const std::optional<fs::path> source = own_config ? own_config : named_field_ground(files);
    if (!source) {
        unreadable_sources(status, game_layers);
        return status;
    }
    const OwnContext ctx{files, *g, own_layer_folder(files, ground)};
    for (const InventoryLayer* layer : game_layers) add_own_layer(ctx, *layer, status);
    if (status.entries.empty()) return status;
    status.source_config = source;
    status.target_config = own_config ? *own_config : config_copy_path(files);
    if (!own_config) status.config_copy = rel_path(files.mod_dir, status.target_config);
    return status;
}

}  // namespace vrn
