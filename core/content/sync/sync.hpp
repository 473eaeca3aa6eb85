#pragma once
// A sync of chosen pack items into one map. Without a backup it only plans: every step runs and
// the result says what applying would do, but nothing is written or recorded. With a backup the
// changed files are checked, recorded and written at the very end, and only when an item is added.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/records.hpp"
#include "core/content/sync/apply.hpp"
#include "core/content/sync/plan.hpp"
#include "core/content/sync/state.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct Backup;

// Plans the pack's chosen items into the map and, given a backup, applies them.
Result<SyncResult> sync_pack_to_map(const MapFiles& map, Backup* backup, const Pack& pack,
                                    const std::filesystem::path& pack_dir, std::span<const std::string> keys,
                                    const std::optional<std::filesystem::path>& game_dir);

// The state of one sync before its plan: the map's docs, the synced folder and the pack's files.
Result<SyncState> open_sync_state(const MapFiles& map, const Pack& pack, const std::filesystem::path& pack_dir,
                                  const std::optional<std::filesystem::path>& game_dir);

// The closing steps after the added items were worked through: unchanged documents are dropped,
// the others parsed again (the first that does not parse fails the sync before anything is
// written), the changed files listed, and, given a backup and at least one item added, every
// changed document, byte write and copy written through the backup.
Result<SyncResult> finish_sync(SyncState& state, SyncPlan&& plan, const AppliedItems& applied, Backup* backup);

}  // namespace vrn
