#pragma once
// Bodies of the collision commands and their rows: where the nodes of the TestRunner's collision
// findings stand now, read from the i3d and its shapes file without the work lock, and "Simplify…"
// of the findings card, which simplifies findings' nodes as a change of its own.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/collisions/collisions.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// Each item's state, in the items' order; changes nothing.
Result<std::vector<CollisionStateRead>> collision_states(const std::string& id,
                                                         const std::vector<TestGroupItem>& items);

// What "Simplify…" answers: what the simplification did and left, and each item's state after it.
struct CollisionsSimplified {
    SimplifiedCollisions outcome;
    std::vector<CollisionStateRead> states;
    bool editor = false;                 // whether GIANTS Editor was set to cook them
    std::optional<std::string> warning;  // the change stands, but its backup could not be closed
};

// The items' nodes simplified as one change, with its own backup and job log; without GIANTS Editor
// they are simplified and left unbaked.
Result<CollisionsSimplified> collision_simplify(const WorkLock& lock, const std::string& id,
                                                const std::vector<TestGroupItem>& items);

std::span<const CommandRow> collision_commands();

}  // namespace vrn::commands
