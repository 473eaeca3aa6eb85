#pragma once
// The physics fix: nodes with a rigid body of their own below a dynamic node lose their rigid-body
// and collision attributes, so that the dynamic parent alone carries the collision. Each finding
// of the TestRunner is checked against the i3d as it is now.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// The attributes a corrected node loses, in the order they are removed.
inline constexpr std::string_view kRigidBodyAttributes[] = {"static",
                                                            "dynamic",
                                                            "kinematic",
                                                            "collision",
                                                            "collisionFilterGroup",
                                                            "collisionFilterMask",
                                                            "collisionMask",
                                                            "density",
                                                            "restitution",
                                                            "staticFriction",
                                                            "dynamicFriction",
                                                            "linearDamping",
                                                            "angularDamping",
                                                            "solverIterationCount"};

struct NodeOnPath {
    XmlNode node;
    bool below_dynamic = false;  // a node strictly between the start and the node reached is dynamic
    bool names_match = false;    // one name per step, each equal to the node's name
};

// Walks element children from `start`: the first step takes `first`, step k the k-th entry of
// `positions` (its entry 0 is not read); as many steps as positions. None when a child is missing.
std::optional<NodeOnPath> follow_node_path(const XmlNode& start, std::size_t first,
                                           std::span<const std::uint64_t> positions,
                                           std::span<const std::string_view> names);

struct PhysicsScan {
    FixPlanStep step;  // id physics
    // i3d map path -> start-tag offsets of the nodes to correct, each once.
    std::map<std::string, std::vector<std::size_t>> nodes;
};

// Never fails: every finding that cannot be corrected becomes a skipped note.
PhysicsScan fix_physics(const std::filesystem::path& map_dir, std::span<const InvalidPhysicsNode> findings);

// Scans again and removes the attributes, from the last node of a file to the first.
Result<FixDone> apply_physics(const std::filesystem::path& map_dir, std::span<const InvalidPhysicsNode> findings,
                              Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_physics(FixPlanning& planning);
Result<FixDone> run_step_physics(const FixRunInputs& in);
inline constexpr FixTableRow kPhysicsRow{
    kFixPhysics,
    FixPhase::Direct,
    kNeedsTestRun,
    true,
    "Correct invalid physics settings",
    "Takes the rigid body (static / dynamic / kinematic and its collision settings) off nodes that sit below a dynamic node. The dynamic parent keeps its collision.",
    plan_step_physics,
    run_step_physics};

}  // namespace vrn
