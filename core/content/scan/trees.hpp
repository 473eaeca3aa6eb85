#pragma once
// The map's own tree types as library items: every entry of its tree-types list that the base
// game does not have and that uses files of the map, with the list entry that adds it elsewhere.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/records.hpp"
#include "core/content/scancontext.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

inline constexpr std::string_view tree_detail_template = "{} growth stage{}{}";
inline constexpr std::string_view tree_growth_time_template = ", fully grown after {} hours";

// Child elements of `element` whose tag is exactly `tag`; deeper ones do not count.
std::size_t count_named_children(const XmlNode& element, std::string_view tag);

// The game's tree-type names (upper case) from its data/maps/maps_treeTypes.xml; empty without a
// game folder or when the file cannot be read or parsed, so that every tree type counts as new.
std::unordered_set<std::string> base_tree_names(const GameEnv& env);

// "4 growth stages, fully grown after 120 hours" for a treeType element.
std::string tree_detail(const XmlNode& tree_type);

// Appends one "tree" item per new tree type not yet in `items`. Fails only when the tree-types
// list is not well-formed XML.
Status scan_tree_items(ScanContext& ctx, std::vector<Item>& items);

}  // namespace vrn
