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


// Vehicle and store items, one per store entry whose file is listed, appended; fails when
// "modDesc.xml" cannot be read or parsed.
Result<StoreItemsResult> scan_store_items(ScanContext& ctx, const StoreEntries& store_entries,
                                          const NameSet& map_fill_names, std::vector<Item>& items);

// Fill items depend on the items of the pallets they claimed.
void link_own_pallets(std::vector<Item>& items, const std::vector<ClaimedPallet>& claimed_pallets,
                      const StoreItemsResult& store_items);

// Vehicles and the crops and fill types they handle name each other.
void link_store_items(const ScanContext& ctx, std::vector<Item>& items, const StoreItemsResult& store_items);

}  // namespace vrn
