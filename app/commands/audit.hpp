#pragma once
// Bodies of the file audit and file action commands, and their rows: auditing a map's files and
// references, deleting unused or chosen files (under the work lock, backed up, committed into a
// zipped map and put back whole when anything fails), and, without the lock and without
// touching a zipped map's working copy, telling which paths are gone, describing one file and
// showing one in the file manager.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/shell/bridge.hpp"
#include "core/checks/audit/audit.hpp"
#include "core/fixes/fileactions.hpp"
#include "core/base/error.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// The audit of the map's work folder; changes nothing.
// The change titles of delete_files and map_files_remove for that many paths.
std::string delete_files_title(std::uint64_t count);
std::string map_files_remove_title(std::uint64_t count);

Result<AuditReport> audit_map(const WorkLock& lock, const std::string& id);

// Deletes files the audit, run again, still finds unused; answers how many.
Result<std::uint64_t> delete_files(const WorkLock& lock, const std::string& id, const std::vector<std::string>& paths);

// Deletes chosen files of the map, never its own modDesc.xml; answers how many.
Result<std::uint64_t> map_files_remove(const WorkLock& lock, const std::string& id,
                                       const std::vector<std::string>& paths);

// The given paths that no longer name a file of the map, as given and in their order.
Result<std::vector<std::string>> map_files_gone(const std::string& id, const std::vector<std::string>& paths);

Result<FileView> map_file_view(const std::string& id, const std::string& path);

// Shows the file (or folder) of the map selected in the file manager.
Status map_file_reveal(const std::string& id, const std::string& path);

std::span<const CommandRow> audit_commands();

}  // namespace vrn::commands
