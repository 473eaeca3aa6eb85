#pragma once
// The removal run: the ticked items of a map taken out with what cannot work without them, their
// registrations, list entries, density-map pixels and the files only they use. Every step works
// on texts held in memory; only when all of them have succeeded and every changed text still
// parses is anything written, as one list of writes through the open backup. Without a backup
// the run is a preview that reports exactly what the application would do.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/removal/selection.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// A file of the removed items that stays because `used_by` (map-relative) still uses it.
struct KeptFile {
    std::string path;
    std::string used_by;
    bool operator==(const KeptFile&) const = default;
};

// What a removal takes out, deletes, keeps and changes; the same for a preview and an application
// but for `applied`.
struct RemovalResult {
    std::string map;                         // the map's title
    bool applied = false;                    // the writes ran to their end
    std::vector<RemovedItem> items;          // selected, needed, along
    std::vector<RemovedItem> optional;       // what only the removed items use, not taken along
    std::vector<std::string> deleted_files;  // map-relative
    std::uint64_t deleted_bytes = 0;
    std::vector<KeptFile> kept_files;
    std::vector<std::string> changed_files;  // texts in path order, then density maps
    std::uint64_t placed = 0;                // placement-list entries taken out
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
    bool i3d_changed = false;  // the map needs its caches refreshed
    bool operator==(const RemovalResult&) const = default;
};

// Takes the items with these keys out of the map (a preview without a backup). With a backup the
// writes are recorded in it first; a failure part-way leaves them for the backup to put back.
Result<RemovalResult> remove_content(const MapFiles& files, const GameEnv& env, Backup* backup,
                                     const std::vector<std::string>& keys, bool along);

// {"map", "applied", "items", "optional", "deleted_files", "deleted_bytes", "kept_files",
//  "changed_files", "placed", "notes", "warnings", "i3d_changed"}
void to_json(nlohmann::ordered_json& json, const RemovalResult& result);
// {"path", "used_by"}
void to_json(nlohmann::ordered_json& json, const KeptFile& file);

}  // namespace vrn
