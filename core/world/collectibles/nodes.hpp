#pragma once
// The collectibles of an i3d scene: nodes whose user attribute onCreate makes them a collectible
// (or a collectible target), matched to the collectibles list by their "name" user attribute.
// The one reader of that marking; listing, saving, placing and removing all share it.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/formats/xml/xml.hpp"
#include "core/map/scene.hpp"

namespace vrn {

inline constexpr std::string_view kCollectibleCallback = "Collectible.onCreate";
inline constexpr std::string_view kCollectibleTargetCallback = "CollectibleTarget.onCreate";

using ByteSpan = std::pair<std::size_t, std::size_t>;  // [start, end) in the parsed text

// The user attributes of one node.
struct UserAttrSet {
    std::unordered_map<std::string, std::string> attrs;
    ByteSpan span;  // the UserAttribute element
};

// By the UserAttribute's nodeId exactly as written (12 and 012 differ).
using UserAttrIndex = std::unordered_map<std::string, UserAttrSet>;

struct CollectibleNode {
    std::string node_id;
    std::optional<std::string> name;
    ByteSpan span;  // the scene node's element, its children included
    NodeMatrix world;
    NodeMatrix parent_world;
    bool is_target = false;

    std::array<double, 3> position() const { return {world.at(0, 3), world.at(1, 3), world.at(2, 3)}; }
};

NodeMatrix identity_matrix();
// a * b for affine 3 x 4 matrices.
NodeMatrix compose_matrices(const NodeMatrix& a, const NodeMatrix& b);

UserAttrIndex read_user_attributes(const XmlDocument& doc);

// Collectible and target nodes in the order their elements start in the text; nodes inside a
// collectible or target are not looked at.
std::vector<CollectibleNode> scan_collectible_nodes(const XmlDocument& doc);

}  // namespace vrn
