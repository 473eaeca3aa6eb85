// The layer files: each layer's file missing, unlisted or unreadable, the files several layers
// share, and the terrain textures without a weight map.

#include <fmt/format.h>

#include "core/checks/layer/rules.hpp"
#include "core/checks/modfilecase.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

namespace {

// Turns the state of each inventory layer's file into findings for the map check.
// check_layer_files walks the inventory once and skips unresolved layers; check_one_layer sorts
// each remaining one by the first case that fits: file id not listed, file missing, LFS pointer,
// or unreadable. Those findings go to the caller's list at once, except that missing and unlisted
// weight maps collect in a WeightMapLists. After the walk come the shared files, taken from the
// layer fixes' facts, and then at most two findings for the collected weight maps. The inventory
// and the facts must be filled beforehand.
constexpr struct {
    std::string_view unlisted =
        "The {} of the terrain points at {}, which the map i3d's <Files> does not list, so the game has no file for it. "
        "Point it at the right file in GIANTS Editor.";
    std::string_view unreadable = "{} ({}) could not be read ({}), so its size was not checked.";
    std::string_view missing_height_map =
        "The terrain's height map {} does not exist: the game does not load the map. Put the file back, or point the "
        "terrain at it in GIANTS Editor.";
    std::string_view missing_detail =
        "The density map {} of the detail layer {} does not exist: the game cannot load that terrain layer (\"Failed to "
        "load terrain detail layer\"). Put the file back.";
    std::string_view missing_foliage =
        "The density map {} of the {} does not exist: the game cannot load that foliage layer. Put the file back.";
    std::string_view missing_info =
        "The info layer \"{}\" names {}, which does not exist. Put the file back, or remove the layer in GIANTS Editor.";
    std::string_view missing_field_ground =
        "{} names the {} layer {}, which does not exist: the game logs \"Loading default density map file failed!\" and "
        "works with an empty layer of 1024 x 1024 px. Put the file back.";
    std::string_view missing_weed =
        "{} names the weed info layer {}, which does not exist: the game logs that loading it failed, and nothing on the "
        "map blocks weed. Put the file back.";
    std::string_view shared =
        "{} name{} the same file {} for the {}. The game saves each of these layers in the savegame under its file name, "
        "and each name only once, so only one of them is kept: after loading a savegame the others start from its "
        "values. Give each layer a file of its own, as the game's maps do (infoLayer_sprayLevel, infoLayer_limeLevel ...).";
    std::string_view missing_weight_maps =
        "{} of the terrain textures do{} not exist: {}. The game logs \"Terrain weight map not found\" for each. Put the "
        "files back, or paint those layers again in GIANTS Editor.";
    std::string_view one_weight_map = "The weight map";
    std::string_view weight_maps = "{} weight maps";
    std::string_view unlisted_weight_maps =
        "The terrain layers {} have a weightMapId the map i3d's <Files> does not list: the game logs \"Invalid "
        "weightMapId\" and they have no weight map. Repair them in GIANTS Editor.";
} layer_file_texts;

// Picks the wording by the layer's role at compile time inside the visitor. The last branch takes
// every role not named above it, so a new role would silently get the height map's wording. Weight
// maps and farmlands do not arrive here because check_one_layer deals with them first.
std::string missing_text(const InventoryLayer& layer) {
    // The patterns are only checked at run time, so the arguments must follow each pattern's own
    // order: missing_detail takes the file and then the name, missing_info the name and then the
    // file. Too few arguments throw a format error.
    const auto text = [](std::string_view pattern, const auto&... args) {
        return fmt::format(fmt::runtime(pattern), args...);
    };
    return std::visit(
        [&](const auto& role) -> std::string {
            using Role = std::decay_t<decltype(role)>;
            if constexpr (std::is_same_v<Role, layer_role::Detail>)
                return text(layer_file_texts.missing_detail, layer.file, role.name);
            else if constexpr (std::is_same_v<Role, layer_role::Foliage>)
                return text(layer_file_texts.missing_foliage, layer.file, layer.kind);
            else if constexpr (std::is_same_v<Role, layer_role::Info>)
                return text(layer_file_texts.missing_info, role.name, layer.file);
            else if constexpr (std::is_same_v<Role, layer_role::FieldGround>)
                return text(layer_file_texts.missing_field_ground, layer.source, field_ground_label(role.element),
                            layer.file);
            else if constexpr (std::is_same_v<Role, layer_role::Weed>)
                return text(layer_file_texts.missing_weed, layer.source, layer.file);
            else
                return text(layer_file_texts.missing_height_map, layer.file);
        },
        layer.role);
}

MapCheckFinding missing_finding(const LayerRuleInput& in, const InventoryLayer& layer) {
    const bool info = std::holds_alternative<layer_role::Info>(layer.role);
    // The file is there: creating one beside it would leave two that Windows cannot tell apart.
    if (layer.other_case)
        return terrain_finding(info ? "warning" : "error", only_case_differs_text(layer.reference, *layer.other_case),
                               layer.file);
    std::optional<std::string> fix;
    // A fix is attached only for files the info layers fix can create; for the rest the finding
    // goes out without one.
    if (in.facts.creatable.contains(layer.file)) fix = std::string(kFixInfoLayers);
    return terrain_finding(info ? "warning" : "error", missing_text(layer), layer.file, std::move(fix));
}

// Weight maps are gathered and reported together at the end.
struct WeightMapLists {
    // Holds file names, while the other list holds terrain layer names: a layer whose id is not
    // listed has no file name to show.
    std::vector<std::string> missing;
    std::vector<std::string> unlisted;
    // Where the first <Layer> of each list starts in the map i3d.
    std::optional<std::uint64_t> first_missing;
    // Set with the first entry of its list and then left alone, so the single finding points at
    // the earliest layer in inventory order.
    std::optional<std::uint64_t> first_unlisted;
};

// Appends at most one finding, or one entry to the weight map lists. A missing farmland file
// yields nothing here.
void check_one_layer(const LayerRuleInput& in, const InventoryLayer& layer, WeightMapLists& weight_maps,
                     std::vector<MapCheckFinding>& out) {
    const auto* weight_map = std::get_if<layer_role::WeightMap>(&layer.role);
    // Must be tested before the path: a layer with an unlisted id has no path either, and would
    // otherwise be reported as a missing file called, say, fileId 12.
    if (layer.file_id_missing) {
        if (weight_map) {
            weight_maps.unlisted.push_back(weight_map->name);
            if (!weight_maps.first_unlisted) weight_maps.first_unlisted = layer.element_offset;
        } else {
            out.push_back(terrain_finding("error",
                                          fmt::format(fmt::runtime(layer_file_texts.unlisted), layer.kind, layer.file),
                                          std::string(in.i3d_file)));
            out.back().offset = layer.element_offset;
        }
    } else if (!layer.path) {
        // A weight map that differs only in letter case is reported by itself, since it exists and
        // must not count among the missing ones.
        if (weight_map && layer.other_case)
            out.push_back(
                terrain_finding("error", only_case_differs_text(layer.reference, *layer.other_case), layer.file));
        else if (weight_map) {
            weight_maps.missing.push_back(layer.file);
            if (!weight_maps.first_missing) weight_maps.first_missing = layer.element_offset;
        } else if (!std::holds_alternative<layer_role::Farmland>(layer.role))
            out.push_back(missing_finding(in, layer));
    } else if (layer.lfs_pointer) {
        // Comes before the general problem case because a pointer file has a problem text as well.
        // The text is dereferenced unchecked, so the inventory must set problem whenever it sets
        // lfs_pointer.
        out.push_back(terrain_finding("error", *layer.problem, layer.file));
        out.back().lfs_pointer = true;
        out.back().unreadable_file = true;
    } else if (layer.problem) {
        // The file exists but could not be read, which only leaves its size unchecked, hence info
        // and not an error.
        out.push_back(terrain_finding(
            "info", fmt::format(fmt::runtime(layer_file_texts.unreadable), layer.file, layer.kind, *layer.problem),
            layer.file));
    }
}

// Joins like a sentence: a, b and c for three purposes, a and b for two, the purpose alone for
// one, nothing for none.
std::string purposes_text(const std::vector<std::string>& purposes) {
    if (purposes.empty()) return {};
    std::string text;
    for (std::size_t i = 0; i + 1 < purposes.size(); ++i) text += (i ? ", " : "") + purposes[i];
    return purposes.size() == 1 ? purposes.front() : text + " and " + purposes.back();
}

void check_shared_files(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    for (const SharedLayerFile& group : in.facts.shared) {
        // The names come joined with " and ", so finding that word means several declaring files
        // and the verb stays "name"; a single file gives "names".
        const std::string_view ending = group.names.find(" and ") != std::string::npos ? "" : "s";
        out.push_back(terrain_finding("error",
                                      fmt::format(fmt::runtime(layer_file_texts.shared), group.names, ending,
                                                  group.file, purposes_text(group.purposes)),
                                      group.file, std::string(kFixInfoLayers)));
    }
}

void report_weight_maps(const LayerRuleInput& in, const WeightMapLists& lists, std::vector<MapCheckFinding>& out) {
    if (!lists.missing.empty()) {
        const bool one = lists.missing.size() == 1;
        // One missing file gives "The weight map of the terrain textures does not exist", three
        // give "3 weight maps of the terrain textures do not exist". The number counts the whole
        // list, whatever join_capped shows of it.
        const std::string subject = one ? std::string(layer_file_texts.one_weight_map)
                                        : fmt::format(fmt::runtime(layer_file_texts.weight_maps), lists.missing.size());
        out.push_back(terrain_finding("error",
                                      fmt::format(fmt::runtime(layer_file_texts.missing_weight_maps), subject,
                                                  one ? "es" : "", join_capped(lists.missing)),
                                      std::string(in.i3d_file)));
        out.back().offset = lists.first_missing;
    }
    if (!lists.unlisted.empty()) {
        out.push_back(terrain_finding(
            "error", fmt::format(fmt::runtime(layer_file_texts.unlisted_weight_maps), join_capped(lists.unlisted)),
            std::string(in.i3d_file)));
        out.back().offset = lists.first_unlisted;
    }
}

}  // namespace

void check_layer_files(const LayerRuleInput& in, std::vector<MapCheckFinding>& out) {
    WeightMapLists weight_maps;
    for (const InventoryLayer& layer : in.inventory.layers)
        if (!layer.unresolved) check_one_layer(in, layer, weight_maps, out);
    check_shared_files(in, out);
    report_weight_maps(in, weight_maps, out);
}

}  // namespace vrn
