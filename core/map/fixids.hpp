#pragma once
// The fixes the map and layer checks offer, named by id: their rows live with the fixes, which
// come after the checks. A fix's row must exist for every id here.

#include <array>
#include <string_view>

namespace vrn {

inline constexpr std::string_view kFixMapEntry = "map_entry";
inline constexpr std::string_view kFixMapSize = "map_size";
inline constexpr std::string_view kFixFarmlands = "farmlands";
inline constexpr std::string_view kFixInfoLayers = "info_layers";
inline constexpr std::string_view kFixOwnFieldLayers = "own_field_layers";
inline constexpr std::string_view kFixLayerSizes = "layer_sizes";
inline constexpr std::string_view kFixWeightMapSizes = "weight_map_sizes";
inline constexpr std::string_view kFixFoliageNames = "foliage_names";

inline constexpr std::array kCheckFixIds{kFixMapEntry,       kFixMapSize,    kFixFarmlands,      kFixInfoLayers,
                                         kFixOwnFieldLayers, kFixLayerSizes, kFixWeightMapSizes, kFixFoliageNames};

}  // namespace vrn
