#include "core/removal/densitysteps.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/layers/heaps.hpp"
#include "core/map/map_layers.hpp"
#include "core/removal/densityremap.hpp"
#include "core/removal/listedits.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What these steps tell the user.
constexpr struct {
    std::string_view fruit_map_missing =
        "{} was not found, so the painted crops could not be renumbered. Crops after the removed ones will show as "
        "the wrong crop until the density map is repainted.";
    std::string_view crops_moved =
        "The {} after the removed one{} in the crop layer move{} down to close the gap, and the fruit density map was "
        "renumbered to match, so every painted field keeps its crop.";
    std::string_view crops_moved_map_kept =
        "The {} after the removed one{} in the crop layer move{} down to close the gap. No field of the fruit density "
        "map is painted with {}, so the density map is left as it was.";
    std::string_view foliage_type = "foliage type";
    std::string_view crops_cleared = "{} painted with the removed crops {} cleared from the fruit density map.";
    std::string_view pixel = "pixel";
    std::string_view new_savegame =
        "Savegames started before keep their own copy of the fruit density map and do not match any more: start a "
        "new savegame.";
    std::string_view heaps_renumbered =
        "The tip-on-ground layer was renumbered so heaps placed on the map keep their fill type{}. Savegames started "
        "before need a new save.";
    std::string_view heaps_cleared = " ({} of heaps of removed fill types {} cleared)";
    std::string_view height_list_name = "height types";
} densitysteps_texts;

std::string_view plural_s(bool plural) { return plural ? "s" : ""; }

// A rewritten density map joins the write list only when it lies inside the map folder.
Status record_write(const MapFiles& files, const fs::path& path, std::string bytes, std::vector<DensityWrite>& writes) {
    auto target = layer_write_path(files, path);
    if (!target) return fail(std::move(target.error()));
    writes.push_back({path, std::move(bytes)});
    return {};
}

// ---- crop layer ----

// Of the layers with type-index channels, the one with the most types; the later one on a tie.
const FoliageLayer* find_crop_layer(const std::vector<FoliageLayer>& layers) {
    const FoliageLayer* crop = nullptr;
    for (const FoliageLayer& layer : layers)
        if (layer.type_bits > 0 && (!crop || layer.types.size() >= crop->types.size())) crop = &layer;
    return crop;
}

// The density map is packed differently from what the i3d says: renumbering it would read every
// pixel wrongly.
bool needs_repair(const FoliageLayer& layer) {
    return layer.repair_from || (layer.gdm && layer.gdm->num_channels != layer.num_channels);
}

struct CropRemap {
    RemapTable table;
    std::uint64_t moved = 0;  // kept types listed after the first removed one
};

// Removed types cleared, kept ones numbered 1, 2, 3 ... in list order; indices no listed type
// uses keep their number.
CropRemap crop_remap(const FoliageLayer& layer, const std::set<std::string>& removed) {
    CropRemap out{identity_remap(layer.type_bits)};
    std::uint32_t counter = 0;
    std::optional<std::uint32_t> first_removed;
    for (const FoliageTypeInfo& type : layer.types) {
        if (type.type_index >= out.table.size()) continue;
        if (removed.contains(to_lower_unicode(type.name))) {
            out.table[type.type_index] = 0;
            if (!first_removed) first_removed = type.type_index;
        } else {
            out.table[type.type_index] = ++counter;
        }
    }
    if (!first_removed) return out;
    out.moved = static_cast<std::uint64_t>(std::ranges::count_if(layer.types, [&](const FoliageTypeInfo& type) {
        return type.type_index > *first_removed && !removed.contains(to_lower_unicode(type.name));
    }));
    return out;
}

// The removed types (and the files only they used) out of the map i3d's current text.
Status edit_crop_layer_text(const MapFiles& files, const FoliageLayer& layer,
                            const std::vector<std::string>& layer_names, TextStore& store) {
    auto text = store.text(files.map_i3d);
    if (!text) return fail(std::move(text.error()));
    auto edited = cut_crop_types(*text, rel_path(files.mod_dir, files.map_i3d), layer.density_map_id, layer_names);
    if (!edited) return fail(std::move(edited.error()));
    if (*edited != *text) {
        if (auto target = layer_write_path(files, files.map_i3d); !target) return fail(std::move(target.error()));
    }
    store.put(files.map_i3d, std::move(*edited));
    return {};
}

