#pragma once
// Links between items the scan has already made, so that saving one item brings what it needs:
// fill types depend on their own pallets, and vehicles depend on and name the map's crops and
// fill types they handle, while those crops list the vehicles as companions.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/content/records.hpp"
#include "core/content/scancontext.hpp"
#include "core/content/scanstate.hpp"

namespace vrn {

inline constexpr std::string_view vehicle_crops_detail_template = "{}, for {}";
inline constexpr std::string_view crop_vehicle_detail_template = "{}, vehicle {}";

// The names the set does not hold, in order, repeats kept.
std::vector<std::string> names_not_in_set(const std::vector<std::string>& names,
                                          const std::unordered_set<std::string>& set);

// Whether the item has a category list edit of that document (a list edit whose last path step
// filters on an attribute) for one of the categories, ASCII case ignored.
bool has_category_edit(const Item& item, DocKind doc, const std::vector<std::string>& categories);

// Each fill item depends on the item made from the store item it claimed as its pallet.
void link_own_pallets(std::vector<Item>& items, const std::vector<ClaimedPallet>& claimed_pallets,
                      const StoreItemsResult& store_items);

// Each vehicle and the map's crops and fill types it handles, directly or through categories of
// the map's own (those the game's lists lack; none without a game folder), name each other.
void link_store_items(const ScanContext& ctx, std::vector<Item>& items, const StoreItemsResult& store_items);

}  // namespace vrn
