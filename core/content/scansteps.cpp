/*
 * Joins the scan's items into one list: order_scan_items moves the fill items in behind those
 * already there, and both groups keep the order they came in.
 */
#include "core/content/scansteps.hpp"

#include <iterator>

namespace vrn {

void add_fill_type_edits(Item&, const XmlNode&, const FillEditInputs&, std::vector<ClaimedPallet>&) {}

void scan_crop_items(ScanContext&, const MapXml&, const FoliageSetup&, const FillDocs&, const NameSet&, CropSetup&,
                     std::vector<Item>&) {}

void group_crop_fills(const CropSetup&, std::vector<Item>&) {}

void order_scan_items(std::vector<Item>& items, std::vector<Item> fill_items) {
    items.insert(items.end(), std::make_move_iterator(fill_items.begin()), std::make_move_iterator(fill_items.end()));
}

}  // namespace vrn
