#pragma once
// What a removal does beyond the lists: the removed placeables and vehicles taken out of the
// map's starting lists, the decision which files of the removed items go (a file the rest of the
// map still uses stays, with the file that uses it), the names of removed crops and fill types
// that other files still hold, and the deletion of the files that go.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/content/records.hpp"
#include "core/map/fileindex.hpp"
#include "core/removal/listedits.hpp"
#include "core/removal/removalsets.hpp"
#include "core/removal/textstore.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// Takes the entries of the removed store files (`store_files`) out of every default placement
// list the map folder holds (placeables, vehicles, items, hand tools), through the run's text
// store, and notes how many were placed. Lists the map takes from elsewhere are never edited.
// Fails when a list cannot be read or parsed; nothing is written either way.
Result<std::uint64_t> take_out_placed_objects(const MapFiles& files, const FileIndex& index, const GameEnv& env,
                                              const FileSet& store_files, TextStore& store, RemovalNotes& notes);

// (map-relative path of a file, times a name stands in it)
using NamedIn = std::pair<std::string, std::uint32_t>;

// The decision on the removed items' files.
struct FilesAlong {
    std::vector<std::size_t> deleted;                         // FileIndex positions, ascending
    std::map<std::size_t, std::string> kept_by;               // position -> map-relative path of the file using it
    std::map<std::string, std::vector<NamedIn>> still_named;  // upper-case name -> files, in scan order
};

// Which files of the removed items go. A file stays when a kept item lists it (letter case and
// the game's other spellings of it count) or when a file that stays refers to it, through a
// reference, a filenamePrefix family or as the companion of an i3d (its .shapes). Texts come
// from the run's store, so its edits count. Every file read is also searched for the removed
// `names` (crops and fill types), translations and scripts excepted.
FilesAlong files_removed_along(std::span<const Item> removed, std::span<const Item> kept, const FileIndex& index,
                               const GameEnv& env, const std::filesystem::path& mod_dir, const NameSet& names,
                               const TextStore& store);

// A file of the removed items that stays, and the file that still uses it (both map-relative).
struct KeptUse {
    std::string path;
    std::string used_by;
    bool operator==(const KeptUse&) const = default;
};

// What the result of a removal tells of its files.
struct FilesReport {
    std::vector<std::string> deleted_files;  // map-relative, ascending
    std::uint64_t deleted_bytes = 0;
    std::vector<KeptUse> kept_files;  // by the kept file's position
};

// The report of the decision, with its warnings (one per name still named) and its note on the
// kept files.
FilesReport report_files_along(const FilesAlong& along, const FileIndex& index, RemovalNotes& notes);

// The deletions of the files that go, in ascending order, ready to join a change's other writes:
// each removes its file and then the folders it leaves empty, up to the map folder. Refuses any
// position whose path is not a file inside the map folder.
Result<std::vector<PlannedWrite>> planned_deletions(std::span<const std::size_t> deleted, const FileIndex& index,
                                                    const std::filesystem::path& mod_dir);

// Deletes the files that go: each recorded in the backup first. The backup must be the map
// folder's own. Stops at the first failure, which the caller's backup puts back.
Status delete_removed_files(std::span<const std::size_t> deleted, const FileIndex& index,
                            const std::filesystem::path& mod_dir, Backup& backup);

// "a", "a and b", "a, b and c"; empty for none.
std::string name_list_text(std::span<const std::string> names);
// The path, with the count after it when the name stands there more than once.
std::string file_count_label(std::string_view path, std::uint64_t count);

}  // namespace vrn
