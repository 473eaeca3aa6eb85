#include "core/store/library.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonstrict.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/readonce.hpp"
#include "core/store/keepdamaged.hpp"
#include "core/store/library_json.hpp"
#include "core/store/mapfiles.hpp"
#include "platform/files.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What this module says to the user; a path that has gone is `missing_path_text`.
constexpr struct {
    std::string_view unreadable = "library.json is not a valid library: {}";
    std::string_view not_a_list = "\"{}\" is not a list";
    std::string_view not_a_text = "\"{}\" holds a value that is not a string";
    std::string_view map_not_an_object = "a map is not an object";
    std::string_view map_key_twice = "a map has \"{}\" twice";
    std::string_view map_key_type = "a map's \"{}\" has the wrong type";
    std::string_view map_key_missing = "a map has no \"{}\"";
    std::string_view not_an_object = "not an object";
    std::string_view key_twice = "\"{}\" stands twice";
    std::string_view key_missing = "no \"{}\"";

    std::string_view gone_map = "That map is no longer in the manager.";
    std::string_view gone_folder = "That folder is no longer watched.";

    std::string_view no_new_maps = "{}: no new maps found in this folder (it will still be watched).";
    std::string_view skipped = "{}: {}";
    std::string_view moved = "{}: already in the manager, moved to {}.";
    std::string_view reference_maps = "the reference maps";
    std::string_view your_maps = "your maps";
    std::string_view already_added = "{}: already in the manager.";
    std::string_view already_added_as = "{} is already in the manager as {}.";
    std::string_view not_a_folder = "{} is not a folder.";
    std::string_view map_not_folder = "{} is a map, not a folder that holds maps.";
    std::string_view already_watched = "{} is already watched. Remove the old folder instead.";
} library_texts;

}  // namespace

// ---------------------------------------------------------------- JSON forms

namespace {

// The keys of the file, read and written by the same names, in the order they are written.
enum EntryKey : std::size_t {
    Id,
    Path,
    Kind,
    Title,
    Author,
    Version,
    Size,
    FromFolder,
    Missing,
    Reference,
    ActiveMap,
    DescVersion,
    DescStamp,
    FilesGame,
    FilesGameBy
};
// A library written before descVersion, the stamp or the files' game were kept has none: they are
// read at the next refresh (for the stamp, the next start).
constexpr std::array<std::string_view, 15> entry_keys = {
    "id",      "path",      "kind",       "title",        "author",     "version",    "size",         "from_folder",
    "missing", "reference", "active_map", "desc_version", "desc_stamp", "files_game", "files_game_by"};

enum LibraryKey : std::size_t { LibraryMaps, LibraryFolders, LibraryExcluded, LibraryReferenceFolders };
constexpr std::array<std::string_view, 4> library_keys = {"maps", "folders", "excluded", "reference_folders"};

Json text_list(const std::vector<std::string>& list) {
    Json out = Json::array();
    for (const auto& s : list) out.push_back(s);
    return out;
}

}  // namespace

void to_json(Json& json, const MapEntry& entry) {
    const auto key = [](EntryKey k) { return std::string(entry_keys[k]); };
    json = Json::object();
    json[key(Id)] = entry.id;
    json[key(Path)] = entry.path;
    json[key(Kind)] = entry.kind;
    json[key(Title)] = entry.title;
    json[key(Author)] = entry.author;
    json[key(Version)] = entry.version;
    json[key(Size)] = entry.size;
    json[key(FromFolder)] = json_or_null(entry.from_folder);
    json[key(Missing)] = entry.missing;
    json[key(Reference)] = entry.reference;
    json[key(ActiveMap)] = json_or_null(entry.active_map);
    json[key(DescVersion)] = entry.desc_version;
    json[key(DescStamp)] = entry.desc_stamp;
    json[key(FilesGame)] = entry.files_game;
    json[key(FilesGameBy)] = text_list(entry.files_game_by);
    // Told here, so that the page never reads version numbers itself: descVersion first, then the
    // map's own files, which a current descVersion does not convert.
    const auto older = older_game_of_desc_version(entry.desc_version);
    if (older)
        json["older_game"] = std::string(*older);
    else if (!entry.files_game.empty())
        json["older_game"] = entry.files_game;
    else
        json["older_game"] = nullptr;
    json["older_game_by"] = older ? Json("desc_version") : entry.files_game.empty() ? Json(nullptr) : Json("files");
}

