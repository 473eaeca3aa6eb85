#pragma once
// Bodies of the change-history commands: backups_list, backup_revert and backup_delete, and their
// rows. Each runs under the work lock; an error's message() is the command's error text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/backup.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// The answer of backups_list.
struct BackupList {
    std::vector<Manifest> items;  // newest first, with blocked_by
    std::string store;            // the map's backups folder, shown to the user
    // No backup is listed, yet the folder is there: the map was changed, and its backups have
    // been deleted or reverted since.
    bool emptied = false;
};

// Compact JSON form: items, store, emptied.
void to_json(nlohmann::ordered_json& json, const BackupList& list);

// The answer of backup_revert: the number of map-relative paths restored, and what went wrong
// after the revert stood (the library entry not refreshed).
struct Reverted {
    std::uint64_t restored = 0;
    std::optional<std::string> warning;
};
// {restored, warning (text or null)}.
void to_json(nlohmann::ordered_json& json, const Reverted& reverted);

}  // namespace vrn

namespace vrn::commands {

// The map's change history. Builds no map context: a zipped map's working copy is not touched.
Result<BackupList> backups_list(const WorkLock& lock, const std::string& id);

// Reverts one backup and, for a zipped map, writes the restored files into the zip; the backup
// is deleted only after that. A restored modDesc.xml refreshes the map's library entry (title,
// author, version); the revert stands when that fails, and answers the problem as its warning.
// Opens no backup of its own: a revert cannot be undone.
Result<Reverted> backup_revert(const WorkLock& lock, const std::string& id, const std::string& backup_id);

// Deletes one backup, reverted or not.
Status backup_delete(const WorkLock& lock, const std::string& id, const std::string& backup_id);

std::span<const CommandRow> backup_commands();

}  // namespace vrn::commands
