#pragma once
// What one sync of a pack into a map holds while it runs. Every map file is read once into the
// document cache and changed there; only the closing steps check, list and write what changed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/content/records.hpp"
#include "core/map/map_layers.hpp"
#include "core/map/mapfacts.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// The texts of the map files a sync reads or makes, and the byte writes and copies it plans.
// Paths are absolute; `texts` is ordered by path, component by component.
struct DocCache {
    std::map<std::filesystem::path, std::string> texts;
    // The text each file had when first read; none for a file given a text without reading it.
    std::map<std::filesystem::path, std::optional<std::string>> first_reads;
    std::vector<std::pair<std::filesystem::path, std::string>> writes;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> copies;  // (source, target)
};

// The document's current text, read from disk (and remembered) on first use; a read failure is
// returned unchanged and nothing is remembered.
Result<std::string> doc_text(DocCache& cache, const std::filesystem::path& path);

// Gives the document a new current text.
void put_doc(DocCache& cache, const std::filesystem::path& path, std::string text);

// The documents whose text differs from the one first read, or that were never read, in path order.
std::vector<std::filesystem::path> changed_documents(const DocCache& cache);

// One item the sync handles and what it does with it.
struct SyncPlanItem {
    std::string key;
    std::string kind;
    std::string name;
    std::string action;  // "add", "skip" or "blocked"
    std::string reason;  // empty for "add"
    bool dependency = false;
    std::vector<std::string> missing_fills;
    std::string title;  // the item's title as the library shows it; may be empty
    // The files an added item brings into the map and their size; a file an earlier item of the
    // add list brings is counted there only, so the entries add up to the result's totals.
    std::uint64_t new_files = 0;
    std::uint64_t new_bytes = 0;
    bool operator==(const SyncPlanItem&) const = default;
};

// The widening of the multi-type foliage layer new crops need: current layout, widened layout
// and the layer's density-map id.
struct FoliageWidening {
    Layout from;
    Layout to;
    std::uint32_t density_map_id = 0;
    bool operator==(const FoliageWidening&) const = default;
};

struct SyncResult {
    std::string map;
    std::string pack;
    bool applied = false;
    std::vector<SyncPlanItem> items;
    std::uint64_t added = 0;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
    // Set when the game's own fill types cannot be told from new ones; shown before the names.
    std::optional<std::string> fill_types_warning;
    std::vector<std::string> added_fill_types;
    std::uint64_t new_files = 0;
    std::uint64_t new_bytes = 0;
    std::vector<std::string> changed_files;
    std::optional<FoliageWidening> expand_foliage;
    bool i3d_changed = false;
};

// Everything one sync holds; made at the start of the call and dropped at its end.
struct SyncState {
    MapDocs docs;
    DocCache cache;
    std::string synced_name;  // "synced/<name>", relative to the folder of the map's i3d
    std::string synced_dir;   // the same folder relative to the mod folder
    std::optional<std::filesystem::path> effects_list;
    std::map<DocKind, std::filesystem::path> own_copies;
    MapFiles map;
    Pack pack;
    std::filesystem::path pack_dir;
    std::optional<std::filesystem::path> game_dir;
    std::unordered_set<std::string> pack_files;  // every item's files, ASCII lower-cased
    std::set<std::string> notes;
    std::set<std::string> warnings;
};

// "synced/" and the pack id without its leading "FS25_" prefixes, made file-safe and lower-cased.
std::string synced_folder_name(std::string_view pack_id);

// The synced folder relative to the mod folder: beside the map's i3d.
std::string synced_dir_of(const MapFiles& map, std::string_view synced_name);

// Every field under its own name, in field order.
void to_json(nlohmann::ordered_json& json, const SyncPlanItem& item);
// Every field under its own name, in field order; `expand_foliage` as [from, to, id] or null.
void to_json(nlohmann::ordered_json& json, const SyncResult& result);

}  // namespace vrn
