#pragma once
// The map's own crops and other foliage types as library items: one item per type of the crop
// layer that the base game lacks, with its foliage registration, the fill types it needs and the
// edits that add its entries to another map. Then the fill types of those crops are grouped with
// them and the crop and fill items put into their final order.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/records.hpp"
#include "core/content/scancontext.hpp"
#include "core/content/scanstate.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/layers/foliage.hpp"

namespace vrn {

// The base game's other foliage, compared with a name's ASCII lower-case form.
inline constexpr std::string_view base_foliage_names[] = {
    "weed",       "grass",       "stone",         "meadow",        "decobush",      "decobushus",  "decobusheu",
    "decobushas", "decofoliage", "decofoliageus", "decofoliageas", "decofoliageeu", "waterplants", "forestplants"};
static_assert(std::size(base_foliage_names) == 14);

bool is_base_crop_name(std::string_view upper);
// The name (any letter case) is base-game foliage other than a crop.
bool is_base_foliage_name(std::string_view name);

// The layer that holds the crops: among the layers with a type-index channel the one with the
// most types, the later one on a tie; none when no layer has a type-index channel.
const FoliageLayer* crop_layer(const MapInfo& info);

// The first "fruitType" element of the document in document order, the root element included.
XmlNode first_fruit_type_element(const XmlDocument& doc);
bool has_seasonal_element(const XmlDocument& doc);

// A tag-only step per ancestor of the element, from the document element down to its parent.
std::vector<Step> ancestor_steps(const XmlDocument& doc, const XmlNode& element);

// Some piece of the path, split at '/' and '.', equals the ASCII lower-case form of the name.
bool name_in_path_segments(std::string_view path, std::string_view name);

// Every "fill:" dependency adds the fill type it names to the set.
void add_fill_deps_to_set(const std::vector<std::string>& deps, NameSet& set);

// Crop and other foliage items of the map's crop layer, appended to `items`; fills the crop fill
// set of `crops` and hands its converter names to the converter edits.
void scan_crop_items(ScanContext& ctx, const MapXml& map_xml, const FoliageSetup& foliage, const FillDocs& fill_docs,
                     const NameSet& map_fill_names, CropSetup& crops, std::vector<Item>& items);

// The crop fill set grown over the fill items' own fill dependencies; the fill items of those
// fill types (and, for non-products, their derived names) get the group "crop".
void group_crop_fills(const CropSetup& crops, std::vector<Item>& fill_items);

// Stable: crops before all other kinds, each part by name (bytes).
void sort_scanned_items(std::vector<Item>& items);
// Stable: group "crop", then "product", then the rest, each part by name (bytes).
void sort_fill_items(std::vector<Item>& items);

// Crops and foliage sorted, the fill items sorted and appended after them.
void order_scan_items(std::vector<Item>& items, std::vector<Item> fill_items);

}  // namespace vrn
