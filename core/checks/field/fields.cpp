/*
 * Turns the parsed map i3d into a list of fields. One pass over the document gathers the user
 * attributes into a table keyed by nodeId. A second pass walks the scene, looks each node up in
 * that table, and reads the children of each field group node as fields. A field either comes back
 * with its outline and centre, or adds one finding and is dropped. The table holds string views,
 * so the text they point into must stay alive while the fields are read.
 */
#include "core/checks/field/fields.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/map/scenematrix.hpp"

namespace vrn {

namespace {

constexpr std::string_view kFieldGroupCallback = "FieldUtil.onCreate";

// The messages go through fmt::runtime, so the compiler does not match placeholders to arguments.
// A text with more placeholders than its report call passes makes fmt throw when the field is
// reported.
constexpr std::string_view kNoPolygonIndex =
    "The field \"{}\" has no polygonIndex user attribute, so the game skips it (\"No polygonIndex defined for "
    "field\"). Give it polygonIndex, usually \"0\" for its polygonPoints child.";
constexpr std::string_view kPolygonIndexNamesNoNode =
    "The field \"{}\": its polygonIndex \"{}\" names no child node, so the game skips the field (\"Could not "
    "resolve polygonIndex\"). Point it at the node that holds the polygon's points.";
constexpr std::string_view kNoPolygonPoints =
    "The field \"{}\" has no polygon points under its polygonIndex node. Add the points (the field's corners) as "
    "children of that node.";

using NodeAttributes = std::unordered_map<std::string_view, std::string_view>;
using UserAttributeTable = std::unordered_map<std::string_view, NodeAttributes>;

// User attributes stand in elements of their own and point at scene nodes by nodeId, so they are
// gathered once here instead of being searched for at each node.
UserAttributeTable user_attribute_table(const XmlDocument& doc) {
    UserAttributeTable table;
    for (const XmlNode& element : elements_in_order(doc)) {
        if (element.name() != "UserAttribute") continue;
        const auto node_id = element.attribute("nodeId");
        if (!node_id) continue;
        // Two UserAttribute elements with the same nodeId share one entry. Where both set the same
        // name, the later one in the walk wins.
        NodeAttributes& entry = table[*node_id];
        for (const XmlNode child : element.child_elements()) {
            if (child.name() != "Attribute") continue;
            const auto name = child.attribute("name");
            const auto value = child.attribute("value");
            if (name && value) entry[*name] = *value;
        }
    }
    return table;
}

std::optional<std::string_view> user_attribute(const UserAttributeTable& table, const XmlNode& node,
                                               std::string_view name) {
    const auto entry = table.find(node.attribute("nodeId").value_or(std::string_view{}));
    if (entry == table.end()) return std::nullopt;
    const auto found = entry->second.find(name);
    if (found == entry->second.end()) return std::nullopt;
    return found->second;
}

// The nodes of the scene the game places, depth first, children in document order, without
// deepening the call stack. Their world transforms are not taken here: only the few points of the
// fields need one, and a large scene has hundreds of thousands of nodes.
std::vector<XmlNode> walk_scene(const XmlNode& scene) {
    std::vector<XmlNode> visited;
    std::vector<XmlNode> stack = node_children_with_node_id(scene);
    // The stack is popped from its end, so the children go on in reverse to come off in document
    // order. With children A and B under the scene and C under A, the visits are A, C, B.
    std::ranges::reverse(stack);
    while (!stack.empty()) {
        const XmlNode node = stack.back();
        stack.pop_back();
        visited.push_back(node);
        const std::vector<XmlNode> children = node_children_with_node_id(node);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return visited;
}

// The world transform of a placed node below the scene: its ancestors' local transforms composed
// from the top down, as the walk down the scene would compose them.
NodeMatrix world_matrix(const XmlNode& scene, const XmlNode& node) {
    std::vector<XmlNode> chain;
    // The climb ends at the scene, whose own transform is left out, or at a node without a parent.
    // The chain runs from the node upwards, so it is composed in reverse: matrix products depend
    // on their order.
    for (XmlNode at = node; at && at != scene; at = at.parent()) chain.push_back(at);
    NodeMatrix world = identity_node_matrix();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) world = compose_node_matrix(world, node_local_matrix(*it));
    return world;
}

// White space around the callback is ignored, but letter case must match. A node without the
// attribute is no group.
bool is_field_group(const UserAttributeTable& table, const XmlNode& node) {
    const auto callback = user_attribute(table, node, "onCreate");
    return callback && trim_white_space(*callback) == kFieldGroupCallback;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) { return read_plain_unsigned(text); }

// Each step is a position from 0 among the children that carry a nodeId, so other child elements
// do not count. The steps 0 and 2 lead to the first child and then to that child's third. An empty
// node is returned when a step points past the last child.
XmlNode follow_polygon_index(XmlNode node, const std::vector<std::uint64_t>& steps) {
    for (const std::uint64_t step : steps) {
        const std::vector<XmlNode> children = node_children_with_node_id(node);
        // Compared at 64 bits before the cast below, so a huge step cannot be cut down to a valid
        // position.
        if (step >= children.size()) return {};
        node = children[static_cast<std::size_t>(step)];
    }
    return node;
}

std::vector<FieldPoint> polygon_points(const XmlNode& scene, const XmlNode& polygon) {
    std::vector<FieldPoint> points;
    // The points share all their ancestors, so the parent's matrix is composed once and each point
    // adds only its own local transform.
    const NodeMatrix parent = world_matrix(scene, polygon);
    for (const XmlNode& child : node_children_with_node_id(polygon)) {
        const NodeMatrix world = compose_node_matrix(parent, node_local_matrix(child));
        // Column 3 of the matrix holds the translation: row 0 is x and row 2 is z. The height in
        // row 1 is left out, as outlines are compared on the ground plane.
        points.push_back({world.at(0, 3), world.at(2, 3)});
    }
    return points;
}

// Holds references to the caller's table and findings, so a reader must not outlive the call that
// made it.
struct FieldReader {
    const UserAttributeTable& table;
    XmlNode scene;
    std::string_view file;
    std::vector<MapCheckFinding>& findings;

