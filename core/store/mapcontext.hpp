#pragma once
// The map context every map command builds first: the map's library entry, the folder it works
// in (the map folder, or a zipped map's working copy), its backups folder and the settings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/store/library.hpp"
#include "core/store/mapfiles.hpp"
#include "core/store/settings.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

struct FileRec;  // core/backup.hpp

struct MapContext {
    MapEntry entry;                     // copy of the library entry when the context was built
    std::filesystem::path work_dir;     // map folder, or <data>/work/<id> for a zip
    std::filesystem::path backups_dir;  // <data>/backups/<id>; may not exist yet
    Settings settings;
    std::filesystem::path data_dir;  // the data folder whose library holds the entry
    // Set when this look-up found the map's last change cut off and recovered the map: what the
    // user is told about it (once: the next look-up finds nothing to recover).
    std::optional<std::string> recovered;
    // Set when this look-up extracted a zipped map's working copy (its first open, or the first
    // since the zip changed).
    bool fresh_copy = false;
};

// The context of the map with that id (the one library look-up) from the data folder's library:
// a zipped map's working copy is made current first (rebuilt when missing or stale), and a map
// whose last change was cut off is recovered first (see changemark.hpp). Fails with
// "That map is no longer in the manager." (ErrorCode::MapGone), the data folder's error, "{path}
// no longer exists." or the working copy's error; the text is the error's message().
Result<MapContext> find_map(const WorkLock& lock, std::string_view id);
Result<MapContext> find_map_in(const WorkLock& lock, const std::filesystem::path& data_dir, std::string_view id);

// The same for commands that run without the work lock: nothing is rebuilt or deleted, and a
// missing or stale working copy, or a map whose last change was cut off, fails with
// `stale_working_copy_text` (ErrorCode::StaleWorkingCopy), so the page reads it under the lock.
Result<MapContext> find_map_unlocked(std::string_view id);
Result<MapContext> find_map_in_unlocked(const std::filesystem::path& data_dir, std::string_view id);

// A map of the stored library with the data folder it was found in.
struct StoredMap {
    std::filesystem::path data_dir;
    MapEntry entry;
};

// The library look-up alone, for the commands that need no map context: nothing is made, checked
// or rebuilt. Fails like find_map does before it looks at the map's files.
Result<StoredMap> find_stored_map(std::string_view id);

// <data>/backups/<id>; nothing is created or checked.
std::filesystem::path map_backups_dir(const std::filesystem::path& data_dir, const MapEntry& entry);

// The game-side context: existing mods folders, the mod name (file stem of entry.path) and the
// trimmed game folder. Never fails.
GameEnv map_game_env(const MapContext& ctx);

// The texts that, trimmed, name existing folders (links followed), in their order.
std::vector<std::filesystem::path> existing_folders(const std::vector<std::string>& texts);

// The map's descriptor, map XML and i3d located inside work_dir, with the trimmed game folder
// and the entry's chosen map. A missing map i3d fails with map_i3d_missing_text.
Result<MapFiles> open_map_files(const MapContext& ctx);
// The zip's or map folder's own name, as the end of the path the library row shows.
std::string map_source_name(const MapEntry& entry);
// "Map i3d not found: {i3d in the mod} in {the zip's or folder's name}": the map's own path, never
// the working copy's.
std::string map_i3d_missing_text(const MapContext& ctx, const MapFiles& files);
// The same whether or not the map i3d exists (locate_map_files_any_i3d).
Result<MapFiles> open_map_files_any_i3d(const MapContext& ctx);

// A map context with the map's files located: what the commands that read the map start from.
struct OpenedMap {
    MapContext ctx;
    MapFiles files;
};

// find_map, then open_map_files. A working copy the look-up extracted is removed again when the
// map's files cannot be located in it: a zip that proves no map leaves nothing in the data folder.
Result<OpenedMap> find_map_files(const WorkLock& lock, std::string_view id);
// The same for the commands that work without the map i3d: its path is located whether or not
// the file is there.
Result<OpenedMap> find_map_files_any_i3d(const WorkLock& lock, std::string_view id);

// The map-relative paths of the records that are not external, in record order: what a zipped
// map's commit needs.
std::vector<std::string> internal_file_paths(const std::vector<FileRec>& records);

}  // namespace vrn