struct FruitMapOutcome {
    bool found = false;
    bool rewritten = false;  // its bytes change; a map without pixels of a moved type stays as it is
    std::uint64_t cleared = 0;
};

// Whether a density map stands at the path, asked through the file-operation table: a map left
// out because the question failed would keep type numbers its lists no longer mean.
Result<bool> density_map_there(const fs::path& path) {
    fs::file_type type = fs::file_type::none;
    if (const std::error_code ec = file_ops().entry_type(path, type)) return fail(io_error(path, ec));
    if (type == fs::file_type::symlink) return path_is_file(path);
    return type != fs::file_type::not_found && type != fs::file_type::directory;
}

Result<FruitMapOutcome> renumber_fruit_map(const MapFiles& files, const FoliageLayer& layer, const CropRemap& remap,
                                           std::vector<DensityWrite>& writes, RemovalNotes& notes) {
    const fs::path path = density_map_path(files, layer.file_ref);
    auto there = density_map_there(path);
    if (!there) return fail(std::move(there.error()));
    if (!*there) {
        if (remap.moved > 0)
            notes.warn(fmt::format(densitysteps_texts.fruit_map_missing, rel_path(files.mod_dir, path)));
        return FruitMapOutcome{};
    }
    auto renumbered = renumber_density_map(path, layer.type_bits, remap.table);
    if (!renumbered) return fail(std::move(renumbered.error()));
    if (!*renumbered) return FruitMapOutcome{true, false, 0};
    const std::uint64_t cleared = (*renumbered)->cleared;
    if (Status st = record_write(files, path, std::move((*renumbered)->bytes), writes); !st)
        return fail(std::move(st.error()));
    return FruitMapOutcome{true, true, cleared};
}

void note_crop_changes(std::uint64_t moved, std::size_t removed_count, const FruitMapOutcome& fruit,
                       RemovalNotes& notes) {
    const std::string types = plural_count(moved, densitysteps_texts.foliage_type);
    if (fruit.found && moved > 0 && fruit.rewritten)
        notes.note(
            fmt::format(densitysteps_texts.crops_moved, types, plural_s(removed_count != 1), plural_s(moved == 1)));
    else if (fruit.found && moved > 0)
        notes.note(fmt::format(densitysteps_texts.crops_moved_map_kept, types, plural_s(removed_count != 1),
                               plural_s(moved == 1), moved == 1 ? "it" : "them"));
    if (fruit.cleared > 0)
        notes.note(fmt::format(densitysteps_texts.crops_cleared, plural_count(fruit.cleared, densitysteps_texts.pixel),
                               fruit.cleared == 1 ? "was" : "were"));
    if (moved > 0 || fruit.cleared > 0) notes.note(std::string(densitysteps_texts.new_savegame));
}

// ---- tip-on-ground layer ----

// The heap-type names of the map's list as the file on disk holds them, before any edit of this
// run: they give the numbering the painted heaps were made with. Empty when the list does not parse.
Result<std::vector<std::string>> original_height_names(const fs::path& list_path) {
    auto text = read_text(list_path);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, densitysteps_texts.height_list_name);
    if (!doc) return std::vector<std::string>{};
    return height_type_names(*doc);
}

Status edit_height_list(const fs::path& list_path, const std::vector<std::string>& height_names, TextStore& store) {
    auto text = store.text(list_path);
    if (!text) return fail(std::move(text.error()));
    auto edited = remove_height_types(std::move(*text), height_names);
    if (!edited) return fail(std::move(edited.error()));
    store.put(list_path, std::move(edited->text));
    return {};
}

// Without the game's list nobody knows where the map's own types start: only a layer with no
// heap painted on it can be left as it is.
Status require_no_heaps(const fs::path& gdm_path, std::uint8_t type_bits) {
    auto bytes = read_file(gdm_path, ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));
    auto stats = gdm_stats(*bytes, type_bits);
    if (!stats) return fail(std::move(stats.error()));
    if (std::ranges::any_of(stats->types, [](const TypeStat& t) { return t.type_index != 0; }))
        return fail_msg(std::string(heaps_need_game_folder_text));
    return {};
}

