#include "core/content/scansteps.hpp"

#include <iterator>

#include "core/base/files.hpp"

namespace vrn {

void scan_crop_items(ScanContext&, const MapXml&, const FoliageSetup&, const FillDocs&, const NameSet&, CropSetup&,
                     std::vector<Item>&) {}

void group_crop_fills(const CropSetup&, std::vector<Item>&) {}

void order_scan_items(std::vector<Item>& items, std::vector<Item> fill_items) {
    items.insert(items.end(), std::make_move_iterator(fill_items.begin()), std::make_move_iterator(fill_items.end()));
}

Result<StoreItemsResult> scan_store_items(ScanContext& ctx, const StoreEntries&, const NameSet&, std::vector<Item>&) {
    auto text = read_text(ctx.docs.mod_desc);
    if (!text) return fail(std::move(text.error()));
    auto tree = parse_xml(*text, "modDesc.xml");
    if (!tree) return fail(std::move(tree.error()));
    return StoreItemsResult{};
}

void link_own_pallets(std::vector<Item>&, const std::vector<ClaimedPallet>&, const StoreItemsResult&) {}

void link_store_items(const ScanContext&, std::vector<Item>&, const StoreItemsResult&) {}

}  // namespace vrn
