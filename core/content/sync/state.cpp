/*
 * Keeps the map's texts in memory while a sync edits them, and turns the finished result into
 * JSON. A step fetches a text with doc_text, edits the string it gets and hands it back with
 * put_doc; changed_documents later compares each current text with its first reading. Nothing here
 * writes to disk, so dropping the cache drops the edits.
 */
#include "core/content/sync/state.hpp"

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/packs/store.hpp"
#include "core/mods/mods.hpp"

namespace vrn {

Result<std::string> doc_text(DocCache& cache, const std::filesystem::path& path) {
    if (auto held = cache.texts.find(path); held != cache.texts.end()) return held->second;
    // Read so that a Latin-1 file keeps its characters: the closing writes encode the text back
    // into the form the file has on disk.
    auto read = read_edit_text(path);
    if (!read) return fail(std::move(read.error()));
    // Both maps get the same text, so a document that is only read compares equal later and is not
    // listed as changed.
    cache.first_reads.emplace(path, read->text);
    cache.texts.emplace(path, read->text);
    return std::move(read->text);
}

void put_doc(DocCache& cache, const std::filesystem::path& path, std::string text) {
    // An existing first reading must stay: it is what tells an edit from no edit. A document put
    // without being read gets an empty one.
    cache.first_reads.try_emplace(path, std::nullopt);
    cache.texts.insert_or_assign(path, std::move(text));
}

std::vector<std::filesystem::path> changed_documents(const DocCache& cache) {
    std::vector<std::filesystem::path> out;
    for (const auto& [path, text] : cache.texts) {
        const auto first = cache.first_reads.find(path);
        // An edit that was later undone drops out here, while a document without a first reading
        // is always listed.
        if (first != cache.first_reads.end() && first->second && *first->second == text) continue;
        out.push_back(path);
    }
    return out;
}

std::string synced_folder_name(std::string_view pack_id) {
    // The match is case-sensitive and repeats: "FS25_FS25_abc" is cut to "abc", but "fs25_abc"
    // keeps its prefix.
    constexpr std::string_view game_prefix = "FS25_";
    while (pack_id.starts_with(game_prefix)) pack_id.remove_prefix(game_prefix.size());
    return "synced/" + ascii_lower(sanitize_name(pack_id));
}

std::string synced_dir_of(const MapFiles& map, std::string_view synced_name) {
    const std::string i3d_folder = rel_path(map.mod_dir, map.map_i3d.parent_path());
    // An i3d right in the mod folder needs no folder part; with one in "maps", "synced/abc"
    // becomes "maps/synced/abc".
    if (i3d_folder.empty() || i3d_folder == ".") return std::string(synced_name);
    return i3d_folder + "/" + std::string(synced_name);
}

void to_json(nlohmann::ordered_json& json, const SyncPlanItem& item) {
    json = nlohmann::ordered_json{{"key", item.key},
                                  {"kind", item.kind},
                                  {"name", item.name},
                                  {"action", item.action},
                                  {"reason", item.reason},
                                  {"dependency", item.dependency},
                                  {"missing_fills", item.missing_fills},
                                  {"title", item.title},
                                  {"new_files", item.new_files},
                                  {"new_bytes", item.new_bytes}};
}

void to_json(nlohmann::ordered_json& json, const SyncResult& result) {
    // The order of this list is the order of the keys. The two optional fields start as null to
    // hold their place, and are filled in below when set.
    json = nlohmann::ordered_json{{"map", result.map},
                                  {"pack", result.pack},
                                  {"applied", result.applied},
                                  {"items", result.items},
                                  {"added", result.added},
                                  {"notes", result.notes},
                                  {"warnings", result.warnings},
                                  {"fill_types_warning", nullptr},
                                  {"added_fill_types", result.added_fill_types},
                                  {"new_files", result.new_files},
                                  {"new_bytes", result.new_bytes},
                                  {"changed_files", result.changed_files},
                                  {"expand_foliage", nullptr},
                                  {"i3d_changed", result.i3d_changed}};
    if (result.fill_types_warning) json["fill_types_warning"] = *result.fill_types_warning;
    if (const auto& w = result.expand_foliage) {
        json["expand_foliage"] = nlohmann::ordered_json::array({w->from, w->to, w->density_map_id});
    }
}

}  // namespace vrn
