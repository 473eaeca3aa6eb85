// Layer files larger than the layer they go with: what the layer-size fixes would scale down, to
// which size, and why.

#include <algorithm>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/checks/store/refs.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// These become the reason of a SizeProblem and are read after "the size of" in the fix plan, so
// each has to be a noun phrase.
constexpr struct {
    std::string_view ground = "the ground density map {}";
    std::string_view heap = "the heap density map {}";
    std::string_view tip = "the tip collision layer {}";
    std::string_view terrain = "the terrain";
} size_plan_texts;

// False for a layer of unknown size, so callers may read size without another test once this
// holds.
bool is_square(const InventoryLayer& layer) { return layer.size && layer.size->first == layer.size->second; }

// ---- what is too large ----

bool is_field_state_layer(const InventoryLayer& layer) {
    const auto* field = std::get_if<layer_role::FieldGround>(&layer.role);
    return field && std::ranges::find(kFieldStateLayers, field->element) != std::end(kFieldStateLayers);
}

// The crop, weed and field state layers take the ground's size; none when it is not known.
std::optional<std::uint32_t> against_ground(const fs::path& mod_dir, const LayerInventory& inventory,
                                            std::vector<SizeProblem>& out) {
    const InventoryLayer* ground = find_layer(inventory, layer_role::Detail{"terrainDetail"});
    // Without a usable ground nothing here is compared, and the empty result also tells
    // heap_against_tip that it has no lower bound.
    if (!ground || !is_square(*ground) || !is_power_of_two(ground->size->first)) return std::nullopt;
    const std::uint32_t g = ground->size->first;
    const std::string reason = say(size_plan_texts.ground, ground->file);
    // The layers are passed on without comparing sizes: add_size_problem drops those already at or
    // below the ground's size, and a file reached a second time through another layer.
    if (const InventoryLayer* crop = crop_density_map(inventory))
        add_size_problem(mod_dir, out, *crop, g, reason, SizeProblemKind::Layer);
    if (const InventoryLayer* weed = weed_density_map(inventory))
        add_size_problem(mod_dir, out, *weed, g, reason, SizeProblemKind::Layer);
    for (const InventoryLayer& layer : inventory.layers)
        if (is_field_state_layer(layer)) add_size_problem(mod_dir, out, layer, g, reason, SizeProblemKind::Layer);
    return g;
}

// The heap density map and the generated tip collision layer: the larger is scaled to the smaller,
// but the heap map never below the ground.
void heap_against_tip(const fs::path& mod_dir, const LayerInventory& inventory, std::optional<std::uint32_t> ground,
                      std::vector<SizeProblem>& out) {
    // Both layers have to be present and square. Equal sides match neither branch below, so such a
    // pair is left alone.
    const InventoryLayer* heap = find_layer(inventory, layer_role::Detail{"terrainDetailHeight"});
    const InventoryLayer* generated = find_layer(inventory, layer_role::Info{"tipCollisionGenerated"});
    if (!heap || !generated || !is_square(*heap) || !is_square(*generated)) return;
    const std::uint32_t h = heap->size->first, j = generated->size->first;
    if (j < h) {
        // With a ground of 4096, a heap map of 8192 and a tip layer of 2048, the heap map stays as
        // it is, since 2048 is below the ground. With a ground of 2048 and a tip layer of 4096 it
        // goes from 8192 to 4096. An unknown ground sets no limit.
        if (!(ground && j < *ground))
            add_size_problem(mod_dir, out, *heap, j, say(size_plan_texts.tip, generated->file), SizeProblemKind::Layer);
    } else if (j > h) {
        const std::string reason = say(size_plan_texts.heap, heap->file);
        add_size_problem(mod_dir, out, *generated, h, reason, SizeProblemKind::Layer);
        // The plain tip collision layer follows when it has the generated one's old size, so the
        // two still match afterwards. One of another size is left out.
        const InventoryLayer* tip = find_layer(inventory, layer_role::Info{"tipCollision"});
        if (tip && tip->size == LayerPixelSize{j, j})
            add_size_problem(mod_dir, out, *tip, h, reason, SizeProblemKind::Layer);
    }
}

