#pragma once
// The map's own vehicles, pallets and placeables as library items: one per store entry whose XML
// the map holds, with its group, title, shop picture, the map's fill types it uses, the edits that
// declare it (and its type) in another map, and what the link steps read about it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/scancontext.hpp"
#include "core/content/scanstate.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

inline constexpr std::string_view recipes_detail_template = "{}, {} recipe{}";

// The values of every `name="..."` in the raw text (comments and all elements count), where the
// name stands at a word boundary and only white space may come before the '='; each value split
// at white space, ASCII upper-cased, sorted by bytes, each once.
std::vector<std::string> attribute_value_tokens(std::string_view text, std::string_view name);

// The "production" elements with an "id", among the element and all its descendants.
std::size_t recipe_count(const XmlNode& root);

// The group of a placeable from the last dotted part of its type.
std::string_view placeable_category(std::string_view type, bool has_recipes);

// Appends one "vehicle" or "store" item per store entry whose file the map lists and whose key is
// new. Fails only when "modDesc.xml" cannot be read or parsed.
Result<StoreItemsResult> scan_store_items(ScanContext& ctx, const StoreEntries& store_entries,
                                          const NameSet& map_fill_names, std::vector<Item>& items);

}  // namespace vrn
