/*
 * Turns what the map checks find into plan steps, one note per change, with the file it concerns
 * and a text that says what would happen. Each planner asks a check or fix planner for its
 * findings, formats them and wraps them with its fix id. Nothing found, or a layer inventory that
 * cannot be made, gives a step without items instead of an error. The planners that look at layers
 * or farmlands take the converter and scratch folder from mapcheck_scratch_paths.
 */
#include "core/fixes/run/planmap.hpp"

#include <fmt/format.h>

#include "core/checks/checkfixes.hpp"
#include "core/base/files.hpp"
#include "core/checks/layer/check.hpp"
#include "core/checks/layer/plans.hpp"
#include "core/fixes/map/entry.hpp"
#include "core/checks/map/farmlands.hpp"
#include "core/checks/map/foliage.hpp"
#include "core/checks/map/size.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/plural.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

std::string square_text(std::uint32_t side) { return fmt::format("{} x {} px", grouped(side), grouped(side)); }

// The order of the tests decides: a file the map already has wins over a blank one, and only when
// neither applies is the game's layer named as the source, by file name without its folder.
std::string own_field_source(const OwnFieldLayer& layer) {
    if (layer.has_own) return "the map's own file";
    if (layer.blank) return "blank, " + square_text(layer.size);
    return fmt::format("{} scaled to {}", generic_path_utf8(layer.game_path.filename()), square_text(layer.size));
}

// Serves both size fixes, which split one list of problems between them.
FixPlanStep plan_layer_sizes(std::string_view id, const MapFiles& files, const MapcheckScratch& paths,
                             bool weight_maps) {
    auto inventory = map_layer_inventory(files, paths.converter, paths.scratch);
    if (!inventory) return fix_plan_step(id);
    std::vector<FixNote> items;
    for (const auto& problem : layer_size_problems(files, *inventory)) {
        // Keeps a problem when its being a weight map equals the flag. With weight_maps false a
        // weight map is passed over here and left to the other fix, so no problem shows up in both
        // steps.
        if ((problem.purpose == SizeProblemKind::WeightMap) != weight_maps) continue;
        items.push_back({problem.file, fmt::format("{}: {} px to {} px, the size of {}", problem.kind,
                                                   grouped(problem.current), grouped(problem.target), problem.reason)});
    }
    return fix_plan_step(id, std::move(items));
}

}  // namespace

// ---- the map-level steps ----

FixPlanStep plan_step_map_entry(const MapFiles& files, const FixPlanning&) {
    std::vector<FixNote> items;
    for (const auto& change : plan_map_entry_fix(files))
        items.push_back({"modDesc.xml", fmt::format("map {}: {}", change.id, change.text)});
    return fix_plan_step(kFixMapEntry, std::move(items));
}

FixPlanStep plan_step_map_size(const MapFiles& files, const FixPlanning&) {
    std::vector<FixNote> items;
    // When the sizes agree there is no mismatch and the step stays empty. The terrain is the side
    // that counts: the current size is shown as becoming the terrain's, written twice because the
    // map is square.
    if (auto mismatch = map_size_mismatch(files)) {
        const std::string size = size_words_text(mismatch->terrain);
        items.push_back({rel_path(files.mod_dir, files.map_xml),
                         fmt::format("{} becomes {} x {} m", mismatch->current, size, size)});
    }
    return fix_plan_step(kFixMapSize, std::move(items));
}

FixPlanStep plan_step_farmlands(const MapFiles& files, const FixPlanning& planning) {
    const MapcheckScratch paths = mapcheck_scratch_paths(planning.options);
    std::vector<FixNote> items;
    // Additions and removals concern the same file. Only removals carry a reason, and additions
    // are listed first.
    if (auto fix = plan_farmlands_fix(files, paths.converter, paths.scratch)) {
        for (std::uint32_t id : fix->add) items.push_back({fix->file, fmt::format("farmland {} added", id)});
        for (const auto& removal : fix->remove)
            items.push_back({fix->file, fmt::format("farmland {} removed: {}", removal.id, removal.reason)});
    }
    return fix_plan_step(kFixFarmlands, std::move(items));
}

