/*
 * Answers the audit's lookups from disk: whether a game data path exists, what files an installed
 * mod holds, what a listed file refers to and why an unused file may still be needed. Answers that
 * cannot be determined come back empty rather than as a no, and callers rely on that difference.
 * Names are compared in lower case throughout, and mod file sets are cached per InstalledMods
 * object.
 */
#include "core/checks/audit/lookups.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/formats/readonce.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/formats/zipread.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScriptHint = "file name appears in script {}";
constexpr std::string_view kTerrainLayerHint = "terrain data layer - a base-game config may load it by name";
constexpr std::string_view kTerrainLayerPrefixes[] = {"infolayer_", "densitymap_"};
// Lower case without the dot, to match what path_extension_lower is compared with below.
constexpr std::string_view kReferenceExtensions[] = {"xml", "i3d", "lua"};

// Every file below a mod's folder, lower-cased and relative with '/'; unreadable entries skipped.
ModFileSet files_below(const fs::path& folder) {
    ModFileSet files;
    for (const platform::FolderEntry& entry : entries_below(folder))
        if (entry.type != fs::file_type::unknown) files.insert(to_lower_unicode(rel_slash_path(folder, entry.path)));
    return files;
}

// The entry names of a mod's zip, lower-cased; none when the zip cannot be read.
std::optional<ModFileSet> zip_files(const fs::path& zip) {
    auto names = zip_entry_names(zip);
    if (!names) return std::nullopt;
    ModFileSet files;
    for (const std::string& name : *names) files.insert(to_lower_unicode(name));
    return files;
}

// The answer of one mods folder: the mod found there (its files, or none for an unreadable zip),
// or nothing when that folder does not hold the mod.
std::optional<std::optional<ModFileSet>> mod_in_folder(const fs::path& mods_dir, const FolderListing& listing,
                                                       const std::string& key) {
    // A folder is preferred to a zip of the same name, but one without a mod descriptor is passed
    // over and the zip is tried next.
    if (const auto folder = listing.find(key); folder != listing.end() && folder->second.is_folder) {
        const fs::path mod_dir = mods_dir / utf8_path(folder->second.name);
        // Wrapped by hand so that the outer optional says "found here" and the inner one carries
        // the files.
        if (find_moddesc(mod_dir)) return std::optional<ModFileSet>(files_below(mod_dir));
    }
    // An unreadable zip still yields a filled outer optional with an empty inner one, which ends
    // the search in later mods folders.
    if (const auto zip = listing.find(key + ".zip"); zip != listing.end() && !zip->second.is_folder)
        return zip_files(mods_dir / utf8_path(zip->second.name));
    return std::nullopt;
}

}  // namespace

std::optional<bool> game_data_file_exists(const fs::path& game_dir, std::string_view path) {
    // Builds a new resolver on each call; for many paths, keep one and use the other overload.
    CaseResolver data_folder(game_dir / "data");
    return game_data_file_exists(data_folder, path);
}

std::optional<bool> game_data_file_exists(CaseResolver& data_folder, std::string_view path) {
    // Dot parts are collapsed first so that a path can never be looked for outside the folder.
    const auto collapsed = collapse_dot_segments(path);
    if (!collapsed || collapsed->empty()) return std::nullopt;
    // Without a slash, find() gives npos and the whole text is taken as the first part.
    const std::string_view first = std::string_view(*collapsed).substr(0, collapsed->find('/'));
    const std::optional<FolderListing>& top = cached_folder_listing(data_folder, "");
    if (!top) return std::nullopt;
    const auto folder = top->find(to_lower_unicode(first));
    // A no is given only below a top folder that exists. If data holds maps but no foo, an absent
    // maps/a.dds gives false while foo/a.dds gives unknown, as does a file lying directly in data.
    if (folder == top->end() || !folder->second.is_folder) return std::nullopt;
    return resolve_path_ignoring_case(data_folder, *collapsed).has_value();
}

// The reference points into the cache and stays valid while this object lives, since an
// unordered_map does not move its elements when it grows. Mods that were not found are cached too.
const std::optional<ModFileSet>& InstalledMods::installed_mod_files(std::string_view mod_name) {
    std::string key = to_lower_unicode(mod_name);
    if (const auto hit = by_key_.find(key); hit != by_key_.end()) return hit->second;
    std::optional<ModFileSet> answer;
    for (const fs::path& mods_dir : mods_dirs_) {
        const auto listing = read_folder_listing(mods_dir);
        if (!listing) continue;
        if (auto found = mod_in_folder(mods_dir, *listing, key)) {
            answer = std::move(*found);
            // The first mods folder holding the mod wins, so the order of mods_dirs_ matters.
            break;
        }
    }
    return by_key_.emplace(std::move(key), std::move(answer)).first->second;
}

std::optional<FileReferences> references_of_file(const FileIndex& index, const fs::path& map_dir,
                                                 std::size_t position) {
    if (position >= index.files.size()) return std::nullopt;
    const std::string& path = index.files[position].path;
    const auto ext = path_extension_lower(path);
    // Other kinds of file, such as textures, are never opened. An empty answer thus means either
    // no references to look for or a text that could not be read.
    if (!ext || std::ranges::find(kReferenceExtensions, *ext) == std::end(kReferenceExtensions)) return std::nullopt;
    const fs::path file = map_dir / utf8_path(path);
    const auto text = read_text_once(file);
    if (!text) return std::nullopt;
    const bool is_script = *ext == "lua";
    return FileReferences{*file_references_once(file, *text, is_script), is_script};
}

std::optional<std::string> unused_file_hint(std::string_view path, std::span<const ScriptText> scripts,
                                            const std::optional<std::string>& note) {
    const std::string name = to_lower_unicode(last_path_part(path));
    std::vector<std::string> names = file_variants(name);
    // The scripts are searched byte for byte in lower case, so each variant must be lower-cased as
    // well.
    for (std::string& n : names) n = to_lower_unicode(n);
    for (const ScriptText& script : scripts) {
        for (const std::string& n : names)
            if (script.lower_text.find(n) != std::string::npos)
                return fmt::format(fmt::runtime(kScriptHint), script.path);
    }
    // A script match outranks the note, and the note outranks the guess from the name.
    if (note) return note;
    for (std::string_view prefix : kTerrainLayerPrefixes)
        if (name.starts_with(prefix)) return std::string(kTerrainLayerHint);
    return std::nullopt;
}

}  // namespace vrn