void to_json(Json& json, const Library& library) {
    const auto key = [](LibraryKey k) { return std::string(library_keys[k]); };
    Json maps = Json::array();
    for (const MapEntry& m : library.maps) maps.push_back(m);
    json = Json::object();
    json[key(LibraryMaps)] = std::move(maps);
    json[key(LibraryFolders)] = text_list(library.folders);
    json[key(LibraryExcluded)] = text_list(library.excluded);
    json[key(LibraryReferenceFolders)] = text_list(library.reference_folders);
}

void to_json(Json& json, const LibraryReport& report) {
    json = Json::object();
    json["added"] = text_list(report.added);
    json["skipped"] = text_list(report.skipped);
}

// ---------------------------------------------------------------- reading the file

namespace {

std::unexpected<CoreError> unreadable(std::string_view why) {
    return fail_msg(fmt::format(library_texts.unreadable, why));
}

Result<std::vector<std::string>> read_text_list(const Json& value, std::string_view key) {
    if (!value.is_array()) return unreadable(fmt::format(library_texts.not_a_list, key));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& item : value) {
        if (!item.is_string()) return unreadable(fmt::format(library_texts.not_a_text, key));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<MapEntry> read_entry(const Json& value) {
    if (!value.is_object()) return unreadable(library_texts.map_not_an_object);
    MapEntry entry;
    std::array<bool, entry_keys.size()> seen{};
    for (auto it = value.begin(); it != value.end(); ++it) {
        const auto found = std::find(entry_keys.begin(), entry_keys.end(), it.key());
        if (found == entry_keys.end()) continue;
        const auto k = static_cast<std::size_t>(found - entry_keys.begin());
        if (seen[k]) return unreadable(fmt::format(library_texts.map_key_twice, *found));
        seen[k] = true;
        const Json& v = it.value();
        const auto wrong = [&] { return unreadable(fmt::format(library_texts.map_key_type, *found)); };
        switch (k) {
            case Id:
            case Path:
            case Kind:
            case Title:
            case Author:
            case Version:
            case DescVersion:
            case DescStamp:
            case FilesGame: {
                if (!v.is_string()) return wrong();
                std::string* const fields[] = {&entry.id,    &entry.path,   &entry.kind,
                                               &entry.title, &entry.author, &entry.version};
                std::string* const field = k == DescVersion ? &entry.desc_version
                                           : k == DescStamp ? &entry.desc_stamp
                                           : k == FilesGame ? &entry.files_game
                                                            : fields[k];
                *field = v.get<std::string>();
                break;
            }
            case Size:
                // Unsigned only: a negative number, a fraction or an exponent is refused.
                if (!v.is_number_unsigned()) return wrong();
                entry.size = v.get<std::uint64_t>();
                break;
            case FromFolder:
            case ActiveMap: {
                if (!v.is_null() && !v.is_string()) return wrong();
                auto& field = k == FromFolder ? entry.from_folder : entry.active_map;
                if (v.is_string()) field = v.get<std::string>();
                break;
            }
            case Missing:
            case Reference:
                if (!v.is_boolean()) return wrong();
                (k == Missing ? entry.missing : entry.reference) = v.get<bool>();
                break;
            case FilesGameBy: {
                auto list = read_text_list(v, *found);
                if (!list) return fail(std::move(list.error()));
                entry.files_game_by = std::move(*list);
                break;
            }
        }
    }
    for (std::size_t k = Id; k <= Size; ++k)
        if (!seen[k]) return unreadable(fmt::format(library_texts.map_key_missing, entry_keys[k]));
    // A library written before the texts were capped shrinks at its next save.
    cap_entry_texts(entry);
    return entry;
}

Result<Library> read_library(const Json& value) {
    if (!value.is_object()) return unreadable(library_texts.not_an_object);
    Library library;
    constexpr const auto& keys = library_keys;
    std::array<bool, keys.size()> seen{};
    for (auto it = value.begin(); it != value.end(); ++it) {
        const auto found = std::find(keys.begin(), keys.end(), it.key());
        if (found == keys.end()) continue;
        const auto k = static_cast<std::size_t>(found - keys.begin());
        if (seen[k]) return unreadable(fmt::format(library_texts.key_twice, *found));
        seen[k] = true;
        if (k == LibraryMaps) {
            if (!it.value().is_array()) return unreadable(fmt::format(library_texts.not_a_list, *found));
            for (const Json& item : it.value()) {
                auto entry = read_entry(item);
                if (!entry) return fail(std::move(entry.error()));
                library.maps.push_back(std::move(*entry));
            }
            continue;
        }
        auto list = read_text_list(it.value(), *found);
        if (!list) return fail(std::move(list.error()));
        std::vector<std::string>* const lists[] = {nullptr, &library.folders, &library.excluded,
                                                   &library.reference_folders};
        *lists[k] = std::move(*list);
    }
    for (std::size_t k = LibraryMaps; k <= LibraryExcluded; ++k)
        if (!seen[k]) return unreadable(fmt::format(library_texts.key_missing, keys[k]));
    return library;
}

}  // namespace

Result<Library> deserialize_library(std::string_view bytes) {
    // Unknown keys are skipped however often they stand; the reader refuses a known key twice.
    auto json = parse_json_strict(bytes, RepeatedKeys::Keep);
    if (!json) return unreadable(json.error().text);
    return read_library(*json);
}

Library load_library(const fs::path& data_dir) {
    auto bytes = read_file(data_dir / utf8_path(library_file_name));
    if (!bytes) return {};
    auto library = deserialize_library(*bytes);
    if (!library) return {};
    return std::move(*library);
}

std::string serialize_library(const Library& library) {
    return Json(library).dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<std::optional<fs::path>> save_library_keeping(const Library& library, const fs::path& data_dir) {
    if (!path_is_folder(data_dir))
        if (std::error_code ec = file_ops().create_directories(data_dir)) return fail(io_error(data_dir, ec));
    const fs::path file = data_dir / utf8_path(library_file_name);
    // Never write over a file we could not move aside.
    auto kept = keep_damaged_file(file, [](std::string_view bytes) { return deserialize_library(bytes).has_value(); });
    if (!kept) return fail(std::move(kept.error()));
    if (auto written = write_file(file, serialize_library(library)); !written) return fail(std::move(written.error()));
    // The replaced library.json survives a power loss before anyone hears it is saved.
    if (std::error_code synced = file_ops().sync_folder(data_dir)) return fail(io_error(data_dir, synced));
    return kept;
}

Status save_library(const Library& library, const fs::path& data_dir) {
    auto saved = save_library_keeping(library, data_dir);
    if (!saved) return fail(std::move(saved.error()));
    return {};
}

// ---------------------------------------------------------------- the loaded record

bool same_path(std::string_view a, std::string_view b) {
    const auto trim = [](std::string_view s) {
        while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
        return s;
    };
    a = trim(a);
    b = trim(b);
    if (a.size() != b.size()) return false;
    // Both separators are alike; letter case follows the platform's rule for names.
    std::string x(a), y(b);
    std::ranges::replace(x, '\\', '/');
    std::ranges::replace(y, '\\', '/');
    return platform::same_name_text(x, y);
}

void sort_maps(Library& library) {
    auto& maps = library.maps;
    if (maps.size() < 2) return;
    std::vector<std::pair<std::string, MapEntry>> keyed;
    keyed.reserve(maps.size());
    for (MapEntry& m : maps) keyed.emplace_back(to_lower_unicode(m.title), std::move(m));
    // std::string compares its chars as unsigned bytes.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    maps.clear();
    for (auto& [key, m] : keyed) maps.push_back(std::move(m));
}

bool add_map(Library& library, MapEntry entry) {
    cap_entry_texts(entry);
    for (const MapEntry& m : library.maps)
        if (same_path(m.path, entry.path)) return false;
    const auto taken = [&](const std::string& id) {
        return std::any_of(library.maps.begin(), library.maps.end(), [&](const MapEntry& m) { return m.id == id; });
    };
    const std::string base = entry.id;
    for (int n = 2; taken(entry.id); ++n) entry.id = fmt::format("{}-{}", base, n);
    library.maps.push_back(std::move(entry));
    sort_maps(library);
    return true;
}

// ---------------------------------------------------------------- operations

namespace {

std::vector<MapEntry>::iterator find_map(Library& library, std::string_view id) {
    return std::find_if(library.maps.begin(), library.maps.end(), [&](const MapEntry& m) { return m.id == id; });
}

bool listed(const std::vector<std::string>& list, std::string_view path) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return same_path(p, path); });
}

