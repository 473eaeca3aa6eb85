// The tip and placement collision layers, the AI navigation layer, the indoor mask and the
// farmland layer, against the heap density map, the terrain and their generated twins.

#include <fmt/format.h>

#include <algorithm>

#include "core/base/plural.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/layer/rules.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

namespace {

// Message texts for the checks below. The placeholders are filled in order, so a change of wording
// that moves one must move its argument too.
constexpr struct {
    std::string_view tip =
        "The tip collision layer {} is {}, but the heap density map {} is {}. The game refuses a tip collision map of "
        "another size (\"Trying to set DensityMapHeightUpdater collision map with invalid size\") and starts with an "
        "empty one (\"No tip collision map defined\"), so heaps can be tipped where the map blocks them. {}";
    std::string_view tip_twin =
        "The tip collision layer {} is {}, the generated one {} {}. The game's maps keep the two the same size.";
    std::string_view placement =
        "The placement collision layer {} is {}, but the terrain is {} height map cells. Landscaping and levelling "
        "placeables use it as the blocked area map, and the game refuses one of another size (\"Blocked area map is wrong "
        "size for terrain\"). {}";
    std::string_view placement_twin =
        "The placement collision layer {} is {}, the generated one {} {}. The game's maps keep the two the same size.";
    // The last placeholder follows the full stop directly: it takes either nothing or
    // navigation_fix, which brings its own leading space.
    std::string_view navigation =
        "The AI navigation layer {} is {}; every map of the game has it the terrain's size ({} px). The game checks "
        "its size (\"AI block info layer has invalid size\"); if it logs that, AI helpers ignore the areas it blocks.{}";
    std::string_view navigation_fix =
        " The fix below scales it down to {} px; a pixel stays blocked when any of the pixels it replaces was.";
    std::string_view no_indoor_mask =
        "The terrain has no info layer named indoorMask: the game logs \"Layer 'indoorMask' is missing for current map!\" "
        "and nothing on the map counts as indoors. Add the layer in GIANTS Editor.";
    std::string_view farmland_not_square =
        "The farmland layer {} is {}. The game works out each farmland's area and position from the layer's width alone, "
        "so on a layer that is not square the areas and the land markers are wrong. Make it square.";
    std::string_view farmland_not_pow2 =
        "The farmland layer {} is {}, not a power of two. Precision Farming filters its soil, yield and coverage maps by "
        "it, which needs a power of two (1024, 2048, 4096 ... px, \"read bitmap is not power-of-two scaled\"). {}";
} collision_texts;

// The layer's size must be known, as it is read without a check. Callers test it first.
std::string size_of(const InventoryLayer& layer) { return size_text(layer.size->first, layer.size->second); }

// Matches the whole name, letter case included, and gives null when the inventory has no such info
// layer. The pointer is to a layer inside the inventory.
const InventoryLayer* info_layer(const LayerInventory& inventory, std::string name) {
    return find_layer(inventory, layer_role::Info{std::move(name)});
}

// Compares the generated layer first with the heap density map, then with its hand-made twin. The
// two comparisons are independent, so both findings can appear, but without a generated layer
// neither is made.
void check_tip_collision(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    const InventoryLayer* generated = info_layer(in.inventory, "tipCollisionGenerated");
    if (!generated) return;
    const InventoryLayer* heap = find_layer(in.inventory, layer_role::Detail{"terrainDetailHeight"});
    // A layer whose size could not be read is no mismatch: the sizes are optionals, and an empty
    // one would differ from any real size.
    if (heap && heap->size && generated->size && heap->size != generated->size) {
        const SizeProblemView* heap_problem = size_problem_of(in.facts, heap->file);
        const SizeProblemView* own_problem = size_problem_of(in.facts, generated->file);
        // The heap map's own size problem comes first, then the generated layer's, since scaling
        // that layer down is then the advice. With neither, the advice is to resize the generated
        // layer: at 2048 x 2048 beside a heap map of 4096 x 4096, it is told to become 4096 x
        // 4096.
        const std::string advice = heap_problem  ? scale_down_advice(*heap_problem)
                                   : own_problem ? scale_down_advice(*own_problem)
                                                 : resize_advice(*generated, heap->size->first, heap->size->second);
        // The fix id is attached only when one of the two layers has a recorded size problem.
        // Otherwise the finding carries advice alone.
        out.push_back(terrain_finding(
            "warning",
            say(collision_texts.tip, generated->file, size_of(*generated), heap->file, size_of(*heap), advice),
            generated->file, heap_problem || own_problem ? std::optional<std::string>(kFixLayerSizes) : std::nullopt));
    }
    const InventoryLayer* tip = info_layer(in.inventory, "tipCollision");
    if (tip && tip->size && generated->size && tip->size != generated->size)
        out.push_back(terrain_finding(
            "info", say(collision_texts.tip_twin, tip->file, size_of(*tip), generated->file, size_of(*generated)),
            tip->file));
}

void check_placement_collision(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    const auto terrain = in.inventory.terrain_pixels;
    const InventoryLayer* generated = info_layer(in.inventory, "placementCollisionGenerated");
    // The generated layer's size is the reference for both comparisons below, so nothing is
    // reported without it or without the terrain's size.
    if (!terrain || !generated || !generated->size) return;
    const std::uint32_t t = *terrain;
    // The layer is held against the terrain only at exactly one unit a pixel. With a terrain of
    // 2048, a layer of 4096 x 4096 is reported at 1.0 but not at 2.0. The twin comparison below
    // runs at either scale.
    if (*generated->size != LayerPixelSize{t, t} && in.inventory.units_per_pixel == 1.0)
        out.push_back(terrain_finding("warning",
                                      say(collision_texts.placement, generated->file, size_of(*generated),
                                          sides_text(t, t), resize_advice(*generated, t, t)),
                                      generated->file));
    const InventoryLayer* placement = info_layer(in.inventory, "placementCollision");
    if (placement && placement->size && placement->size != generated->size)
        out.push_back(terrain_finding("info",
                                      say(collision_texts.placement_twin, placement->file, size_of(*placement),
                                          generated->file, size_of(*generated)),
                                      placement->file));
}

void check_navigation(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    const auto terrain = in.inventory.terrain_pixels;
    const InventoryLayer* navigation = info_layer(in.inventory, "navigationCollision");
    if (!terrain || !navigation || !navigation->size || *navigation->size == LayerPixelSize{*terrain, *terrain}) return;
    // A recorded size problem decides both the extra sentence and the fix id, so the text promises
    // a fix below only when the finding has one.
    const bool problem = size_problem_of(in.facts, navigation->file) != nullptr;
    const std::string tail =
        problem ? say(collision_texts.navigation_fix, sides_text(*terrain, *terrain)) : std::string();
    out.push_back(terrain_finding(
        "info",
        say(collision_texts.navigation, navigation->file, size_of(*navigation), sides_text(*terrain, *terrain), tail),
        navigation->file, problem ? std::optional<std::string>(kFixLayerSizes) : std::nullopt));
}

void check_indoor_mask(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    // Looks the name up in the terrain's list of info layers, not among the layers found, so a
    // listed mask passes here whatever the state of its file. A map without a terrain gets no
    // finding.
    if (!in.inventory.has_terrain ||
        std::ranges::find(in.inventory.info_layer_names, "indoorMask") != in.inventory.info_layer_names.end())
        return;
    out.push_back(terrain_finding("error", std::string(collision_texts.no_indoor_mask), std::string(in.i3d_file)));
    // Refers to the finding just added, so it must stay directly after the push. It points the
    // editor at the terrain element that lacks the layer.
    out.back().offset = in.inventory.terrain_offset;
}

// The smallest power of two that is not below n: 3000 gives 4096, 2048 stays 2048 and 0 gives 1.
std::uint32_t power_of_two_at_least(std::uint32_t n) {
    // Counted in 64 bits because for n above 2^31 the loop has to reach 2^32. In 32 bits the shift
    // would wrap to 0 and the loop would never end. The result is then capped at 2^31, the largest
    // power of two that fits the return type.
    std::uint64_t t = 1;
    while (t < n) t <<= 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(t, 0x80000000u));
}

