// The height map and the weight maps of the terrain textures, as the game takes them.

#include <fmt/format.h>

#include <map>

#include "core/base/plural.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/layer/rules.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

namespace {

// The placeholders carry no index, so each text takes its values strictly by position: reordering
// a sentence needs the same change at its say call. weights_off_size wants the reference size
// twice, before and after the list of files.
constexpr struct {
    std::string_view not_square =
        "The height map {} is {}: the game only takes a square height map (\"width and height must be equal\") and does "
        "not load the map. Make it square in GIANTS Editor.";
    std::string_view power_of_two =
        "The height map {} is {}. The game takes it, but GIANTS Editor and every map of the game use 2^n+1 px ({}): "
        "check that the terrain has the size you expect.";
    std::string_view bad_side =
        "The height map {} is {}: the game only takes 2^n or 2^n+1 px a side (1025, 2049, 4097 ..., \"width must either "
        "be n^2 or n^2+1\") and does not load the map. Resize it in GIANTS Editor.";
    std::string_view not_grey16 =
        "The height map {} is not a 16-bit greyscale PNG ({} bit, colour type {}): the game does not load it (\"Format "
        "must be 16bpc GRAY\"). Save it as 16-bit greyscale.";
    std::string_view weights_not_square =
        "Weight maps that are not square: {}. The game refuses them (\"Terrain weight map size incorrect. Must be "
        "square\"). Make them square.";
    std::string_view weights_not_pow2 =
        "Weight maps whose size is not a power of two: {}. The game refuses them (\"Must be power of two\"). Resize them "
        "to 1024, 2048, 4096 ... px.";
    std::string_view pow2_item = "{} ({} px)";
    std::string_view weights_off_size =
        "The weight maps must all be the same size, and most are {}, but not {}. The game refuses the others (\"Same "
        "size for all layers is needed\"). Resize them to {}.";
    std::string_view off_size_item = "{} ({})";
    std::string_view weights_not_grey8 =
        "Weight maps that are not 8-bit greyscale PNGs: {}. The game refuses them (\"Must be 8bit single channel\"). "
        "Save them as 8-bit greyscale.";
    std::string_view weights_vs_terrain =
        "The weight maps are {}, the terrain {} height map cells a side. Every map of the game has them the same size as "
        "that ({} px); nothing breaks, the textures are only painted {} finely.{}";
    std::string_view scalable =
        " They can be scaled down to {} px, each new pixel the average of the ones it replaces: what was painted "
        "finer than a terrain cell is blended, so this is only done when you ask for it.";
} terrain_texts;

// A height map that is absent or has no known size gives no finding. Size and pixel format are
// judged apart, so one file can get a finding for each.
void check_height_map(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    const InventoryLayer* height_map = find_layer(in.inventory, layer_role::HeightMap{});
    if (!height_map || !height_map->size) return;
    const auto [w, h] = *height_map->size;
    const std::string size = size_text(w, h);
    // At most one finding about the size. The non-square case comes first because the later tests
    // look at the width alone. 2049 x 2049 passes in silence, as 2048 is a power of two; 2048 x
    // 2048 gets the note that proposes 2049; 2000 x 2000 fails both tests and is an error.
    if (w != h)
        out.push_back(
            terrain_finding("error", say(terrain_texts.not_square, height_map->file, size), height_map->file));
    else if (is_power_of_two(w))
        out.push_back(terrain_finding(
            "info", say(terrain_texts.power_of_two, height_map->file, size, std::uint64_t{w} + 1), height_map->file));
    else if (!is_power_of_two(w - 1))
        out.push_back(terrain_finding("error", say(terrain_texts.bad_side, height_map->file, size), height_map->file));
    // Colour type 0 is greyscale without alpha in a PNG. A layer with no png_format is not judged.
    const auto& png = height_map->png_format;
    if (png && !(png->bit_depth == 16 && png->colour_type == 0))
        out.push_back(terrain_finding("error",
                                      say(terrain_texts.not_grey16, height_map->file, png->bit_depth, png->colour_type),
                                      height_map->file));
}

// The size most weight maps have; ties go to the greater width, then the greater height.
LayerPixelSize reference_size(const std::vector<const InventoryLayer*>& maps) {
    // Ordered by width, then height, which the tie rule of the loop below relies on; an unordered
    // map would leave the winner of a tie to chance.
    std::map<LayerPixelSize, std::size_t> counts;
    for (const InventoryLayer* layer : maps) ++counts[*layer->size];
    // begin() is read without a test, so maps must hold at least one layer, and each layer needs a
    // size. check_weight_maps sees to both before it calls.
    LayerPixelSize best = counts.begin()->first;
    // With two maps of 1024 x 1024, two of 2048 x 2048 and one of 4096 x 4096, best goes from 1024
    // to 2048 (2 >= 2) and stays there (1 < 2).
    for (const auto& [size, count] : counts)
        if (count >= counts[best]) best = size;  // ascending order: a later equal count is larger
    return best;
}

// Expects maps that all have the size in reference, as the caller only gets here with off_size
// empty. The terrain is one number of cells a side, so it is compared with the width.
void check_weights_against_terrain(const LayerRuleInput& in, const std::vector<const InventoryLayer*>& maps,
                                   LayerPixelSize reference, std::vector<MapCheckFinding>& out) {
    const auto terrain = in.inventory.terrain_pixels;
    if (!terrain || reference.first == *terrain) return;
    // The fix is offered for the whole set or not at all: a single map for which size_problem_of
    // gives null takes away both the scaling sentence and the fix id.
    const bool fixable = std::ranges::all_of(
        maps, [&](const InventoryLayer* layer) { return size_problem_of(in.facts, layer->file) != nullptr; });
    const std::string tail = fixable ? say(terrain_texts.scalable, sides_text(*terrain, *terrain)) : std::string();
    out.push_back(terrain_finding(
        "info",
        say(terrain_texts.weights_vs_terrain, size_text(reference.first, reference.second), grouped(*terrain),
            grouped(*terrain), reference.first > *terrain ? "more" : "less", tail),
        std::string(in.i3d_file), fixable ? std::optional<std::string>(kFixWeightMapSizes) : std::nullopt));
}

void check_weight_maps(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    std::vector<const InventoryLayer*> maps;
    // Weight maps without a size are left out of the checks below, the pixel format included. The
    // pointers lead into the inventory, which must stay unchanged while they are used.
    for (const InventoryLayer& layer : in.inventory.layers)
        if (std::holds_alternative<layer_role::WeightMap>(layer.role) && layer.size) maps.push_back(&layer);
    if (maps.empty()) return;

    // Each list is one finding in the map i3d, at the <Layer> of its first weight map.
    struct WeightList {
        std::vector<std::string> items;
        std::optional<std::uint64_t> first;
        void add(std::string item, const InventoryLayer& layer) {
            // Has to come before the push: afterwards items is no longer empty and the offset of
            // the first map would be lost.
            if (items.empty()) first = layer.element_offset;
            items.push_back(std::move(item));
        }
    } not_square, not_pow2, off_size, not_grey8;
    const LayerPixelSize reference = reference_size(maps);
    // A map can land in several lists. With a reference of 2048 x 2048, one of 3000 x 2000 is not
    // square, has a width that is no power of two and is off size, so it enters three.
    for (const InventoryLayer* layer : maps) {
        const auto [w, h] = *layer->size;
        if (w != h) not_square.add(layer->file, *layer);
        if (!is_power_of_two(w)) not_pow2.add(say(terrain_texts.pow2_item, layer->file, w), *layer);
        if (*layer->size != reference)
            off_size.add(say(terrain_texts.off_size_item, layer->file, size_text(w, h)), *layer);
        if (layer->png_format && !(layer->png_format->bit_depth == 8 && layer->png_format->colour_type == 0))
            not_grey8.add(layer->file, *layer);
    }
    const std::string i3d(in.i3d_file);
    const std::string reference_text = size_text(reference.first, reference.second);
    const auto report = [&](const WeightList& list, std::string text) {
        if (list.items.empty()) return;
        out.push_back(terrain_finding("error", std::move(text), i3d));
        // out.back() is the finding just pushed, so nothing may be added to out in between.
        out.back().offset = list.first;
    };
    report(not_square, say(terrain_texts.weights_not_square, join_capped(not_square.items)));
    report(not_pow2, say(terrain_texts.weights_not_pow2, join_capped(not_pow2.items)));
    report(off_size, say(terrain_texts.weights_off_size, reference_text, join_capped(off_size.items), reference_text));
    report(not_grey8, say(terrain_texts.weights_not_grey8, join_capped(not_grey8.items)));
    // With mixed sizes the reference describes only some of the maps, so the terrain is compared
    // only when they agree.
    if (off_size.items.empty()) check_weights_against_terrain(in, maps, reference, out);
}

}  // namespace

void check_height_and_weight_maps(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    check_height_map(in, out);
    check_weight_maps(in, out);
}

}  // namespace vrn