void erase_same(std::vector<std::string>& list, std::string_view path) {
    std::erase_if(list, [&](const std::string& p) { return same_path(p, path); });
}

bool is_candidate(const fs::path& path) {
    return is_zip_candidate(path) || (path_is_folder(path) && find_moddesc(path).has_value());
}

// The form in which folder prefixes are compared: slashes, no trailing slash, lower case.
std::string prefix_form(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '\\', '/');
    while (!s.empty() && s.back() == '/') s.pop_back();
    return to_lower_unicode(s);
}

std::string folder_prefix(std::string_view folder) { return prefix_form(folder) + "/"; }

bool under_prefix(std::string_view path, const std::string& prefix) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return to_lower_unicode(s).starts_with(prefix);
}

// The part of `path` after the folder that `prefix` names, slashes throughout, case kept; none
// when it does not lie below the folder. Lower-casing can change lengths, so the cut is found at
// a slash of the original text.
std::optional<std::string> rest_after_prefix(std::string_view path, const std::string& prefix) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    for (std::size_t slash = s.find('/'); slash != std::string::npos; slash = s.find('/', slash + 1))
        if (to_lower_unicode(std::string_view(s).substr(0, slash + 1)) == prefix) return s.substr(slash + 1);
    return std::nullopt;
}

void take_reading(MapEntry& entry, MapEntry&& fresh) {
    entry.path = std::move(fresh.path);
    entry.kind = std::move(fresh.kind);
    entry.title = std::move(fresh.title);
    entry.author = std::move(fresh.author);
    entry.version = std::move(fresh.version);
    entry.desc_version = std::move(fresh.desc_version);
    entry.size = fresh.size;
    entry.from_folder = std::move(fresh.from_folder);
    entry.active_map = std::move(fresh.active_map);
    entry.missing = false;
}

