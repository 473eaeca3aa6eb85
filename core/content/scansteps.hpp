#pragma once
// The content scan's steps for the content kinds that are still to come, each with the state it
// takes from the scan. Until a kind is built its step leaves the items as they are; the steps of
// the bale, tree type and store-item lists already fail where a malformed list must fail the scan.

#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/fillitems.hpp"
#include "core/content/scancontext.hpp"
#include "core/content/scanstate.hpp"

namespace vrn {

// The edits of one fill item from the map's category, converter, sound, height, spray, animal
// food and pallet entries; may change its group, detail and deps and claim its own pallet.
void add_fill_type_edits(Item& item, const XmlNode& fill_type, const FillEditInputs& inputs,
                         std::vector<ClaimedPallet>& claimed_pallets);

// Crop and other foliage items of the map's foliage layers, appended to `items`; fills the crop
// fill set and the converter names of `crops`.
void scan_crop_items(ScanContext& ctx, const MapXml& map_xml, const FoliageSetup& foliage, const FillDocs& fill_docs,
                     const NameSet& map_fill_names, CropSetup& crops, std::vector<Item>& items);

// Fill items of the crops' fill types get the group "crop".
void group_crop_fills(const CropSetup& crops, std::vector<Item>& fill_items);

// Crops and foliage sorted, the fill items sorted and appended after them.
void order_scan_items(std::vector<Item>& items, std::vector<Item> fill_items);

}  // namespace vrn
