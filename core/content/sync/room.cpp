#include "core/content/sync/room.hpp"

#include <algorithm>
#include <cstdint>
#include <variant>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/content/i3dfiles.hpp"
#include "core/content/sync/ownlists.hpp"
#include "core/content/packs/folders.hpp"
#include "core/layers/foliage.hpp"
#include "core/layers/heaps.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this step says to the user.
constexpr struct {
    std::string_view no_heap_layer =
        "Could not read the terrainDetailHeight layer from the i3d, so the number of tip-on-ground types was not "
        "checked.";
    std::string_view only_some_fit =
        "Only {} of the {} new tip-on-ground types fit. The others are added as fill types but cannot be tipped on "
        "the ground.";
    std::string_view heap_widened =
        "The tip-on-ground layer is expanded from {} to {} type channels: the map would have {} tip types and {} fit "
        "now. Existing savegames need a new save.";
    std::string_view heap_gdm_missing =
        "{} was not found, so the tip-on-ground layer could not be expanded and only {} new tip types were added.";
    std::string_view heap_gdm_outside =
        "The tip-on-ground density map {} named by the i3d lies outside the map folder, so the app neither reads nor "
        "changes it. Nothing was written.";
    std::string_view i3d_read_too_early =
        "The map's i3d was read before its foliage layer was widened, so the widening was not done. Nothing was "
        "written.";
} syncroom_texts;

// The base game's tip-on-ground types when its list was not read.
constexpr std::uint64_t kAssumedBaseTipTypes = 48;
// The widest tip-on-ground layer the game reads.
constexpr unsigned kMaxHeapTypeBits = 8;

// The i3d's channel counts are outside input: a count past 63 must not overflow the shift.
std::uint64_t tip_capacity(unsigned bits) { return bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1; }

std::uint64_t room_left(std::uint64_t capacity, std::uint64_t current) {
    return capacity > current ? capacity - current : 0;
}

// ---- the foliage layer ----

// Widens the multi-type layer as the plan decided, writing the density map and the i3d through
// the backup. The i3d must not be in the cache yet, or the cached text would undo the widening.
Status widen_foliage_layer(SyncState& state, const SyncPlan& plan, Backup* backup) {
    if (backup == nullptr || !plan.expand_foliage || !plan.multi_layer) return {};
    if (state.cache.texts.contains(state.map.map_i3d)) return fail_msg(std::string(syncroom_texts.i3d_read_too_early));
    auto widened =
        expand_foliage_layer(state.map, *backup, plan.multi_layer->density_map_id, plan.expand_foliage->to.type_bits);
    if (!widened) return fail(std::move(widened.error()));
    return {};
}

// ---- tip-on-ground types ----

bool has_height_edit(const Item& item) {
    return std::ranges::any_of(item.edits, [](const Edit& e) { return std::holds_alternative<edit::Height>(e); });
}

// The names of the added items with a tip-on-ground type that neither the map nor the game has.
NewTipTypes collect_new_tip_types(const SyncPlan& plan) {
    const SyncNames& names = plan.names;
    NewTipTypes types;
    for (const Item* item : plan.add) {
        if (!has_height_edit(*item) || names.map_heights.contains(item->name)) continue;
        if (names.base_heights && names.base_heights->contains(item->name)) continue;
        if (types.lookup.insert(item->name).second) types.names.push_back(item->name);
    }
    return types;
}

void keep_first(NewTipTypes& types, std::uint64_t count) {
    if (count >= types.names.size()) return;
    types.names.resize(static_cast<std::size_t>(count));
    types.lookup = {types.names.begin(), types.names.end()};
}

// The tip types the map has now (its own and the game's) and would have with the new ones.
struct TipCount {
    std::uint64_t current = 0;
    std::uint64_t needed = 0;
};

TipCount count_tip_types(const SyncNames& names, std::size_t new_types) {
    std::uint64_t own = 0;
    for (const std::string& name : names.map_heights) {
        if (!names.base_heights || !names.base_heights->contains(name)) ++own;
    }
    const std::uint64_t base = names.base_heights ? names.base_heights->size() : kAssumedBaseTipTypes;
    return {own + base, own + base + new_types};
}

// The fewest heap-type channels from `bits` up that hold `needed` types, at most the game's limit.
std::uint8_t tip_target_bits(std::uint8_t bits, std::uint64_t needed) {
    unsigned target = bits;
    while (target < kMaxHeapTypeBits && tip_capacity(target) < needed) ++target;
    return static_cast<std::uint8_t>(target);
}