// An entry read from the map's descriptor, its texts capped before they go anywhere: into the
// library, or into a report's lines.
Result<MapEntry> entry_from_descriptor(const fs::path& path, std::optional<std::string> from_folder,
                                       std::optional<std::string> active_map) {
    auto entry = make_map_entry(path, std::move(from_folder), std::move(active_map));
    if (entry) cap_entry_texts(*entry);
    return entry;
}

// The entry read again from its descriptor, its texts capped as when it was added.
Status refresh_entry(MapEntry& entry) {
    Status refreshed = refresh_map_entry(entry);
    cap_entry_texts(entry);
    return refreshed;
}

}  // namespace

void add_path(Library& library, const fs::path& path, LibraryReport& report, bool reference) {
    const std::string text = path_display(path);
    if (path_is_folder(path) && !find_moddesc(path)) {
        if (!listed(library.folders, text)) library.folders.push_back(text);
        erase_same(library.reference_folders, text);
        if (reference) library.reference_folders.push_back(text);
        const std::size_t before = report.added.size();
        rescan_folder(library, path, report.added);
        if (report.added.size() == before) report.skipped.push_back(fmt::format(library_texts.no_new_maps, text));
        return;
    }

    // Anything else is taken as one map, a path that does not exist too: adding it by hand takes it
    // off the excluded list, whatever happens next.
    erase_same(library.excluded, text);
    auto entry = entry_from_descriptor(path, std::nullopt, std::nullopt);
    if (!entry) {
        report.skipped.push_back(fmt::format(library_texts.skipped, text, entry.error().message()));
        return;
    }
    entry->reference = reference;
    const std::string title = entry->title;
    const std::string entry_path = entry->path;
    if (add_map(library, std::move(*entry))) {
        report.added.push_back(title);
        return;
    }
    auto existing = std::find_if(library.maps.begin(), library.maps.end(),
                                 [&](const MapEntry& m) { return same_path(m.path, entry_path); });
    if (existing != library.maps.end() && existing->reference != reference) {
        existing->reference = reference;
        report.skipped.push_back(fmt::format(library_texts.moved, title,
                                             reference ? library_texts.reference_maps : library_texts.your_maps));
    } else {
        report.skipped.push_back(fmt::format(library_texts.already_added, title));
    }
}

void rescan_folder(Library& library, const fs::path& folder, std::vector<std::string>& added) {
    std::vector<platform::FolderEntry> entries;
    if (file_ops().list_entries(folder, entries)) return;
    std::vector<std::string> names;
    for (const platform::FolderEntry& entry : entries) names.push_back(path_utf8(entry.path.filename()));
    std::sort(names.begin(), names.end());

    const std::string folder_text = path_display(folder);
    const bool reference = listed(library.reference_folders, folder_text);
    for (const std::string& name : names) {
        const fs::path path = folder / utf8_path(name);
        if (!is_candidate(path)) continue;
        const std::string text = path_display(path);
        if (listed(library.excluded, text)) continue;
        if (std::any_of(library.maps.begin(), library.maps.end(),
                        [&](const MapEntry& m) { return same_path(m.path, text); }))
            continue;
        auto entry = entry_from_descriptor(path, folder_text, std::nullopt);
        if (!entry) continue;  // tried again on the next rescan
        entry->reference = reference;
        std::string title = entry->title;
        if (add_map(library, std::move(*entry))) added.push_back(std::move(title));
    }
}