    void report(std::string text, const XmlNode& field_node) const {
        findings.push_back({"error", "Fields", std::move(text), std::string(file), {}});
        // The initialiser above fills the leading members in their declared order and stops at the
        // fix. The offset is set separately so that fill_finding_lines can later find the line.
        findings.back().offset = field_node.start();
    }

    // The number is still 0 in the field returned, because only the caller knows how many were
    // kept before it.
    std::optional<MapField> read(const XmlNode& field_node) const {
        MapField field;
        field.name = std::string(field_node.attribute("name").value_or(std::string_view{}));
        field.offset = field_node.start();
        const auto index = user_attribute(table, field_node, "polygonIndex");
        if (!index) {
            report(fmt::format(fmt::runtime(kNoPolygonIndex), field.name), field_node);
            return std::nullopt;
        }
        const auto steps = parse_polygon_index(*index);
        // An unreadable polygonIndex and one that leads to no child both end as an empty node, and
        // so share one message.
        const XmlNode polygon = steps ? follow_polygon_index(field_node, *steps) : XmlNode{};
        if (!polygon) {
            report(fmt::format(fmt::runtime(kPolygonIndexNamesNoNode), field.name, *index), field_node);
            return std::nullopt;
        }
        field.points = polygon_points(scene, polygon);
        // Checked before the centre is worked out, so field_centre gets at least one point.
        if (field.points.empty()) {
            report(fmt::format(fmt::runtime(kNoPolygonPoints), field.name), field_node);
            return std::nullopt;
        }
        field.centre = field_centre(field.points);
        return field;
    }
};

}  // namespace

std::vector<XmlNode> node_children_with_node_id(const XmlNode& node) {
    std::vector<XmlNode> children;
    for (const XmlNode child : node.child_elements()) {
        if (child.has_attribute("nodeId")) children.push_back(child);
    }
    return children;
}

std::optional<std::vector<std::uint64_t>> parse_polygon_index(std::string_view value) {
    if (value.find('>') != std::string_view::npos) return std::nullopt;
    std::vector<std::uint64_t> steps;
    std::string_view rest = trim_white_space(value);
    while (true) {
        const std::size_t bar = rest.find('|');
        // For the last part `bar` is npos and substr takes all that is left. "0 | 1" gives 0 and
        // 1, while "0|" gives none because its last part is empty. A list that is returned has at
        // least one step.
        const auto step = parse_unsigned(trim_white_space(rest.substr(0, bar)));
        if (!step) return std::nullopt;
        steps.push_back(*step);
        if (bar == std::string_view::npos) return steps;
        rest.remove_prefix(bar + 1);
    }
}

std::vector<MapField> read_map_fields(const XmlDocument& doc, std::string_view file,
                                      std::vector<MapCheckFinding>& findings) {
    const UserAttributeTable table = user_attribute_table(doc);
    const XmlNode scene = first_element_named(doc, "Scene");
    if (!scene) return {};
    const FieldReader reader{table, scene, file, findings};
    std::vector<MapField> fields;
    // The walk covers the whole scene, so groups may lie at any depth, and numbering runs on from
    // one group to the next.
    for (const XmlNode& node : walk_scene(scene)) {
        if (!is_field_group(table, node)) continue;
        for (const XmlNode& field_node : node_children_with_node_id(node)) {
            auto field = reader.read(field_node);
            if (!field) continue;
            // Counted from the fields kept so far, so a skipped field leaves no gap: if the second
            // of three is skipped, the others are 1 and 2.
            field->number = fields.size() + 1;
            fields.push_back(std::move(*field));
        }
    }
    return fields;
}

}  // namespace vrn
