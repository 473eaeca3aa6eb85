#pragma once
// Copying a collectible's scene node inside the map i3d text: the copy of the element (with
// everything inside it) goes right after it, copies of the user attributes of the element and of
// the nodes inside it go to the end of the UserAttributes section, and every copied node gets a
// fresh id above every id in the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/world/collectibles/nodes.hpp"

namespace vrn {

using NodeIdMap = std::unordered_map<std::string, std::string>;  // old id text -> new id text

// The element the scan made the node from (same span and nodeId), or an empty node.
XmlNode find_template_element(const XmlDocument& doc, const CollectibleNode& node);

// Whether the element or anything inside it carries skinBindNodeIds.
bool is_skinned_subtree(const XmlNode& element);

// The largest nodeId="digits" written anywhere in the text.
std::optional<std::uint64_t> max_node_id(std::string_view text);

// Every nodeId="digits" rewritten as nodeId="new" through the map (unchanged ids kept).
std::string renumber_node_ids(std::string_view text, const NodeIdMap& ids);

// The value of the first <Attribute name="name" value="..."> replaced by the new name.
std::string rename_name_attribute(std::string_view text, std::string_view new_name);

// Start of the line holding the UserAttributes section's closing tag, where copies go.
std::optional<std::size_t> find_user_attributes_section(const XmlDocument& doc, std::string_view text);

Result<std::string> copy_collectible_node(std::string_view text, const XmlDocument& doc, const CollectibleNode& node,
                                          const XmlNode& element, std::string_view new_name,
                                          std::string_view translation);

}  // namespace vrn
