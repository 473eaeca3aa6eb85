#pragma once
// The effects a sync brings: whole motion path effects of new items go into the map's synced
// effects file, listed once in the map's own effects list; new fill types join the type lists of
// the map's or the game's existing effects (a game file gets the map's own copy first). The
// map's own effects list is made from the game's when the map uses that one. Everything happens
// in the sync's document cache.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/content/records.hpp"
#include "core/content/syncstate.hpp"

namespace vrn {

// The path of an existing regular file in the game's data folder for a "$data/..." reference;
// none without a game folder, for any other reference, or when no such file is there.
std::optional<std::filesystem::path> resolve_game_data_ref(const std::optional<std::filesystem::path>& game_dir,
                                                           std::string_view ref);

// The map's list of effect files, made as a copy of the game's (map.xml pointed at it) when the
// map uses the game's list. Kept in the state: later calls answer the same path.
Result<std::filesystem::path> effect_list_file(SyncState& state);

// Adds a whole effect definition to the synced effects file, listed in the map's effects list.
Status apply_effect_edit(SyncState& state, const edit::Effect& edit);

// Lists the item `name` in the matching slot of an existing effect. True when settled (added, or
// already listed); false when no effect of the map or the game had a place for it.
Result<bool> apply_effect_list_edit(SyncState& state, const edit::EffectList& edit, std::string_view name);

}  // namespace vrn
