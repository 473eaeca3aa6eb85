#pragma once
// The map library: the user's maps and watched folders, kept in "library.json" in the data
// folder and nowhere else. Commands load it, change the loaded record with the operations below
// and save it again, all under the work lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/mapentry.hpp"

namespace vrn {

inline constexpr std::string_view library_file_name = "library.json";

// The text for a map, folder or file of the user's that has gone: "{path} no longer exists."
inline constexpr std::string_view missing_path_text = "{} no longer exists.";

struct Library {
    std::vector<MapEntry> maps;
    std::vector<std::string> folders;
    std::vector<std::string> excluded;
    std::vector<std::string> reference_folders;

    bool operator==(const Library&) const = default;
};

// What an adding operation added (titles) and passed over (whole sentences).
struct LibraryReport {
    std::vector<std::string> added;
    std::vector<std::string> skipped;

    bool operator==(const LibraryReport&) const = default;
};

// ---- the library file ----

// The library stored in the data folder; the empty library when there is no file or it cannot
// be read. Never fails, never writes.
Library load_library(const std::filesystem::path& data_dir);

// Reads the file's bytes strictly; no partial result.
Result<Library> deserialize_library(std::string_view bytes);

// The file's text: pretty JSON, two-space indent, every key always written.
std::string serialize_library(const Library& library);

// Writes "library.json" atomically, creating the data folder first. When the file being replaced
// exists but cannot be read as a library, it is first renamed to "library.json.bad-<UTC stamp>"
// beside it, so a damaged library is never lost; the new name is returned then. When that rename
// fails nothing is written.
Result<std::optional<std::filesystem::path>> save_library_keeping(const Library& library,
                                                                  const std::filesystem::path& data_dir);
// save_library_keeping without the kept name.
Status save_library(const Library& library, const std::filesystem::path& data_dir);

// ---- the loaded record ----

// Adds the entry unless a map with the same path is listed (then false, library unchanged);
// makes its id unique with "-2", "-3", ... and sorts.
bool add_map(Library& library, MapEntry entry);

// Stable sort by the fully lower-cased title, compared as UTF-8 bytes.
void sort_maps(Library& library);

// Whether two path texts name the same file or folder: both separators equal, trailing
// separators ignored, ASCII letters without case; nothing else normalised.
bool same_path(std::string_view a, std::string_view b);

// ---- library operations (change the record in memory only) ----

// Adds a zip, a map folder or a folder that holds maps. Never fails: what cannot be added
// becomes a sentence in `report.skipped`.
void add_path(Library& library, const std::filesystem::path& path, LibraryReport& report, bool reference);

// Adds the maps found directly inside the folder that are not listed and not excluded.
void rescan_folder(Library& library, const std::filesystem::path& folder, std::vector<std::string>& added);

// Rescans every watched folder and reads every map again; does not sort.
LibraryReport refresh_library(Library& library);

// Reads again every map whose descriptor_stamp differs from the one recorded in its entry, and
// sorts: a change whose library refresh was cut off is taken in. True when any entry was read.
bool refresh_changed_entries(Library& library);

// Removes the map; a map found in a watched folder goes onto `excluded`. Unknown ids are ignored.
void remove_map(Library& library, std::string_view id);

// Reads the map's descriptor again and sorts.
Status refresh_map(Library& library, std::string_view id);

// Takes the zip's length into the library entry of the map after a commit changed it. Its stamp
// stays, so a descriptor change whose library refresh is cut off is still read at the next start.
Status refresh_zip_size(const std::filesystem::path& data_dir, std::string_view id);
// After a commit that changed the zip's descriptor: the entry brought up to date and saved in one
// write, none when nothing differs. With the descriptor's text as the zip now holds it, from a
// change that touched nothing else the entry tells of (the files that tell the game, the map.xml
// the descriptor names), the texts, stamp and length are taken from it and the game of the files
// stays (when the entry was read from the map before): the zip is not read. Otherwise the entry is
// read again from the zip. The working copy is never walked.
Status refresh_zip_entry(const std::filesystem::path& data_dir, std::string_view id,
                         const std::optional<std::string>& descriptor);

// The one look-up of a map by its id (byte-for-byte match); fails with "That map is no longer in
// the manager." and ErrorCode::MapGone when no map has that id.
Result<MapEntry*> find_library_map(Library& library, std::string_view id);
Result<const MapEntry*> find_library_map(const Library& library, std::string_view id);

// The watched folder that `folder` names (same_path), as stored; fails with "That folder is no
// longer watched." when none does.
Result<std::string> find_watched_folder(const Library& library, std::string_view folder);

// Points the map at its new zip or folder, keeping its id and reference mark.
Status relocate_map(Library& library, std::string_view id, const std::filesystem::path& new_path);

// Stops watching the folder and drops the maps found in it and its excluded paths.
void remove_folder(Library& library, std::string_view folder);

// Rescans one watched folder and reads its maps again.
Result<LibraryReport> refresh_folder(Library& library, std::string_view folder);

// Moves a watched folder, its maps and its excluded paths to a new place, then rescans there.
Result<LibraryReport> relocate_folder(Library& library, std::string_view old_folder,
                                      const std::filesystem::path& new_folder);

}  // namespace vrn