void check_farmland(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    // When the inventory names an info layer for the farmlands, only that one is looked up. If no
    // layer has that name, the check ends without trying the farmland role.
    const InventoryLayer* farmland = in.inventory.farmland_info_layer
                                         ? info_layer(in.inventory, *in.inventory.farmland_info_layer)
                                         : find_layer(in.inventory, layer_role::Farmland{});
    if (!farmland || !farmland->size) return;
    const auto [w, h] = *farmland->size;
    if (w != h)
        out.push_back(terrain_finding(
            "warning", say(collision_texts.farmland_not_square, farmland->file, size_of(*farmland)), farmland->file));
    // Separate from the square test, so one layer can get both findings: 3000 x 2048 is neither
    // square nor a power of two on both sides.
    if (!is_power_of_two(w) || !is_power_of_two(h)) {
        // The target is taken from the width alone and used for both sides, so the advice always
        // leads to a square layer. For 3000 x 2048 it is 4096 x 4096.
        const std::uint32_t t = power_of_two_at_least(w);
        out.push_back(terrain_finding(
            "warning",
            say(collision_texts.farmland_not_pow2, farmland->file, size_of(*farmland), resize_advice(*farmland, t, t)),
            farmland->file));
    }
}

}  // namespace

// Findings are appended to what `out` already holds, in the order of these calls. The checks do
// not depend on each other's results.
void check_collision_layers(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    check_tip_collision(in, out);
    check_placement_collision(in, out);
    check_navigation(in, out);
    check_indoor_mask(in, out);
    check_farmland(in, out);
}

}  // namespace vrn
