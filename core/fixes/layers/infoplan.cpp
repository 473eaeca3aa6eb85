// Planning blank info layers: which missing info layers can be replaced by an all-zero file of
// which size, and which field-ground and weed layers that share one file get a file of their own.
// The sizes follow the ground density map (G), the heap density map (H) and the terrain (T).

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/nametaken.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/checks/layer/list.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Header of a one-byte-a-pixel GRLE: magic, version 1, width and height in units of 256 px, one
// byte a pixel, then the length of the run-length data.
constexpr std::size_t kGrleHeaderSize = 21;

// Writes the low `bytes` bytes of `value` least significant first, over bytes that are already
// there: the string never grows, so it must already reach at + bytes. A length of 259 (0x0103) in
// four bytes becomes 03 01 00 00.
void put_le(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Filled in through say(), so the number and order of the {} in each text must match the arguments
// at its call. Those without a {} are copied into a std::string as they are.
constexpr struct {
    std::string_view not_multiple = "it would be {} px, and a .grle layer is a multiple of 256 px a side";
    std::string_view not_map_file = "{} is not a file of the map: {} names it";
    std::string_view ground_unknown_field =
        "the ground density map's size is not known, so the size the layer needs is not either";
    std::string_view entry_not_map_file = "{} is not a file of the map, so its entry is not changed";
    std::string_view ground_unknown = "the ground density map's size is not known";
    std::string_view terrain_unknown = "the terrain's size is not known, or not a power of two";
    std::string_view heap_unknown = "the heap density map's size is not known";
    std::string_view painted =
        "the info layer \"{}\" holds what was painted into it for this map, so a blank one would be wrong: put the "
        "file back";
    std::string_view other_case =
        "the map has {} in another letter case: point the layer at that file, since on Windows or in a zip a blank "
        "file beside it would replace it";
    std::string_view own_stem = "infoLayer_{}";
    std::string_view numbered_stem = "infoLayer_{}_{}";
} info_plan_texts;

// The endings tried for a stem, "" being the bare stem. Both the search for a file to reuse and
// the test for a name taken in another letter case use this list, so the two agree on which files
// belong to a stem.
constexpr std::string_view kSiblingCandidates[] = {"grle", "", "png"};

// Which measure sizes a missing info layer of the map i3d.
enum class Measure { Ground, Environment, Tip, Terrain };
// Only names in this table can be replaced by a blank file. Any other info layer counts as painted
// for the map and is reported instead, so a row added here allows an all-zero file in place of
// that layer.
constexpr struct {
    std::string_view name;
    Measure measure;
} info_layer_sizes[] = {
    {"fieldType", Measure::Ground},
    {"indoorMask", Measure::Ground},
    {"environment", Measure::Environment},
    {"tipCollision", Measure::Tip},
    {"tipCollisionGenerated", Measure::Tip},
    {"placementCollision", Measure::Terrain},
    {"placementCollisionGenerated", Measure::Terrain},
    {"navigationCollision", Measure::Terrain},
};

// Sides in pixels, empty where the inventory gives no usable value. The planning code turns an
// empty one into a reason for skipping the layer and does not guess a size.
struct Measures {
    std::optional<std::uint32_t> ground, heap, terrain;
};

// Takes a null layer, so the result of find_layer can be passed straight in. A layer that is not
// square counts as unknown: 2048 x 1024 gives nothing.
std::optional<std::uint32_t> square_side(const InventoryLayer* layer) {
    if (!layer || !layer->size || layer->size->first != layer->size->second) return std::nullopt;
    return layer->size->first;
}

Measures measures_of(const LayerInventory& inventory) {
    Measures m;
    // A ground side that is not a power of two is treated as unknown, which stops every blank file
    // measured by it.
    if (auto g = square_side(find_layer(inventory, layer_role::Detail{"terrainDetail"})); g && is_power_of_two(*g))
        m.ground = g;
    // The heap side is taken without the power of two test. One that is no multiple of 256, such
    // as 1000, is still refused later by add_blank_layer.
    m.heap = square_side(find_layer(inventory, layer_role::Detail{"terrainDetailHeight"}));
    if (inventory.terrain_metres) {
        // The clamp comes before the cast because converting a double outside the range of
        // uint32_t is undefined behaviour. Rounding lets 2047.9 metres count as 2048.
        const double rounded = std::clamp(std::round(*inventory.terrain_metres), 0.0, 4294967295.0);
        const auto t = static_cast<std::uint32_t>(rounded);
        if (is_power_of_two(t)) m.terrain = t;
    }
    return m;
}

// A layer whose file the map itself holds (or would hold): a plain reference inside the map.
bool names_map_file(const fs::path& mod_dir, const InventoryLayer& layer) {
    // blank_in_place and file_of_its_own dereference layer.resolved without a test of their own,
    // so this check has to pass before either is called.
    return !layer.unresolved && !layer.file_id_missing && !layer.reference.starts_with('$') && layer.resolved &&
           path_inside_folder(mod_dir, *layer.resolved);
}

// Takes the path by value, so the extension is replaced on a copy and the layer's own path stays
// as it was: "weed.png" gives "weed.grle".
fs::path as_grle(fs::path path) { return path.replace_extension("grle"); }

// The blank goes where the layer's reference already leads, with .grle as its extension. No config
// path, element or reference is filled in, because no entry has to change.
BlankLayer blank_in_place(const fs::path& mod_dir, const InventoryLayer& layer, std::uint32_t size) {
    BlankLayer blank;
    blank.names = layer.kind;
    blank.path = as_grle(*layer.resolved);
    blank.file = rel_path(mod_dir, blank.path);
    blank.size = size;
    return blank;
}

// A layer whose file is there in another letter case gets no blank file beside it, and neither
// does a file to write whose name is taken that way.
void plan(InfoLayerPlan& out, const fs::path& mod_dir, const InventoryLayer& layer, BlankLayer blank) {
    // The case clash recorded with the layer itself comes first. The blank's own name is looked up
    // only when a file is to be written, since an existing one is reused and not created.
    std::optional<std::string> taken = layer.other_case;
    if (!taken && !blank.exists)
        if (const auto entry = entry_taking_name(blank.path)) taken = rel_path(mod_dir, *entry);
    if (taken) {
        out.skipped.push_back({layer.file, say(info_plan_texts.other_case, *taken)});
        return;
    }
    // layer.file becomes creatable only when the blank was accepted. On a refusal add_blank_layer
    // has already noted the reason in skipped, so nothing more is added here.
    if (out.add_blank_layer(std::move(blank))) out.creatable.insert(layer.file);
}

// ---- field ground and weed layers ----

bool is_field_layer(const InventoryLayer& layer) {
    return std::holds_alternative<layer_role::FieldGround>(layer.role) ||
           std::holds_alternative<layer_role::Weed>(layer.role);
}

// Meant for layers that passed is_field_layer: whatever is not a FieldGround role is named "weed".
std::string entry_name(const InventoryLayer& layer) {
    if (const auto* field = std::get_if<layer_role::FieldGround>(&layer.role)) return field->element;
    return "weed";
}

using Group = std::vector<const InventoryLayer*>;

// The layers grouped by their reference's file stem, in order of each group's first layer.
std::vector<Group> groups_by_stem(const std::vector<const InventoryLayer*>& layers) {
    // The map only finds a stem's position in the vector, and the vector keeps the order. Layers
    // with stems b, a, b give the groups [1st, 3rd] and [2nd], where walking the map would put a
    // first.
    std::vector<Group> groups;
    std::map<std::string, std::size_t, std::less<>> index;
    for (const InventoryLayer* layer : layers) {
        const auto [at, added] = index.try_emplace(file_stem_of(layer->reference), groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(layer);
    }
    return groups;
}

// Needs a group with at least one layer. Each source is named once while each layer adds its
// purpose: sources A, A, B give "A and B" and three purposes. The string views point into the
// inventory's layers, which outlive the call.
SharedLayerFile shared_file(const Group& group) {
    SharedLayerFile shared{group.front()->file, {}, {}};
    std::vector<std::string_view> sources;
    for (const InventoryLayer* layer : group) {
        if (std::ranges::find(sources, layer->source) == sources.end()) {
            shared.names += (sources.empty() ? "" : " and ") + layer->source;
            sources.push_back(layer->source);
        }
        shared.purposes.push_back(layer->kind);
    }
    return shared;
}

// The layer that keeps the file: the one whose file is already named after it, else the first.
const InventoryLayer* chosen_layer(const Group& group) {
    // The comparison ignores ASCII case, so a weed layer whose stem is "InfoLayer_Weed" still
    // keeps its file. If several layers match, the first in the group wins.
    for (const InventoryLayer* layer : group)
        if (iequals_ascii(file_stem_of(layer->reference), say(info_plan_texts.own_stem, entry_name(*layer))))
            return layer;
    return group.front();
}

// A file of the stem is there only in another letter case, so the stem is not free.
bool stem_taken_in_other_case(const fs::path& folder, const std::string& stem) {
    // A file spelled exactly like the candidate does not make the stem taken, because
    // file_of_its_own picks that file up and reuses it.
    for (const std::string_view extension : kSiblingCandidates) {
        const fs::path candidate = folder / utf8_path(extension.empty() ? stem : stem + "." + std::string(extension));
        if (const auto entry = entry_taking_name(candidate); entry && *entry != candidate) return true;
    }
    return false;
}

// The chosen stem goes into `stems`, so the next layer planned cannot get it as well. With
// infoLayer_weed in the set the result is infoLayer_weed_2, then infoLayer_weed_3.
std::string free_stem(const fs::path& folder, const std::string& name, std::set<std::string, std::less<>>& stems) {
    std::string stem = say(info_plan_texts.own_stem, name);
    for (int n = 2; stems.contains(stem) || stem_taken_in_other_case(folder, stem); ++n)
        stem = say(info_plan_texts.numbered_stem, name, n);
    stems.insert(stem);
    return stem;
}

// The reference with its file stem replaced, keeping its folder and extension ("png" without one).
std::string renamed_reference(std::string_view reference, std::string_view stem) {
    const std::size_t slash = reference.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view() : reference.substr(0, slash + 1));
    const std::size_t dot = reference.rfind('.');
    // A dot counts only after the last slash, so a dot in a folder name is not taken for an
    // extension: "maps.v2/weed" with the stem "x" becomes "maps.v2/x.png".
    const bool has_extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    return folder + std::string(stem) + "." + std::string(has_extension ? reference.substr(dot + 1) : "png");
}

// Finds or names a separate file beside the shared one, and records the config entry that has to
// be pointed at it. The caller has made sure that layer.resolved and layer.config_path are set.
BlankLayer file_of_its_own(const fs::path& mod_dir, const InventoryLayer& layer, std::uint32_t size,
                           std::set<std::string, std::less<>>& stems) {
    fs::path folder = layer.resolved->parent_path();
    if (folder.empty()) folder = mod_dir;
    const std::string stem = free_stem(folder, entry_name(layer), stems);
    BlankLayer blank;
    blank.names = layer.kind;
    // A file already there under the new stem is kept and marked as existing, so only the entry
    // needs to change.
    if (auto found = find_layer_file(folder / utf8_path(stem + ".png"), kSiblingCandidates)) {
        blank.path = *found;
        blank.exists = true;
    } else {
        blank.path = folder / utf8_path(stem + ".grle");
    }
    blank.file = rel_path(mod_dir, blank.path);
    blank.config_path = layer.config_path;
    blank.element = entry_name(layer);
    // The reference keeps its old extension even where the file to write is a .grle, so
    // "data/shared.png" becomes "data/infoLayer_weed.png".
    blank.reference = renamed_reference(layer.reference, stem);
    blank.size = size;
    return blank;
}

// The order of the branches matters: the later ones dereference layer.resolved and m.ground, which
// the first two have tested. The chosen layer is repaired in place, and the others of its group
// get files of their own even when the shared file exists.
void plan_group_layer(const fs::path& mod_dir, const Measures& m, InfoLayerPlan& out, const InventoryLayer& layer,
                      bool chosen, std::set<std::string, std::less<>>& stems) {
    // The chosen layer with its file present needs no work, so a failed test is not reported for
    // it.
    const bool kept_as_is = chosen && layer.path;
    if (!names_map_file(mod_dir, layer)) {
        if (!kept_as_is)
            out.skipped.push_back({layer.file, say(info_plan_texts.not_map_file, layer.kind, layer.source)});
    } else if (!m.ground) {
        if (!kept_as_is) out.skipped.push_back({layer.file, std::string(info_plan_texts.ground_unknown_field)});
    } else if (chosen) {
        if (!layer.path) plan(out, mod_dir, layer, blank_in_place(mod_dir, layer, *m.ground));
    } else if (!layer.config_path || !path_inside_folder(mod_dir, *layer.config_path)) {
        // A config outside the map is never rewritten, so its entry counts as not the map's.
        out.skipped.push_back({layer.file, say(info_plan_texts.entry_not_map_file, layer.source)});
    } else {
        plan(out, mod_dir, layer, file_of_its_own(mod_dir, layer, *m.ground, stems));
    }
}

void plan_field_layers(const fs::path& mod_dir, const LayerInventory& inventory, const Measures& m,
                       InfoLayerPlan& out) {
    std::vector<const InventoryLayer*> layers;
    std::set<std::string, std::less<>> stems;
    for (const InventoryLayer& layer : inventory.layers)
        if (is_field_layer(layer)) {
            layers.push_back(&layer);
            // Every stem in use is collected before any file is planned. Otherwise an early layer
            // could be given a name that a later layer's entry already refers to.
            stems.insert(file_stem_of(layer.reference));
        }
    const std::vector<Group> groups = groups_by_stem(layers);
    for (const Group& group : groups)
        if (group.size() > 1) out.shared.push_back(shared_file(group));
    for (const Group& group : groups) {
        const InventoryLayer* chosen = chosen_layer(group);
        for (const InventoryLayer* layer : group) plan_group_layer(mod_dir, m, out, *layer, layer == chosen, stems);
    }
}

// ---- info layers of the map i3d ----

struct SizeOrReason {
    // The reason may be filled even when a size is present, so callers must test the size first.
    std::optional<std::uint32_t> size;
    std::string reason;
};

SizeOrReason info_layer_size(const std::string& name, const Measures& m) {
    const auto row = std::ranges::find_if(info_layer_sizes, [&](const auto& r) { return r.name == name; });
    if (row == std::end(info_layer_sizes)) return {std::nullopt, say(info_plan_texts.painted, name)};
    switch (row->measure) {
        case Measure::Ground: return {m.ground, std::string(info_plan_texts.ground_unknown)};
        case Measure::Environment:
            if (!m.terrain) return {std::nullopt, std::string(info_plan_texts.terrain_unknown)};
            // A quarter of the terrain's side, but at least 256, the smallest side blank_grle can
            // write: a terrain of 2048 gives 512, and one of 512 gives 256 and not 128.
            return {std::max<std::uint32_t>(*m.terrain / 4, 256), {}};
        // Without a heap size the ground's size is used, so the reason is shown only when both are
        // unknown.
        case Measure::Tip: return {m.heap ? m.heap : m.ground, std::string(info_plan_texts.heap_unknown)};
        case Measure::Terrain: return {m.terrain, std::string(info_plan_texts.terrain_unknown)};
    }
    return {};
}

void plan_info_layers(const fs::path& mod_dir, const LayerInventory& inventory, const Measures& m, InfoLayerPlan& out) {
    for (const InventoryLayer& layer : inventory.layers) {
        const auto* info = std::get_if<layer_role::Info>(&layer.role);
        // Unlike a field layer, an info layer that is not a file of the map is passed over without
        // a note.
        if (!info || layer.path || !names_map_file(mod_dir, layer)) continue;
        const SizeOrReason sized = info_layer_size(info->name, m);
        if (sized.size)
            plan(out, mod_dir, layer, blank_in_place(mod_dir, layer, *sized.size));
        else
            out.skipped.push_back({layer.file, sized.reason});
    }
}

}  // namespace

