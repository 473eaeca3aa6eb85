/*
 * Scans one map's content, picks the id it is saved under and compares it by item key with the
 * library's packs, giving an answer that can be written as JSON. collect_map_content drives the
 * steps and returns at the first one that fails. The pack list is read once and shared: it settles
 * the id, serves the comparison and then moves into the result. The id has to be settled before
 * the comparison, because the map's own pack is looked up by it.
 */
#include "core/content/scan/contentscan.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/datadir.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scan/scan.hpp"
#include "core/store/library.hpp"

namespace vrn {

namespace {

// Points into `packs`, so the result holds only while that vector lives unaltered; null when no
// pack has the id.
const PackSummary* same_id_pack(const std::vector<PackSummary>& packs, std::string_view id) {
    auto found = std::ranges::find(packs, id, &PackSummary::id);
    return found == packs.end() ? nullptr : &*found;
}

// Every key some pack holds as an item; a skipped key is not held.
std::set<std::string, std::less<>> held_keys(const std::vector<PackSummary>& packs) {
    std::set<std::string, std::less<>> keys;
    for (const PackSummary& pack : packs)
        for (const ListEntry& entry : pack.items) keys.insert(entry.key);
    return keys;
}

// saved, skipped and unsaved against the pack this map's content is saved as, when there is one.
void compare_with_own_pack(const Pack& scanned, const PackSummary* own, ContentScan& scan) {
    // Without an own pack `saved` stays absent and the whole scan counts as unsaved.
    if (!own) {
        scan.unsaved = scanned.items.size();
        return;
    }
    scan.saved = own->created;
    scan.skipped = own->skipped;
    // Held and skipped keys both settle an item: with a, b and c scanned, a held and b skipped,
    // just c is left and unsaved is 1. The views borrow their text from `own`.
    std::set<std::string_view> accounted(own->skipped.begin(), own->skipped.end());
    for (const ListEntry& entry : own->items) accounted.insert(entry.key);
    scan.unsaved = static_cast<std::uint64_t>(
        std::ranges::count_if(scanned.items, [&](const Item& item) { return !accounted.contains(item.key); }));
}

std::optional<std::string> trimmed_game_dir(const Settings& settings) {
    const std::string_view dir = trim_white_space(settings.game_dir);
    // A blank setting means no game folder, not an empty path.
    if (dir.empty()) return std::nullopt;
    return std::string(dir);
}

// A pack saved before packs kept their source cannot be told apart: it stays the map's.
bool saved_from(const PackSummary& pack, std::string_view source) {
    return pack.source.empty() || same_path(pack.source, source);
}

}  // namespace

std::string pack_id_of_copy(std::string_view base, std::string_view source, const std::vector<PackSummary>& packs) {
    const auto id_of = [&](std::size_t n) { return n < 2 ? std::string(base) : fmt::format("{}_{}", base, n); };
    // This copy's own pack first, wherever the numbering put it; else the first free id.
    const auto numbered = [&](std::string_view id) {
        if (id == base) return true;
        // Needs '_' and at least one digit after the base: for base "farm", "farm_2" passes,
        // "farm_" is too short and "farm_2b" fails the digit test.
        if (!id.starts_with(base) || id.size() < base.size() + 2 || id[base.size()] != '_') return false;
        return std::ranges::all_of(id.substr(base.size() + 1), [](char c) { return c >= '0' && c <= '9'; });
    };
    const PackSummary* own = same_id_pack(packs, base);
    // The pack under the plain base id wins if it came from this path or has no source; otherwise
    // the numbered ids are searched.
    if (!own || !saved_from(*own, source)) {
        const auto found = std::ranges::find_if(
            packs, [&](const PackSummary& pack) { return numbered(pack.id) && saved_from(pack, source); });
        own = found == packs.end() ? nullptr : &*found;
    }
    if (own) return own->id;
    // Counting starts at the plain base: with "farm" and "farm_2" taken by other paths the result
    // is "farm_3".
    std::size_t n = 1;
    while (same_id_pack(packs, id_of(n))) ++n;
    return id_of(n);
}

ContentScan content_scan_of(const Pack& scanned, std::vector<CropRow> crops, std::vector<PackSummary> packs,
                            std::string library_dir) {
    ContentScan scan;
    scan.pack_id = scanned.id;
    scan.crops = std::move(crops);
    const auto held = held_keys(packs);
    for (const Item& item : scanned.items) {
        scan.items.push_back(item_list_entry(item));
        if (held.contains(item.key)) scan.known.push_back(item.key);
    }
    compare_with_own_pack(scanned, same_id_pack(packs, scanned.id), scan);
    // Moved last, because the lookups above read the packs and the own-pack pointer points into
    // them.
    scan.packs = std::move(packs);
    scan.library_dir = std::move(library_dir);
    return scan;
}

Result<CollectedContent> collect_map_content(const MapContext& ctx) {
    auto files = open_map_files(ctx);
    if (!files) return fail(std::move(files.error()));
    const GameEnv env = map_game_env(ctx);
    auto pack = scan_map_content(*files, env);
    if (!pack) return fail(std::move(pack.error()));
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    std::vector<PackSummary> packs = list_packs(*library_root, trimmed_game_dir(ctx.settings));
    // The new id must be in place before content_scan_of looks for the own pack, and it also
    // travels with the returned pack.
    pack->id = pack_id_of_copy(pack->id, pack->source, packs);
    auto crops = list_crop_rows(*files, *pack);
    if (!crops) return fail(std::move(crops.error()));
    ContentScan scan = content_scan_of(*pack, std::move(*crops), std::move(packs), utf8_lossy(library_root->string()));
    return CollectedContent{std::move(*pack), std::move(scan)};
}

void to_json(nlohmann::ordered_json& json, const ContentScan& scan) {
    json = nlohmann::ordered_json::object();
    json["pack_id"] = scan.pack_id;
    // Set to an array first, so that an empty list is written as [] and not as null.
    json["crops"] = nlohmann::ordered_json::array();
    for (const CropRow& row : scan.crops) json["crops"].push_back(row);
    json["items"] = nlohmann::ordered_json::array();
    for (const ListEntry& entry : scan.items) json["items"].push_back(entry);
    json["known"] = scan.known;
    json["saved"] = json_or_null(scan.saved);
    json["unsaved"] = scan.unsaved;
    json["skipped"] = scan.skipped;
    json["packs"] = nlohmann::ordered_json::array();
    for (const PackSummary& pack : scan.packs) json["packs"].push_back(pack);
    json["library_dir"] = scan.library_dir;
}

}  // namespace vrn
