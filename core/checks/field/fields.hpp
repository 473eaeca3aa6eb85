#pragma once
// The fields of a map as the game reads them from its i3d scene: the node whose user attribute
// "onCreate" is "FieldUtil.onCreate" groups the fields, each field names the child holding its
// outline in "polygonIndex", and the outline's points are that child's children.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/checks/field/centre.hpp"
#include "core/checks/finding.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

struct MapField {
    std::string name;                // the field node's "name", empty when it has none
    std::vector<FieldPoint> points;  // world metres, in the order of the point nodes
    std::uint64_t number = 0;        // from 1, among the fields read without a finding
    FieldPoint centre;
    std::optional<std::uint64_t> offset{};  // where the field's node starts in the map i3d
};

// Every field of the parsed map i3d. The fields the game skips are appended to `findings`
// (errors of the area "Fields" about `file`) and take no number. Never fails.
std::vector<MapField> read_map_fields(const XmlDocument& doc, std::string_view file,
                                      std::vector<MapCheckFinding>& findings);

// The node's element children that carry a "nodeId", in document order.
std::vector<XmlNode> node_children_with_node_id(const XmlNode& node);

// The "|"-separated child positions of a "polygonIndex" value; none when any part is not an
// unsigned decimal number (one leading "+" allowed) or the value holds a ">".
std::optional<std::vector<std::uint64_t>> parse_polygon_index(std::string_view value);

}  // namespace vrn
