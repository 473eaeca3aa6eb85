#pragma once
// Bodies of the content commands and their rows: the open map's content, its crop layer and the
// content library, read under the work lock; saving a map's chosen content as its pack, listing
// the library's packs and deleting one; and the sync of a pack's chosen items into a map, planned
// or applied as one change of the map.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/content/scan/contentscan.hpp"
#include "core/content/sync/state.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// The scanned pack is dropped; only the answer goes back.
Result<ContentScan> content_scan(const WorkLock& lock, const std::string& id);

// Saves the chosen items (all of them without `keys`) with what they depend on as the map's pack,
// then answers the map's content read again. The library folder is created when missing.
Result<ContentScan> content_save(const WorkLock& lock, const std::string& id,
                                 std::optional<std::vector<std::string>> keys);

// Every pack of the library, by title.
Result<std::vector<PackSummary>> packs_list(const WorkLock& lock);

// Deletes the pack, then answers the packs that remain.
Result<std::vector<PackSummary>> pack_delete(const WorkLock& lock, const std::string& pack_id);

// Plans the pack's chosen items into the map, or, with `apply`, adds them as one change titled
// "Add content from <pack title>": the map's files are backed up before they are written, a
// zipped map's are committed into its zip, and a failure puts everything back.
Result<SyncResult> content_sync(const WorkLock& lock, const std::string& id, const std::string& pack_id,
                                const std::vector<std::string>& keys, bool apply);

std::span<const CommandRow> content_commands();

}  // namespace vrn::commands