// Builds the whole file in memory. A side of zero or one that is no multiple of 256 gives an empty
// string, so callers must rule those out first.
std::string blank_grle(std::uint32_t side) {
    if (side == 0 || side % 256 != 0) return {};
    // One run of zeros over every pixel: the value twice, then the rest of the run as a chain
    // of 255s ended by what remains.
    const std::uint64_t rest = std::uint64_t{side} * side - 2;
    // Two value bytes, one byte for each full 255 and one for the remainder. For 256 px the rest
    // is 65,534, which is 256 times 255 plus 254, so the length is 259 and the file 280 bytes. The
    // rest is computed in 64 bits because 65,536 squared would wrap to zero in 32.
    const std::uint64_t length = 3 + rest / 255;
    // Everything starts as zero, which already sets the two value bytes of the run and the header
    // bytes not written below.
    std::string out(kGrleHeaderSize + length, '\0');
    out.replace(0, 4, "GRLE");
    put_le(out, 4, 1, 2);
    put_le(out, 6, side / 256, 2);
    put_le(out, 10, side / 256, 2);
    put_le(out, 12, 256, 4);
    put_le(out, 17, length, 4);
    std::fill(out.begin() + kGrleHeaderSize + 2, out.end() - 1, '\xFF');
    out.back() = static_cast<char>(rest % 255);
    return out;
}

