#pragma once
// Bodies of the base-game commands and their rows: comparing the open map with one of the game's
// base maps, and switching chosen settings back to the game's as one change of the map (backed
// up, committed into a zipped map, undone whole when any step fails).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/content/basegame/basegame.hpp"
#include "core/content/basegame/apply.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// The comparison of the map with `base_map` (or the base map its XML names most); writes nothing.
Result<BaseGamePlan> basegame_scan(const WorkLock& lock, const std::string& id,
                                   const std::optional<std::string>& base_map);

// Switches the rows with these keys back to the game's, compared afresh with `base_map`.
Result<BaseGameResult> basegame_apply(const WorkLock& lock, const std::string& id,
                                      const std::optional<std::string>& base_map, const std::vector<std::string>& keys);

std::span<const CommandRow> basegame_commands();

}  // namespace vrn::commands
