#pragma once
// The map's own bale types as library items: every bale its bales list names that the map itself
// holds, with the fill types it takes as dependencies and the list entry that adds it elsewhere.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/records.hpp"
#include "core/content/scancontext.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

inline constexpr std::string_view bale_detail_template = "for {}";

// The fill types a bale XML names (fillTypes/fillType "name"), trimmed and ASCII upper-cased, in
// document order, repeats kept.
std::vector<std::string> bale_fill_types(const XmlDocument& bale);

// "fill:NAME" for each name the map defines, in order.
std::vector<std::string> fill_dep_keys(const std::vector<std::string>& names,
                                       const std::unordered_set<std::string>& map_fill_names);

// Appends one "bale" item per own bale of the bales list not yet in `items`. Fails only when the
// bales list is not well-formed XML.
Status scan_bale_items(ScanContext& ctx, const std::unordered_set<std::string>& map_fill_names,
                       std::vector<Item>& items);

}  // namespace vrn
