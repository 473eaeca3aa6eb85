#pragma once
// How the collision states and the collision simplification both read a finding's node: its index
// path, its body and the cooked data the body needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/shapes/shapes.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn::collision_reading {

struct NamedPath {
    std::string name;
    std::vector<std::uint64_t> positions;  // after the leading -1
};

// The simple collision made for a node is its last child, named as the node with this suffix.
inline constexpr std::string_view kCollisionChildSuffix = "_collision";

// The node a finding names, or why there is none (no index path, another node at its place, none).
struct FindingNode {
    XmlNode node;
    std::string gone;
};

std::optional<NamedPath> named_path(std::string_view text);
XmlNode node_at(const XmlNode& scene, const NamedPath& path);
FindingNode finding_node(const XmlDocument& xml, std::string_view text);
bool is_moving(const XmlNode& node);
bool has_body(const XmlNode& node);
std::optional<std::uint32_t> shape_id_of(const XmlNode& node);
std::string external_shapes_name(const XmlDocument& xml);
std::optional<std::string> shapes_map_path(std::string_view i3d, const std::string& external);
ShapeAttachmentKind needed_cook_kind(const XmlNode& node);

}  // namespace vrn::collision_reading
