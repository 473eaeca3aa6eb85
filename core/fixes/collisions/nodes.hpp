#pragma once
// How the collision states and the collision simplification both read a finding's node: its index
// path, its body and the cooked data the body needs.

#include <cstdint>
#include <filesystem>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fixes/collisions/collisions.hpp"
#include "core/formats/shapes/shapes.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn::collision_reading {

struct NamedPath {
    std::string name;
    std::vector<std::uint64_t> positions;  // after the leading -1
};

// The simple collision made for a node is its last child, named as the node with this suffix.
inline constexpr std::string_view kCollisionChildSuffix = "_collision";

// How a run counts the first level of its index paths (the TestRunner's own rule is not known):
// unknown until one of its findings shows it. The count it gives is tried first, the other next;
// while it is unknown, the count from 1 first.
enum class FirstLevelBase { Unknown, Zero, One };

// The node a finding names, or why there is none (no index path, another node at its place, none).
// When the base is unknown and both counts reach a node of the finding's name, the one counted
// from 1 is taken and `other_copy` says which, and that the other matches too.
struct FindingNode {
    XmlNode node;
    std::string gone;
    std::string other_copy;
};

std::optional<NamedPath> named_path(std::string_view text);
FindingNode finding_node(const XmlDocument& xml, std::string_view text, FirstLevelBase base);

// What a finding shows of its run's base by itself: a first position of 0 exists only counted
// from 0; in a Scene of `top_level` nodes, a first position of `top_level` only counted from 1.
FirstLevelBase base_shown(const NamedPath& path, std::optional<std::size_t> top_level);

// The states of the findings with the base their run shows (Unknown when none shows it).
struct CollisionRunRead {
    std::vector<CollisionStateRead> states;
    FirstLevelBase base = FirstLevelBase::Unknown;
};
CollisionRunRead read_collision_run(const std::filesystem::path& map_dir, std::span<const FilePair> findings);
bool is_moving(const XmlNode& node);
bool has_body(const XmlNode& node);
std::optional<std::uint32_t> shape_id_of(const XmlNode& node);
std::string external_shapes_name(const XmlDocument& xml);
std::optional<std::string> shapes_map_path(std::string_view i3d, const std::string& external);
ShapeAttachmentKind needed_cook_kind(const XmlNode& node);

}  // namespace vrn::collision_reading
