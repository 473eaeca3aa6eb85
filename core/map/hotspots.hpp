#pragma once
// The hotspot types the game knows for a map's and a placeable's hotspots.

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "core/base/unicode.hpp"

namespace vrn {

inline constexpr std::string_view game_hotspot_types[] = {
    "PIG",
    "COW",
    "BEE",
    "SHOP",
    "FARM",
    "FUEL",
    "SHEEP",
    "HORSE",
    "TRAIN",
    "LOADING",
    "CHICKEN",
    "FISHPOND",
    "WILDLIFE",
    "UNLOADING",
    "ELECTRICITY",
    "SHOP_ANIMAL",
    "FISHBREEDING",
    "UNLOADING_TRAIN",
    "PRODUCTION_POINT",
    "EXCLAMATION_MARK",
    "UNLOADING_PALLET",
};

// Whether the game knows the type, in any letter case.
inline bool is_game_hotspot_type(std::string_view type) {
    const std::string upper = to_upper_unicode(type);
    return std::find(std::begin(game_hotspot_types), std::end(game_hotspot_types), upper) !=
           std::end(game_hotspot_types);
}

}  // namespace vrn