LibraryReport refresh_library(Library& library) {
    // One look for the whole refresh: the folders the maps share (the library's own, those above
    // it) are resolved and listed once, not once a map.
    const ReadOnceScope one_look;
    LibraryReport report;
    const std::vector<std::string> folders = library.folders;
    for (const std::string& folder : folders) rescan_folder(library, utf8_path(folder), report.added);
    for (MapEntry& entry : library.maps) (void)refresh_entry(entry);
    return report;
}

bool refresh_changed_entries(Library& library) {
    bool refreshed = false;
    for (MapEntry& entry : library.maps) {
        const std::string stamp = descriptor_stamp(utf8_path(entry.path));
        // A map that cannot be stamped now (gone, unreadable) waits for the ordinary refresh.
        if (stamp.empty() || stamp == entry.desc_stamp) continue;
        if (refresh_entry(entry)) refreshed = true;
    }
    if (refreshed) sort_maps(library);
    return refreshed;
}

void remove_map(Library& library, std::string_view id) {
    const auto it = find_map(library, id);
    if (it == library.maps.end()) return;
    MapEntry removed = std::move(*it);
    library.maps.erase(it);
    if (removed.from_folder) library.excluded.push_back(std::move(removed.path));
}

Status refresh_map(Library& library, std::string_view id) {
    auto entry = find_library_map(library, id);
    if (!entry) return fail(std::move(entry.error()));
    if (auto refreshed = refresh_entry(**entry); !refreshed) return refreshed;
    sort_maps(library);
    return {};
}

namespace {

Status take_zip_size(MapEntry& entry) {
    std::error_code ec;
    const auto size = fs::file_size(utf8_path(entry.path), ec);
    if (ec) return fail(io_error(utf8_path(entry.path), ec));
    entry.size = size;
    return {};
}

}  // namespace

Status refresh_zip_size(const fs::path& data_dir, std::string_view id) {
    Library library = load_library(data_dir);
    auto entry = find_library_map(library, id);
    if (!entry) return fail(std::move(entry.error()));
    const std::uint64_t before = (*entry)->size;
    if (Status taken = take_zip_size(**entry); !taken) return taken;
    if ((*entry)->size == before) return {};
    return save_library(library, data_dir);
}

namespace {

// The entry's texts as the descriptor's text gives them, with the zip's stamp and length; the game
// of its files stays.
Status take_descriptor(MapEntry& entry, std::string_view descriptor) {
    std::string stamp = descriptor_stamp(utf8_path(entry.path));
    auto facts = read_map_moddesc(descriptor, entry.active_map);
    if (!facts) return fail(std::move(facts.error()));
    entry.title = std::move(facts->title);
    entry.author = std::move(facts->author);
    entry.version = std::move(facts->version);
    entry.desc_version = std::move(facts->desc_version);
    entry.desc_stamp = std::move(stamp);
    cap_entry_texts(entry);
    return take_zip_size(entry);
}

}  // namespace

Status refresh_zip_entry(const fs::path& data_dir, std::string_view id, const std::optional<std::string>& descriptor) {
    Library library = load_library(data_dir);
    auto entry = find_library_map(library, id);
    if (!entry) return fail(std::move(entry.error()));
    const MapEntry before = **entry;
    // An entry that was never read from the map (it has no stamp) has no game of its files to keep.
    const bool read_before = !before.desc_stamp.empty();
    const Status refreshed = descriptor && read_before ? take_descriptor(**entry, *descriptor) : refresh_entry(**entry);
    // A descriptor that does not read as a map's leaves the texts and the stamp as they were (the
    // next start reads the entry again); the length is taken all the same.
    if (!refreshed) {
        **entry = before;
        if (Status taken = take_zip_size(**entry); !taken) return taken;
    }
    if (**entry == before) return {};
    sort_maps(library);
    return save_library(library, data_dir);
}

Result<MapEntry*> find_library_map(Library& library, std::string_view id) {
    const auto it = find_map(library, id);
    if (it == library.maps.end()) return fail_coded(ErrorCode::MapGone, std::string(library_texts.gone_map));
    return &*it;
}

