#pragma once
// The state of a sync into a generated map (tests/support/contentfix), opened as the sync opens
// it: the map's documents, the synced folder of the pack and the pack's file set.
//
//   write_content_map(dir.path(), ContentMap{});
//   SyncState state = open_sync_state(dir.path(), pack, game.path());

#include <filesystem>
#include <optional>

#include "core/content/records.hpp"
#include "core/content/syncstate.hpp"

namespace vrn::test {

SyncState open_sync_state(const std::filesystem::path& map_dir, Pack pack = {},
                          const std::optional<std::filesystem::path>& game_dir = std::nullopt);

}  // namespace vrn::test