// Weight maps are scaled only all together: same size, 8-bit grey PNGs, each one resizable.
void weight_maps_against_terrain(const fs::path& mod_dir, const LayerInventory& inventory, std::uint32_t cells,
                                 std::vector<SizeProblem>& out) {
    // Unresolved layers and those with a missing file id are left out here, so they do not keep
    // the others from being scaled.
    std::vector<const InventoryLayer*> maps;
    for (const InventoryLayer& layer : inventory.layers)
        if (std::holds_alternative<layer_role::WeightMap>(layer.role) && !layer.unresolved && !layer.file_id_missing)
            maps.push_back(&layer);
    // One map that does not fit holds back the whole set, which keeps all of them at one common
    // size. PngFormat{8, 0} is 8 bits a sample and PNG colour type 0, grey. With no maps the test
    // holds and the loop below does nothing.
    const bool all_fit = std::ranges::all_of(maps, [&](const InventoryLayer* layer) {
        return layer->size && layer->size == maps.front()->size && layer->format == LayerFormat::Png &&
               layer->png_format == PngFormat{8, 0} && resizable_layer(*layer, mod_dir, cells);
    });
    if (!all_fit) return;
    for (const InventoryLayer* layer : maps)
        add_size_problem(mod_dir, out, *layer, cells, std::string(size_plan_texts.terrain), SizeProblemKind::WeightMap);
}

}  // namespace

std::optional<ResizableLayer> resizable_layer(const InventoryLayer& layer, const fs::path& mod_dir,
                                              std::uint32_t target) {
    // Turns away layers whose file or size is not known, and "$" references, which name the game's
    // files rather than the map's.
    if (layer.format == LayerFormat::Unrecognised || layer.format == LayerFormat::Dds || !layer.path || !layer.size ||
        layer.unresolved || layer.file_id_missing || layer.reference.starts_with('$') || layer.problem)
        return std::nullopt;
    const auto [width, height] = *layer.size;
    // A GRLE header holds its sides in units of 256 px, so a target such as 128 could not be
    // written.
    if (width != height || (layer.format == LayerFormat::Grle && target % 256 != 0)) return std::nullopt;
    // Two powers of two with the target smaller differ by a factor of 2, 4, 8 and so on, and the
    // last test ends that at 8: 4096 to 512 passes, 4096 to 256 is a factor of 16 and is refused.
    if (!is_power_of_two(width) || !is_power_of_two(target) || target >= width || width / target >= 9)
        return std::nullopt;
    if (!path_inside_folder(mod_dir, *layer.path)) return std::nullopt;
    return ResizableLayer{*layer.path, width, layer.format};
}

// The first problem listed for a path wins and later ones are dropped, even with another target,
// so a file is scaled once. The order of the calls in layer_size_problems therefore decides which
// target a shared file gets.
void add_size_problem(const fs::path& mod_dir, std::vector<SizeProblem>& problems, const InventoryLayer& layer,
                      std::uint32_t target, std::string reason, SizeProblemKind purpose) {
    const auto resizable = resizable_layer(layer, mod_dir, target);
    if (!resizable || std::ranges::any_of(problems, [&](const SizeProblem& p) { return p.path == resizable->path; }))
        return;
    problems.push_back(SizeProblem{layer.kind, resizable->path, layer.file, std::move(reason), resizable->current,
                                   target, purpose, resizable->format});
}

std::vector<SizeProblem> layer_size_problems(const MapFiles& files, const LayerInventory& inventory) {
    std::vector<SizeProblem> problems;
    // Has to run first, as the ground's side it returns is the lower bound for the heap map.
    const auto ground = against_ground(files.mod_dir, inventory, problems);
    heap_against_tip(files.mod_dir, inventory, ground, problems);
    // Without a terrain size neither the navigation layer nor the weight maps are looked at.
    // Navigation is marked as Collision, so shrink_blocks combines its bits instead of averaging
    // them.
    if (const auto cells = inventory.terrain_pixels) {
        if (const InventoryLayer* navigation = find_layer(inventory, layer_role::Info{"navigationCollision"}))
            add_size_problem(files.mod_dir, problems, *navigation, *cells, std::string(size_plan_texts.terrain),
                             SizeProblemKind::Collision);
        weight_maps_against_terrain(files.mod_dir, inventory, *cells, problems);
    }
    return problems;
}

}  // namespace vrn
