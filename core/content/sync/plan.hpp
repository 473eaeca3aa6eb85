#pragma once
// The plan of a sync: which items of a pack the sync handles (the chosen ones with everything
// they need and bring along), whether each is added, skipped because the map has it, or blocked
// with a reason, whether new crops need a wider foliage layer, and the fill types that added
// vehicles would still lack. The items planned "add" form the add list the later steps work
// through; they change it only through block_plan_item.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/records.hpp"
#include "core/content/sync/state.hpp"
#include "core/layers/foliage.hpp"

namespace vrn {

using NameSet = std::unordered_set<std::string>;

// The names the decisions compare with, all upper_name form except the foliage types (ASCII
// lower case). The base sets are none when the game's list was not read.
struct SyncNames {
    NameSet map_fills;
    NameSet map_heights;
    NameSet map_trees;
    NameSet map_bales;
    NameSet map_store;
    NameSet map_foliage;
    std::optional<NameSet> base_fills;
    std::optional<NameSet> base_heights;
    std::optional<NameSet> base_trees;
};

struct SyncPlan {
    std::vector<SyncPlanItem> entries;  // one per handled item, in the pack's order
    std::vector<const Item*> add;       // the items planned "add", pointing into the sync's pack
    SyncNames names;
    std::optional<FoliageLayer> multi_layer;  // the layer new crops go into
    std::optional<FoliageWidening> expand_foliage;
};

// One item the sync handles: the chosen items and, as dependencies, what they need or bring along.
struct HandledItem {
    const Item* item = nullptr;
    bool dependency = false;
};

// The closure of the chosen keys over `deps` and `companions`, in the pack's order. Keys that
// name no item of the pack are ignored.
std::vector<HandledItem> handled_items(const Pack& pack, std::span<const std::string> keys);

// Whether the pack was saved from the map in `mod_dir`.
bool is_source_map(std::string_view pack_source, const std::filesystem::path& mod_dir);

// The names of a map list file; empty without a file or when it cannot be read or parsed.
NameSet read_list_names(const std::optional<std::filesystem::path>& path, std::string_view list_tag,
                        std::string_view item_tag, std::string_view attr);

// The names of one of the game's lists below "data/maps"; none without a game folder or when
// the list gives no name (missing or unreadable).
std::optional<NameSet> read_game_list_names(const std::optional<std::filesystem::path>& game_dir,
                                            std::string_view file_name, std::string_view list_tag,
                                            std::string_view item_tag, std::string_view attr);

// Among the layers with type-index channels, the one with the most foliage types (the later on
// a tie); none when no layer has type-index channels.
std::optional<FoliageLayer> multi_type_layer(const std::vector<FoliageLayer>& layers);

// Drops every reference to the item `key` from the add list (the rest keeps its order) and marks
// its entry "blocked" with the reason.
void block_plan_item(std::vector<SyncPlanItem>& entries, std::vector<const Item*>& add, std::string_view key,
                     std::string reason);

// The fill types the add list holds, by name in its order, and, when no game folder is set (so
// the game's own fill types look new), the warning that every one of them would be added.
struct AddedFillTypes {
    std::vector<std::string> names;
    std::optional<std::string> warning;
};
AddedFillTypes added_fill_types(const SyncState& state, const SyncPlan& plan);

// Plans the chosen keys of the state's pack into the state's map. Notes and warnings go into the
// state. Fails only when map.xml cannot be read or parsed.
Result<SyncPlan> plan_sync(SyncState& state, std::span<const std::string> keys);

}  // namespace vrn