FixPlanStep plan_step_info_layers(const MapFiles& files, const FixPlanning& planning) {
    const MapcheckScratch paths = mapcheck_scratch_paths(planning.options);
    InfoLayerPlan plan = info_layers_plan(files, paths.converter, paths.scratch);
    std::vector<FixNote> items;
    for (const auto& blank : plan.blanks) {
        const std::string what = blank.exists ? std::string("the map's own file") : "blank, " + square_text(blank.size);
        // The second half of the note appears only when an XML element comes with the layer:
        // element "a" with reference "b.grle" adds "; <a> names b.grle", and an empty element adds
        // nothing.
        const std::string named =
            blank.element.empty() ? std::string() : fmt::format("; <{}> names {}", blank.element, blank.reference);
        items.push_back({blank.file, fmt::format("{}: {}{}", blank.names, what, named)});
    }
    std::vector<FixNote> skipped;
    // The strings are moved out of the local plan, which is not read again after this loop.
    for (auto& layer : plan.skipped) skipped.push_back({std::move(layer.file), std::move(layer.reason)});
    return fix_plan_step(kFixInfoLayers, std::move(items), std::move(skipped));
}

FixPlanStep plan_step_own_field_layers(const MapFiles& files, const FixPlanning& planning) {
    const MapcheckScratch paths = mapcheck_scratch_paths(planning.options);
    auto inventory = map_layer_inventory(files, paths.converter, paths.scratch);
    // Without an inventory there are no layers to compare, so neither items nor skipped files are
    // reported.
    if (!inventory) return fix_plan_step(kFixOwnFieldLayers);
    OwnFieldLayers status = own_field_layers_status(files, inventory->layers);
    std::vector<FixNote> items;
    for (const auto& layer : status.entries)
        items.push_back({layer.target_file,
                         fmt::format("{}: {}, in place of {}", layer.kind, own_field_source(layer), layer.file)});
    // The copied configuration file is a change of its own beside the layers, so it gets an extra
    // item that also tells the reader the map XML will be edited.
    if (status.config_copy)
        items.push_back({*status.config_copy,
                         fmt::format("a copy of the game's field ground file that names the map's layers; {} is "
                                     "pointed at it",
                                     rel_path(files.mod_dir, files.map_xml))});
    std::vector<FixNote> skipped;
    for (auto& layer : status.skipped) skipped.push_back({std::move(layer.file), std::move(layer.reason)});
    return fix_plan_step(kFixOwnFieldLayers, std::move(items), std::move(skipped));
}

FixPlanStep plan_step_foliage_names(const MapFiles& files, const FixPlanning& planning) {
    std::vector<FixNote> items;
    // The notes all name the map's i3d, so its relative path is worked out once before the loop.
    const std::string i3d = rel_path(files.mod_dir, files.map_i3d);
    for (const auto& rename : read_map_fruit_types(files, planning.env))
        items.push_back({i3d, fmt::format("foliage layer {} becomes {}", rename.layer, rename.crop)});
    return fix_plan_step(kFixFoliageNames, std::move(items));
}

FixPlanStep plan_step_layer_sizes(const MapFiles& files, const FixPlanning& planning) {
    return plan_layer_sizes(kFixLayerSizes, files, mapcheck_scratch_paths(planning.options), false);
}

FixPlanStep plan_step_weight_map_sizes(const MapFiles& files, const FixPlanning& planning) {
    return plan_layer_sizes(kFixWeightMapSizes, files, mapcheck_scratch_paths(planning.options), true);
}

// The options' scratch folder goes first, and the system's folder is asked for only without one,
// through the overload that reports by error code instead of throwing. A scratch folder "work"
// gives "work/mapcheck". The path is only put together here; the folder is not created.
MapcheckScratch mapcheck_scratch_paths(const FixRunOptions& options) {
    std::error_code ec;
    const fs::path base = options.scratch ? *options.scratch : fs::temp_directory_path(ec);
    return {options.converter.value_or(fs::path()), base / "mapcheck"};
}

}  // namespace vrn
