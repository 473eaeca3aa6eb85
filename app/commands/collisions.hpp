#pragma once
// Bodies of the collision commands and their rows: where the nodes of the TestRunner's collision
// findings stand now, read from the i3d and its shapes file without the work lock.

#include <span>
#include <string>
#include <vector>

#include "app/bridge.hpp"
#include "core/base/error.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/steps/collisions.hpp"

namespace vrn::commands {

// Each item's state, in the items' order; changes nothing.
Result<std::vector<CollisionStateRead>> collision_states(const std::string& id,
                                                         const std::vector<TestGroupItem>& items);

std::span<const CommandRow> collision_commands();

}  // namespace vrn::commands