// The layer numbers the game's types 1..N and the map's own after them; only the map's own
// removed types are cleared and only the map's own after them move down.
RemapTable heap_remap(const std::vector<std::string>& map_names, const std::vector<std::string>& base_names,
                      const std::vector<std::string>& height_names, std::uint8_t type_bits) {
    const std::set<std::string> base(base_names.begin(), base_names.end());
    const std::set<std::string> removed(height_names.begin(), height_names.end());
    std::set<std::string> seen;
    RemapTable table = identity_remap(type_bits);
    std::uint64_t index = base_names.size();
    std::uint64_t counter = base_names.size();
    for (const std::string& name : map_names) {
        if (base.contains(name) || !seen.insert(name).second) continue;
        ++index;
        if (index >= table.size()) continue;
        table[index] = removed.contains(name) ? 0 : static_cast<std::uint32_t>(++counter);
    }
    return table;
}

}  // namespace

Status clear_crop_layer(const MapFiles& files, const std::vector<FoliageLayer>& layers,
                        const std::vector<std::string>& layer_names, TextStore& store,
                        std::vector<DensityWrite>& writes, RemovalNotes& notes) {
    if (layer_names.empty()) return {};
    const FoliageLayer* layer = find_crop_layer(layers);
    if (!layer) return fail_msg(std::string(crop_layer_not_found_text));
    if (needs_repair(*layer)) return fail_msg(std::string(crop_layer_needs_repair_text));

    std::set<std::string> removed;
    for (const std::string& name : layer_names)
        if (!name.empty()) removed.insert(to_lower_unicode(name));
    const CropRemap remap = crop_remap(*layer, removed);
    if (Status st = edit_crop_layer_text(files, *layer, layer_names, store); !st) return st;
    auto fruit = renumber_fruit_map(files, *layer, remap, writes, notes);
    if (!fruit) return fail(std::move(fruit.error()));
    note_crop_changes(remap.moved, layer_names.size(), *fruit, notes);
    return {};
}

Result<bool> clear_heap_types(const MapFiles& files, const MapDocs& docs, const GameEnv& env,
                              const std::vector<std::string>& height_names, TextStore& store,
                              std::vector<DensityWrite>& writes, RemovalNotes& notes) {
    const auto list_path = map_doc_path(docs, DocKind::Height);
    if (height_names.empty() || !list_path) return false;
    auto map_names = original_height_names(*list_path);
    if (!map_names) return fail(std::move(map_names.error()));
    const std::vector<std::string> base_names =
        env.game_dir ? base_height_type_names(*env.game_dir) : std::vector<std::string>{};
    if (Status st = edit_height_list(*list_path, height_names, store); !st) return fail(std::move(st.error()));

    auto i3d_text = store.text(files.map_i3d);
    if (!i3d_text) return fail(std::move(i3d_text.error()));
    const auto layer = find_heap_detail_layer(files, *i3d_text);
    if (!layer) return false;
    auto there = density_map_there(layer->density_map);
    if (!there) return fail(std::move(there.error()));
    if (!*there) return false;
    if (base_names.empty()) {
        if (Status st = require_no_heaps(layer->density_map, layer->type_bits); !st) return fail(std::move(st.error()));
        return false;
    }

    const RemapTable remap = heap_remap(*map_names, base_names, height_names, layer->type_bits);
    auto renumbered = renumber_density_map(layer->density_map, layer->type_bits, remap);
    if (!renumbered) return fail(std::move(renumbered.error()));
    if (!*renumbered) return false;
    const std::uint64_t cleared = (*renumbered)->cleared;
    if (Status st = record_write(files, layer->density_map, std::move((*renumbered)->bytes), writes); !st)
        return fail(std::move(st.error()));
    const std::string detail =
        cleared > 0 ? fmt::format(densitysteps_texts.heaps_cleared, plural_count(cleared, densitysteps_texts.pixel),
                                  cleared == 1 ? "was" : "were")
                    : std::string();
    notes.note(fmt::format(densitysteps_texts.heaps_renumbered, detail));
    return true;
}

std::vector<PlannedWrite> density_map_writes(std::vector<DensityWrite> writes) {
    std::vector<PlannedWrite> planned;
    planned.reserve(writes.size());
    for (DensityWrite& write : writes)
        planned.push_back({std::move(write.path), std::move(write.bytes), PlannedWrite::Form::Bytes});
    return planned;
}

}  // namespace vrn
