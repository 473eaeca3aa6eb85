#pragma once
// The content removal command: a preview that writes nothing, and the application of the same
// removal as one change of the map (backed up, committed into a zipped map, put back whole when
// any step fails).

#include <span>
#include <string>
#include <vector>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/removal/removal.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// The removal of the items with these keys (with what only they use when `along`); written only
// when `apply`.
Result<RemovalResult> content_remove(const WorkLock& lock, const std::string& id, const std::vector<std::string>& keys,
                                     bool along, bool apply);

// The change's title in the map's history: the item's name for one key, else the count of items.
std::string removal_title(const std::vector<std::string>& keys);

std::span<const CommandRow> content_remove_commands();

}  // namespace vrn::commands