// The i3d's layer entry, the map's own tip-on-ground list and, in an applied sync, the density
// map queued as a byte write, all for `target` heap-type channels.
Status widen_tip_layer(SyncState& state, const std::string& i3d_text, const HeapDetailLayer& layer, std::uint8_t target,
                       bool applied) {
    put_doc(state.cache, state.map.map_i3d, heap_layer_attrs(i3d_text, layer, target));
    auto list = own_list_file(state, DocKind::Height);
    if (!list) return fail(std::move(list.error()));
    auto list_text = doc_text(state.cache, *list);
    if (!list_text) return fail(std::move(list_text.error()));
    auto widened_list = set_heap_list_channels(*list_text, target);
    if (!widened_list) return fail(std::move(widened_list.error()));
    put_doc(state.cache, *list, std::move(*widened_list));
    if (!applied) return {};
    auto bytes = read_file(layer.density_map, ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));
    auto gdm = widen_heap_gdm(*bytes, layer, target);
    if (!gdm) return fail(std::move(gdm.error()));
    state.cache.writes.emplace_back(layer.density_map, std::move(gdm->bytes));
    return {};
}

// Widens the layer from `layer.type_bits` to `target` when its density map is there; otherwise
// keeps only the new types that fit the layer as it is.
Status grow_tip_layer(SyncState& state, const std::string& i3d_text, const HeapDetailLayer& layer, std::uint8_t target,
                      TipCount count, NewTipTypes& types, bool applied) {
    const std::uint8_t bits = layer.type_bits;
    if (!inside_mod_dir(state.map, layer.density_map))
        return fail_msg(fmt::format(fmt::runtime(syncroom_texts.heap_gdm_outside), path_display(layer.density_map)));
    if (!path_is_file(layer.density_map)) {
        const std::uint64_t fit = room_left(tip_capacity(bits), count.current);
        keep_first(types, fit);
        state.warnings.insert(fmt::format(fmt::runtime(syncroom_texts.heap_gdm_missing),
                                          rel_path(state.map.mod_dir, layer.density_map), fit));
        return {};
    }
    state.notes.insert(
        fmt::format(fmt::runtime(syncroom_texts.heap_widened), bits, target, count.needed, tip_capacity(bits)));
    return widen_tip_layer(state, i3d_text, layer, target, applied);
}

// Checks the new tip types against the tip-on-ground layer, drops those that cannot get a slot
// and widens the layer for the rest when it has to.
Status make_room_for_tip_types(SyncState& state, const SyncPlan& plan, NewTipTypes& types, bool applied) {
    auto i3d_text = doc_text(state.cache, state.map.map_i3d);
    if (!i3d_text) return fail(std::move(i3d_text.error()));
    const TipCount count = count_tip_types(plan.names, types.names.size());
    const auto layer = find_heap_detail_layer(state.map, *i3d_text);
    if (!layer) {
        state.warnings.insert(std::string(syncroom_texts.no_heap_layer));
        return {};
    }
    const std::uint8_t target = tip_target_bits(layer->type_bits, count.needed);
    if (tip_capacity(target) < count.needed) {
        const std::uint64_t fit = room_left(tip_capacity(target), count.current);
        state.warnings.insert(fmt::format(fmt::runtime(syncroom_texts.only_some_fit), fit, types.names.size()));
        keep_first(types, fit);
    }
    if (target <= layer->type_bits) return {};
    return grow_tip_layer(state, *i3d_text, *layer, target, count, types, applied);
}

// ---- foliage registrations ----

// The foliage types of the crops still added, each naming its definition in the synced folder
// as the i3d refers to it (relative to the i3d's folder).
Result<std::vector<FoliageFileEntry>> crop_registrations(const SyncState& state, const SyncPlan& plan) {
    std::vector<FoliageFileEntry> entries;
    for (const Item* item : plan.add) {
        if (!item->foliage) continue;
        auto stored = checked_stored_path(item->foliage->xml);
        if (!stored) return fail(std::move(stored.error()));
        entries.push_back({item->foliage->layer_name, fmt::format("{}/{}", state.synced_name, *stored)});
    }
    return entries;
}

Status register_new_crops(SyncState& state, const SyncPlan& plan) {
    if (!plan.multi_layer) return {};
    auto entries = crop_registrations(state, plan);
    if (!entries) return fail(std::move(entries.error()));
    if (entries->empty()) return {};
    auto i3d_text = doc_text(state.cache, state.map.map_i3d);
    if (!i3d_text) return fail(std::move(i3d_text.error()));
    auto registered = register_foliage_files(*i3d_text, plan.multi_layer->density_map_id, *entries);
    if (!registered) return fail(std::move(registered.error()));
    put_doc(state.cache, state.map.map_i3d, std::move(*registered));
    return {};
}

}  // namespace

Result<NewTipTypes> make_room_for_new_items(SyncState& state, const SyncPlan& plan, Backup* backup) {
    if (Status widened = widen_foliage_layer(state, plan, backup); !widened) return fail(std::move(widened.error()));
    NewTipTypes tip_types = collect_new_tip_types(plan);
    if (!tip_types.names.empty()) {
        if (Status room = make_room_for_tip_types(state, plan, tip_types, backup != nullptr); !room)
            return fail(std::move(room.error()));
    }
    if (Status registered = register_new_crops(state, plan); !registered) return fail(std::move(registered.error()));
    return tip_types;
}

}  // namespace vrn
