#include "core/content/scansteps.hpp"

#include "core/base/files.hpp"

namespace vrn {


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
