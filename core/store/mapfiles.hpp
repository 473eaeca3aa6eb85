#pragma once
// Recognising a map (a zip or folder with "modDesc.xml"), its library id, the map facts of its
// mod descriptor, where its map XML and i3d are, and the size of its terrain.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/mapentry.hpp"

namespace vrn {

// The map facts of one mod descriptor.
struct ModDescMap {
    std::string title;
    std::string map_id;
    std::string author;
    std::string version;
    std::string desc_version;
    std::string config_filename;                                     // backslashes turned into slashes
    std::vector<std::pair<std::string, std::string>> default_lists;  // (label, value)
    bool multiplayer = false;

    bool operator==(const ModDescMap&) const = default;
};

// Where a map's files are.
//
// map_xml and map_i3d come from the map's own files (configFilename, the map XML's <filename>)
// and may point anywhere; they are fine to read. The `*_inside` flags say whether each lies
// inside `mod_dir` once ".." is collapsed and links are followed: a writer must refuse a path
// whose flag is false (and check any other path with `inside_mod_dir`).
struct MapFiles {
    std::filesystem::path mod_dir;
    std::filesystem::path map_xml;
    std::filesystem::path map_i3d;
    std::string title;
    std::string map_id;
    std::string author;
    std::string version;
    std::string desc_version;
    std::vector<std::pair<std::string, std::filesystem::path>> default_lists;  // (label, path)
    std::optional<std::filesystem::path> game_dir;
    bool multiplayer = false;
    bool map_xml_inside = false;
    bool map_i3d_inside = false;
};

// Whether `path` lies inside `folder` (or is it), after ".." is collapsed, and also after links
// are resolved as far as the path exists. Relative paths are taken against the current folder.
bool path_inside_folder(const std::filesystem::path& folder, const std::filesystem::path& path);
inline bool inside_mod_dir(const MapFiles& files, const std::filesystem::path& path) {
    return path_inside_folder(files.mod_dir, path);
}
// Whether a file that the map's own files name may be read: it lies inside the map folder or the
// game's data folder (path_inside_folder: ".." collapsed, links followed). Anything else is
// outside input pointing beyond the map, and is not read.
bool readable_for_map(const MapFiles& files, const std::filesystem::path& path);
// The folder the map i3d's own references are taken from (the mod folder when it names none).
inline std::filesystem::path map_i3d_folder(const MapFiles& files) {
    return files.map_i3d.has_parent_path() ? files.map_i3d.parent_path() : files.mod_dir;
}

// The "modDesc.xml" file directly in the folder, its name matched without regard to ASCII letter
// case as Windows matches it (the exact spelling first); none when the folder has none.
std::optional<std::filesystem::path> find_moddesc(const std::filesystem::path& folder);
// The folder's modDesc.xml as find_moddesc finds it, or the path it would have.
std::filesystem::path moddesc_path(const std::filesystem::path& mod_dir);

// The path that `relative` ('/'-separated, inside `folder`) names on a disk that ignores letter
// case, as the game's Windows does: each part that exists is spelled as on disk (the spelling
// given first; of several others, the first in byte order), and the parts from the first one
// that does not exist on keep the spelling given, so that a new file joins the folders that are
// there. Files the map names are read and written through it, never under a second spelling.
std::filesystem::path path_as_found(const std::filesystem::path& folder, std::string_view relative);

// Whether the path is an existing file (links followed) with the extension "zip" in any case.
bool is_zip_candidate(const std::filesystem::path& path);

// The library id of a map's path text: up to 40 characters of the file stem with every character
// other than an ASCII letter or digit as "_", a hyphen, and 8 hex digits of the 64-bit FNV-1a
// hash (low 32 bits) of the lower-cased path with slashes.
std::string map_id_for_path(std::string_view path_text);

// What tells that a map's descriptor may have changed without reading it: the size and modification
// time of the zip, or of a map folder's modDesc.xml. Empty when they cannot be had. Taken before the
// descriptor is read, so that a change made while it is read shows as a change next time.
std::string descriptor_stamp(const std::filesystem::path& map_path);

// Recognises the map at `path` and makes its library entry, its stamp included. Reads only.
Result<MapEntry> make_map_entry(const std::filesystem::path& path, std::optional<std::string> from_folder,
                                std::optional<std::string> active_map);

// Brings the entry up to date from its files: only `missing` when its path is gone, else title,
// author, version, size and stamp read again (left as they were on failure).
Status refresh_map_entry(MapEntry& entry);

// The map facts of a descriptor's text, for the wanted map (else the first map).
Result<ModDescMap> read_map_moddesc(std::string_view text, const std::optional<std::string>& wanted_map_id);

// Whether a zipped map holds what opening it needs, told by its listing and its descriptor alone,
// before a byte of it is extracted: a modDesc.xml at its top and the map XML that its map (the
// wanted one, else the first) names. A descriptor that names no map, or a map XML named outside the
// mod (a climb out of it, a game path), is left to the open. Fails with the text the library would
// give for a zip without modDesc.xml, or that the zip holds no such map XML.
Status check_zip_holds_map(const std::filesystem::path& zip, const std::optional<std::string>& wanted_map_id);

// Locates the descriptor, map XML and map i3d of a map folder (or a zipped map's working copy).
Result<MapFiles> locate_map_files(const std::filesystem::path& mod_dir,
                                  const std::optional<std::filesystem::path>& game_dir,
                                  const std::optional<std::string>& wanted_map_id);

// The same, with `map_i3d` named by the map XML whether or not that file exists: for the tools
// that work on a map whose i3d is missing.
Result<MapFiles> locate_map_files_any_i3d(const std::filesystem::path& mod_dir,
                                          const std::optional<std::filesystem::path>& game_dir,
                                          const std::optional<std::string>& wanted_map_id);

// What a map's own files show of an earlier game they are written for, beside descVersion: the
// editor version its map i3d was exported with and the version of the map i3d's shapes file.
// Setting a current descVersion converts neither.
struct OlderGameFiles {
    std::string game;                // "FS22", "FS19 or older"
    std::vector<std::string> files;  // the files in that game's format, relative to the mod, '/'-separated
};
// Reads the map XML that `facts` names and the heads of its map i3d and shapes file, inside the mod
// folder; none when they are the current game's or cannot be told.
std::optional<OlderGameFiles> older_game_files(const std::filesystem::path& mod_dir, const ModDescMap& facts);

// The terrain's edge length in metres from the map i3d's height map; none when it cannot be told.
std::optional<double> map_terrain_size(const std::filesystem::path& map_i3d);

}  // namespace vrn