Result<const MapEntry*> find_library_map(const Library& library, std::string_view id) {
    for (const MapEntry& m : library.maps)
        if (m.id == id) return &m;
    return fail_coded(ErrorCode::MapGone, std::string(library_texts.gone_map));
}

Result<std::string> find_watched_folder(const Library& library, std::string_view folder) {
    for (const std::string& f : library.folders)
        if (same_path(f, folder)) return f;
    return fail_msg(std::string(library_texts.gone_folder));
}

Status relocate_map(Library& library, std::string_view id, const fs::path& new_path) {
    auto found = find_library_map(library, id);
    if (!found) return fail(std::move(found.error()));
    MapEntry* entry = *found;
    const std::string text = path_display(new_path);
    for (const MapEntry& other : library.maps)
        if (other.id != entry->id && same_path(other.path, text))
            return fail_msg(fmt::format(library_texts.already_added_as, text, other.title));

    std::optional<std::string> from_folder;
    if (const fs::path parent = new_path.parent_path(); !parent.empty()) {
        const std::string parent_text = path_display(parent);
        const auto watched = std::find_if(library.folders.begin(), library.folders.end(),
                                          [&](const std::string& f) { return same_path(f, parent_text); });
        if (watched != library.folders.end()) from_folder = *watched;
    }
    auto fresh = entry_from_descriptor(new_path, from_folder, entry->active_map);
    if (!fresh) return fail(std::move(fresh.error()));

    const bool had_folder = entry->from_folder.has_value();
    const std::string old_path = entry->path;
    take_reading(*entry, std::move(*fresh));
    erase_same(library.excluded, text);
    if (had_folder && !same_path(old_path, text)) library.excluded.push_back(old_path);
    sort_maps(library);
    return {};
}

void remove_folder(Library& library, std::string_view folder) {
    erase_same(library.folders, folder);
    erase_same(library.reference_folders, folder);
    std::erase_if(library.maps, [&](const MapEntry& m) { return m.from_folder && same_path(*m.from_folder, folder); });
    const std::string prefix = folder_prefix(folder);
    std::erase_if(library.excluded, [&](const std::string& p) { return under_prefix(p, prefix); });
}

Result<LibraryReport> refresh_folder(Library& library, std::string_view folder) {
    auto watched = find_watched_folder(library, folder);
    if (!watched) return fail(std::move(watched.error()));
    const std::string stored = std::move(*watched);
    LibraryReport report;
    rescan_folder(library, utf8_path(stored), report.added);
    for (MapEntry& entry : library.maps)
        if (entry.from_folder && same_path(*entry.from_folder, stored)) (void)refresh_entry(entry);
    sort_maps(library);
    return report;
}

Result<LibraryReport> relocate_folder(Library& library, std::string_view old_folder, const fs::path& new_folder) {
    const std::string text = path_display(new_folder);
    if (!path_is_folder(new_folder)) return fail_msg(fmt::format(library_texts.not_a_folder, text));
    if (find_moddesc(new_folder)) return fail_msg(fmt::format(library_texts.map_not_folder, text));
    if (!same_path(old_folder, text) && listed(library.folders, text))
        return fail_msg(fmt::format(library_texts.already_watched, text));
    const auto watched = std::find_if(library.folders.begin(), library.folders.end(),
                                      [&](const std::string& f) { return same_path(f, old_folder); });
    if (watched == library.folders.end()) return fail_msg(std::string(library_texts.gone_folder));
    // The argument may be gone with the replaced entry; keep a copy.
    const std::string old_text(old_folder);

    *watched = text;
    const auto ref = std::find_if(library.reference_folders.begin(), library.reference_folders.end(),
                                  [&](const std::string& f) { return same_path(f, old_text); });
    if (ref != library.reference_folders.end()) *ref = text;

    const std::string prefix = folder_prefix(old_text);
    for (std::string& excluded : library.excluded)
        if (under_prefix(excluded, prefix))
            if (auto rest = rest_after_prefix(excluded, prefix)) excluded = path_display(new_folder / utf8_path(*rest));

    for (MapEntry& entry : library.maps) {
        if (!entry.from_folder || !same_path(*entry.from_folder, old_text)) continue;
        entry.from_folder = text;
        const fs::path name = utf8_path(entry.path).filename();
        if (name.empty()) continue;
        auto fresh = entry_from_descriptor(new_folder / name, text, entry.active_map);
        if (fresh) take_reading(entry, std::move(*fresh));
    }

    LibraryReport report;
    rescan_folder(library, new_folder, report.added);
    sort_maps(library);
    return report;
}

}  // namespace vrn
