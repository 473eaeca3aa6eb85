#pragma once
// The state one content scan shares between its steps: the map's file listing, where each of its
// lists lives, its located files and game side, the files that belong to the map's own structure,
// and what each listed file refers to (read once per scan). Every item is made here, by new_item,
// with the closure of its start files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/content/records.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/mapfacts.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// What one listed XML or i3d file refers to: listed files of the map (an i3d's companions first,
// then its references in text order, repeats kept) and the names of other mods.
struct FileRefs {
    std::vector<std::size_t> files;
    std::vector<std::string> mods;
};

struct ScanContext {
    std::filesystem::path map_dir;  // the mod folder, which `index` lists
    FileIndex index;
    MapDocs docs;
    const MapFiles& map;  // borrowed from the caller for the whole scan
    const GameEnv& env;
    // Positions of the map's own structure files: never part of an item.
    std::unordered_set<std::size_t> owned_files;
    // By position in `index`: the file's references once it has been read.
    std::vector<std::optional<FileRefs>> refs_memo;
};

// A list document of the map as loaded: its map-relative name ('/' separators) and its text.
struct ListDoc {
    std::string name;
    std::string text;
};

// The files an item reaches from its start files, owned files left out.
struct FileClosure {
    std::vector<std::size_t> files;  // positions in `index`, ascending
    std::set<std::string> mods;      // other mods referred to, byte order
    bool scripts = false;            // a reached file is a script
};

// The context over a listing and the map's docs: the owned files are the descriptor, the map XML,
// the map i3d and the files of the lists of kinds fruit, fill, height, bales, store, missions,
// spray, damage and trees.
ScanContext build_scan_context(FileIndex index, MapDocs docs, const MapFiles& map, const GameEnv& env);

// Lists the mod folder and reads the map's docs, then builds the context. Fails with the
// listing's error or the docs' error, unchanged.
Result<ScanContext> open_scan_context(const MapFiles& map, const GameEnv& env);

// Adds the file at `path` (on disk) to the owned files when the listing has it under exactly that
// name (letter case aside); otherwise nothing.
void mark_owned_file(ScanContext& ctx, const std::filesystem::path& path);

// The map's list of that kind, read; none when the map has none or it cannot be read.
std::optional<ListDoc> read_list_doc(const ScanContext& ctx, DocKind kind);
// The parsed list; none when it is not well-formed.
std::optional<XmlDocument> parse_list_doc(const ListDoc& doc);

// The map-relative path an attribute value names (trimmed, '/' separators), or none for an empty
// value or a game path or placeholder ("$...").
std::optional<std::string> own_reference(std::string_view value);

// The position of the listed file that a reference written in the map file `from` names.
std::optional<std::size_t> listed_reference_index(const ScanContext& ctx, std::string_view reference,
                                                  std::string_view from);

// The listed files an XML text (of the map file `from`) refers to, in text order, repeats kept;
// file-name prefixes are passed over.
std::vector<std::size_t> referenced_files(const ScanContext& ctx, std::string_view xml_text, std::string_view from);

// Every file reached from the start files through references (and an i3d's companions), each
// once, owned files never. Each file is read at most once per context.
FileClosure collect_item_files(ScanContext& ctx, const std::vector<std::size_t>& start);

// The other mods of a closure without the map's own mod name (ASCII case ignored), in order.
std::vector<std::string> collect_needs_mods(const std::set<std::string>& mods, const GameEnv& env);

inline constexpr std::string_view item_runs_scripts_text =
    "It runs scripts of its original map, which cannot be moved on their own.";

// A new item of that kind and name with the closure of the start files (any order, repeats
// allowed): key, files, bytes, blocked and needs_mods set, every other field empty.
Item new_item(ScanContext& ctx, std::string_view kind, std::string_view name, const std::vector<std::size_t>& start);

// The entry of `files` that a reference names (trimmed, '/' separators, dot segments collapsed,
// alternative extensions tried, letter case ignored), as `files` spells it.
std::optional<std::string> normalize_ref_key(const std::vector<std::string>& files, std::string_view reference);

}  // namespace vrn
