/*
 * Finds the nodes of an i3d that the onCreate user attribute marks as collectibles or targets,
 * with their world matrices. The user attributes are indexed by node id first, because they stand
 * apart from the scene nodes they describe. The scene is then walked from the top, each node's
 * matrix being its parent's times its own, and the walk stops at a marked node.
 */
#include "core/world/collectibles/nodes.hpp"

#include <algorithm>

namespace vrn {

namespace {

enum class Marking { None, Collectible, Target };

Marking marking_of(const XmlNode& element, const UserAttrIndex& index) {
    const auto id = element.attribute("nodeId");
    if (!id) return Marking::None;
    const auto found = index.find(std::string(*id));
    if (found == index.end()) return Marking::None;
    const auto callback = found->second.attrs.find("onCreate");
    if (callback == found->second.attrs.end()) return Marking::None;
    if (callback->second == kCollectibleCallback) return Marking::Collectible;
    if (callback->second == kCollectibleTargetCallback) return Marking::Target;
    return Marking::None;
}

CollectibleNode collectible_node(const XmlNode& element, const UserAttrIndex& index, const NodeMatrix& parent,
                                 const NodeMatrix& world, bool target) {
    CollectibleNode node;
    node.node_id = std::string(*element.attribute("nodeId"));
    const auto& attrs = index.at(node.node_id).attrs;
    if (const auto name = attrs.find("name"); name != attrs.end()) node.name = name->second;
    node.span = {element.start(), element.end()};
    node.world = world;
    node.parent_world = parent;
    node.is_target = target;
    return node;
}

}  // namespace

NodeMatrix identity_matrix() {
    NodeMatrix m;
    // Stored row by row with four values each, so the translation sits at indexes 3, 7 and 11.
    m.m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    return m;
}

// The fourth row is not stored and counts as 0 0 0 1, which is why a's translation is added in the
// last column alone. Moves of 10 and 5 along x with no rotation compose to 15.
NodeMatrix compose_matrices(const NodeMatrix& a, const NodeMatrix& b) {
    NodeMatrix out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            double v = c == 3 ? a.at(r, 3) : 0.0;
            for (int k = 0; k < 3; ++k) v += a.at(r, k) * b.at(k, c);
            out.m[static_cast<std::size_t>(r * 4 + c)] = v;
        }
    }
    return out;
}

UserAttrIndex read_user_attributes(const XmlDocument& doc) {
    UserAttrIndex index;
    for (const XmlNode element : elements_in_order(doc)) {
        if (element.name() != "UserAttribute") continue;
        const auto id = element.attribute("nodeId");
        if (!id) continue;
        UserAttrSet set;
        set.span = {element.start(), element.end()};
        for (const XmlNode child : element.child_elements()) {
            if (child.name() != "Attribute") continue;
            const auto name = child.attribute("name");
            const auto value = child.attribute("value");
            if (name && value) set.attrs[std::string(*name)] = std::string(*value);
        }
        // When two UserAttribute elements have the same nodeId, the later one replaces the earlier
        // set entirely; they are not merged.
        index[std::string(*id)] = std::move(set);
    }
    return index;
}

std::vector<CollectibleNode> scan_collectible_nodes(const XmlDocument& doc) {
    const UserAttrIndex index = read_user_attributes(doc);
    const XmlNode scene = first_element_named(doc, "Scene");
    std::vector<CollectibleNode> found;
    if (!scene) return found;
    // Pushed in document order, so the walk pops the last sibling first; the sort restores the order.
    std::vector<std::pair<XmlNode, NodeMatrix>> stack;
    for (const XmlNode child : scene.child_elements()) stack.emplace_back(child, identity_matrix());
    while (!stack.empty()) {
        // The entry is copied, since pop_back would leave a reference to it dangling.
        const auto [element, parent] = stack.back();
        stack.pop_back();
        const NodeMatrix world = compose_matrices(parent, node_local_matrix(element));
        const Marking marking = marking_of(element, index);
        if (marking != Marking::None) {
            found.push_back(collectible_node(element, index, parent, world, marking == Marking::Target));
            // Skipping the children keeps a marked node's inside out of the result, so the spans
            // found do not nest.
            continue;
        }
        for (const XmlNode child : element.child_elements()) stack.emplace_back(child, world);
    }
    std::ranges::sort(found, {}, [](const CollectibleNode& n) { return n.span.first; });
    return found;
}

}  // namespace vrn