// True means the path is covered by a blank, whether added now or merged with an earlier one. A
// merge extends only the names, so the first blank's size and entry details stay.
bool InfoLayerPlan::add_blank_layer(BlankLayer layer) {
    if (layer.size == 0 || layer.size % 256 != 0) {
        skipped.push_back({layer.file, say(info_plan_texts.not_multiple, sides_text(layer.size, layer.size))});
        return false;
    }
    const auto same = std::ranges::find_if(blanks, [&](const BlankLayer& b) { return b.path == layer.path; });
    if (same == blanks.end()) {
        blanks.push_back(std::move(layer));
    } else if (same->names.find(layer.names) == std::string::npos) {
        same->names += ", " + layer.names;
    }
    return true;
}

InfoLayerPlan collision_layer_sizes(const fs::path& mod_dir, const LayerInventory& inventory) {
    const Measures m = measures_of(inventory);
    InfoLayerPlan out;
    // Field layers go first, so where an info layer leads to the same path, the field layer's
    // blank and its size are the ones kept.
    plan_field_layers(mod_dir, inventory, m, out);
    plan_info_layers(mod_dir, inventory, m, out);
    return out;
}

InfoLayerPlan info_layers_plan(const MapFiles& files, const fs::path& converter, const fs::path& scratch) {
    const auto inventory = map_layer_inventory(files, converter, scratch);
    // Without an inventory the plan is empty and carries no skipped notes either.
    if (!inventory) return {};
    return collision_layer_sizes(files.mod_dir, *inventory);
}

}  // namespace vrn
