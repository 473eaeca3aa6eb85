#pragma once
// The edits that add a fill type to another map: its own element, the categories, converters,
// sounds, tip-on-ground, precision-farming and spray entries that name it, the animal food that
// feeds it and the store item of its own pallet. The category and converter routines are generic
// over the list's element names, so fruit type lists use them too.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/scan/fillitems.hpp"
#include "core/content/records.hpp"
#include "core/content/scanstate.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// One `list` edit (the category's text) per category element of the list's first `list_tag`
// child whose name is set and whose text lists NAME, in document order.
void category_list_edits(const XmlNode& root, DocKind doc, std::string_view list_tag, std::string_view category_tag,
                         std::string_view name, std::vector<Edit>& edits);

// One `child` edit per converter row of the list's first `list_tag` child that converts NAME, or
// converts into NAME from a name outside `elsewhere`; a dependency "fill:TO" per row that turns
// NAME into another fill type (repeats kept).
void converter_edits(std::string_view text, const XmlNode& root, DocKind doc, std::string_view list_tag,
                     std::string_view group_tag, std::string_view name, const NameSet& elsewhere,
                     std::vector<Edit>& edits, std::vector<std::string>& deps);

// The edit that adds a store item's element to the target's store items list.
Edit store_item_edit(std::string_view xml);

// The first of the attributes that the element carries, with its value as written.
std::optional<AttrPair> first_present_attr(const XmlNode& element, std::span<const std::string_view> names);

// The tokens of a "fillTypes" value, upper-cased, other than NAME and the map's own fill types.
std::vector<std::string> co_listed_fills(std::string_view fill_types, std::string_view name,
                                         const NameSet& map_fill_names);

// Every edit of one fill item, in a fixed order; may make it a product, add to its detail and
// deps, and claim its own pallet.
void add_fill_type_edits(Item& item, const XmlNode& fill_type, const FillEditInputs& inputs,
                         std::vector<ClaimedPallet>& claimed_pallets);

}  // namespace vrn
