// The ground density map, the detail layers' headers, and the layers the game works together
// with the ground: the crop and weed density maps and the field-ground and weed info layers.

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/layer/rules.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

namespace {

// Checks the terrainDetail layer and the layers whose size is measured against it.
// check_ground_layers looks the ground up first, then has check_detail_headers compare the detail
// layers' headers with what the i3d declares, which works without a ground too. Only with a ground
// of known size does it wrap that layer in a Ground and pass it to the crop, weed and field layer
// checks. Those draw their advice and fixes from the facts the layer fixes computed, and all
// findings go into the caller's list.
constexpr struct {
    std::string_view no_ground =
        "The terrain has no detail layer named terrainDetail (the ground density map): the game has no field ground, so "
        "fields cannot be worked. Add it in GIANTS Editor.";
    std::string_view channels =
        "{} has {} channels, but the map i3d declares numDensityMapChannels=\"{}\" for the detail layer {}: the game does "
        "not load it (\"GDM file has wrong number of channels\"). Make the two agree.";
    std::string_view chunks =
        "{} is stored in chunks of {} px; the game checks the chunk size (\"GDM file has wrong chunk size\") and all its "
        "own density maps use 32. Save it again with GIANTS Editor.";
    std::string_view crop =
        "The crop density map {} is {}, but the ground density map {} is {}. The game needs both the same size: AI helpers "
        "cannot work the crops (\"Foliage must match the size of the ground terrain detail\") and growing crops do not "
        "reset fertilizer or change the ground (\"FieldCropsUpdater requires crops and ground density map to have the "
        "same size\"). {}";
    std::string_view crop_by_hand = "Give both the same size; the Row crop tab resizes them together once they match.";
    std::string_view weed =
        "The weed density map {} is {}, but the ground density map {} is {}. AI helpers spraying herbicide need both the "
        "same size (\"Density map must match the size of the ground terrain detail\"), so they do not work. {}";
    std::string_view field_label = "The {} layer {}";
    std::string_view weed_label = "The weed info layer {}";
    // This pattern, spray and same_step are formatted by one shared call in check_field_layers, so
    // all three must keep the same five placeholders in order: layer label, its size, ground file,
    // ground size, advice.
    std::string_view not_scaled =
        "{} is {}, the ground density map {} {}. The game works the two together, which needs one to be the other doubled "
        "or halved; at this size the engine refuses it (\"read bitmap is not power-of-two scaled\") and field work on it "
        "fails. {}";
    std::string_view spray =
        "{} is {}, but the ground density map {} is {}. AI helpers fertilizing need both the same size (\"Density map must "
        "match the size of the ground terrain detail\"), so they do not work. {}";
    std::string_view same_step =
        "{} is {}, but the ground density map {} is {}. The game writes this layer in the same step as the ground, and "
        "the game's maps and row crop conversions keep the two the same size; at another size liming, plowing, mulching "
        "and rolling may not register. {}";
} ground_texts;

// Compared exactly, letter case included, with the element names from the field ground
// configuration.
constexpr std::string_view kSameStepLayers[] = {"limeLevel", "plowLevel", "rollerLevel", "stubbleShredLevel"};

// Refers to the layer inside the inventory, so it must not outlive that. Width and height are
// copied out because the layer's own size is optional.
struct Ground {
    const InventoryLayer& layer;
    std::uint32_t width, height;
    std::string size() const { return size_text(width, height); }
};

void check_detail_headers(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    for (const InventoryLayer& layer : in.inventory.layers) {
        const auto* detail = std::get_if<layer_role::Detail>(&layer.role);
        // A layer without a declared channel count or without a header is passed over, which skips
        // its chunk size as well.
        if (!detail || !layer.declared_channels || !layer.gdm) continue;
        if (layer.gdm->channels != *layer.declared_channels)
            out.push_back(terrain_finding(
                "error",
                say(ground_texts.channels, layer.file, layer.gdm->channels, *layer.declared_channels, detail->name),
                layer.file));
        // Independent of the channel test, so one layer can give both findings.
        if (layer.gdm->chunk_size != 32)
            out.push_back(
                terrain_finding("warning", say(ground_texts.chunks, layer.file, layer.gdm->chunk_size), layer.file));
    }
}

// An unknown size counts as no difference. Callers may therefore dereference the layer's size once
// this has returned true.
bool differs(const InventoryLayer& layer, const Ground& ground) {
    return layer.size && (layer.size->first != ground.width || layer.size->second != ground.height);
}

void check_crop_and_weed(const LayerRuleInput& in, const Ground& ground, std::vector<MapCheckFinding>& out) {
    if (const InventoryLayer* crop = crop_density_map(in.inventory); crop && differs(*crop, ground)) {
        // The size fix is offered only if the facts list this file among the size problems;
        // otherwise the text tells the user to match the sizes by hand.
        const SizeProblemView* problem = size_problem_of(in.facts, crop->file);
        const std::string advice = problem ? scale_down_advice(*problem) : std::string(ground_texts.crop_by_hand);
        out.push_back(
            terrain_finding("error",
                            say(ground_texts.crop, crop->file, size_text(crop->size->first, crop->size->second),
                                ground.layer.file, ground.size(), advice),
                            crop->file, problem ? std::optional<std::string>(kFixLayerSizes) : std::nullopt));
    }
    if (const InventoryLayer* weed = weed_density_map(in.inventory); weed && differs(*weed, ground)) {
        // Only decides whether the fix is attached; the advice text comes from ground_size_advice
        // in either case.
        const bool problem = size_problem_of(in.facts, weed->file) != nullptr;
        out.push_back(terrain_finding(
            "warning",
            say(ground_texts.weed, weed->file, size_text(weed->size->first, weed->size->second), ground.layer.file,
                ground.size(), ground_size_advice(in.facts, *weed, ground.width, ground.height)),
            weed->file, problem ? std::optional<std::string>(kFixLayerSizes) : std::nullopt));
    }
}

// True when the larger side is the smaller times 1, 2, 4, 8 and so on: 4096 and 1024 give factor
// 4, and 4 & 3 is 0. 3072 and 1024 give 3, and 3 & 2 is 2, so they fail.
bool power_of_two_scaled(std::uint32_t a, std::uint32_t b) {
    // Zero has to be ruled out first, or the remainder below would divide by it.
    if (a == 0 || b == 0) return false;
    const std::uint32_t large = std::max(a, b), small = std::min(a, b);
    // Without this, 1536 and 1024 would round down to factor 1 and pass.
    if (large % small != 0) return false;
    const std::uint32_t factor = large / small;
    return (factor & (factor - 1)) == 0;
}

// The rule a field layer of another size than the ground breaks; none when it breaks none.
std::optional<std::pair<std::string_view, std::string_view>> field_layer_rule(const InventoryLayer& layer,
                                                                              const Ground& ground) {
    // The caller must have checked that size is set. Each axis is tested on its own, so 2048 x
    // 4096 against a 4096 x 4096 ground passes the scale test.
    const auto [w, h] = *layer.size;
    if (!power_of_two_scaled(w, ground.width) || !power_of_two_scaled(h, ground.height))
        return std::pair{std::string_view("error"), ground_texts.not_scaled};
    // Equal sizes break no further rule; past this line at least one axis is off by a power of
    // two.
    if (w == ground.width && h == ground.height) return std::nullopt;
    const auto* field = std::get_if<layer_role::FieldGround>(&layer.role);
    // Weed info layers only have to pass the scale test.
    if (!field) return std::nullopt;
    if (field->element == "sprayLevel") return std::pair{std::string_view("error"), ground_texts.spray};
    if (std::ranges::find(kSameStepLayers, field->element) != std::end(kSameStepLayers))
        return std::pair{std::string_view("warning"), ground_texts.same_step};
    // Other elements, such as fieldType, may be a power of two larger or smaller than the ground.
    return std::nullopt;
}

void check_field_layers(const LayerRuleInput& in, const Ground& ground, std::vector<MapCheckFinding>& out) {
    for (const InventoryLayer& layer : in.inventory.layers) {
        const auto* field = std::get_if<layer_role::FieldGround>(&layer.role);
        const bool weed = std::holds_alternative<layer_role::Weed>(layer.role);
        if ((!field && !weed) || !layer.size) continue;
        const auto rule = field_layer_rule(layer, ground);
        if (!rule) continue;
        const std::string label = field ? say(ground_texts.field_label, field_ground_label(field->element), layer.file)
                                        : say(ground_texts.weed_label, layer.file);
        out.push_back(terrain_finding(
            std::string(rule->first),
            say(rule->second, label, size_text(layer.size->first, layer.size->second), ground.layer.file, ground.size(),
                ground_size_advice(in.facts, layer, ground.width, ground.height)),
            layer.file, ground_size_fix(in.facts, layer.file)));
    }
}

}  // namespace

void check_ground_layers(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    const InventoryLayer* ground = find_layer(in.inventory, layer_role::Detail{"terrainDetail"});
    // A map without a terrain gets no finding here, since it has no detail layers to miss.
    if (!ground && in.inventory.has_terrain) {
        out.push_back(terrain_finding("error", std::string(ground_texts.no_ground), std::string(in.i3d_file)));
        out.back().offset = in.inventory.terrain_offset;
    }
    check_detail_headers(in, out);
    if (!ground || !ground->size) return;
    const Ground sized{*ground, ground->size->first, ground->size->second};
    check_crop_and_weed(in, sized, out);
    check_field_layers(in, sized, out);
}

}  // namespace vrn
