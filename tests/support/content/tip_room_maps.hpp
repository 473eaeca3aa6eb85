#pragma once
// Target maps with a tip-on-ground layer, and items that bring tip-on-ground types, for the tests
// of the room a sync makes in the map's density layers.
//
//   TipLayerSpec tips;
//   tips.own_types = numbered_names("OWN", 10);
//   write_content_map(dir.path(), room_target_map(tips));
//   Pack pack = saved_pack("p", "Tips", {tip_item("NEWTIP1")});

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/records.hpp"
#include "support/content/content_scan_maps.hpp"

namespace vrn::test {

// Where the tip-on-ground layer's density map and the map's own tip-on-ground list lie.
inline constexpr std::string_view kHeapGdm = "maps/data/densityMap_height.gdm";
inline constexpr std::string_view kHeapList = "maps/config/heightTypes.xml";

struct TipLayerSpec {
    int type_bits = 4;                                   // heightFirstChannel: the heap-type channels
    int height_bits = 4;                                 // heightNumChannels
    bool layer = true;                                   // false: the i3d has no terrainDetailHeight layer
    bool gdm = true;                                     // false: the density map is left out
    std::string gdm_ref = "data/densityMap_height.png";  // the i3d's reference, relative to maps/
    std::vector<std::string> own_types;  // the map's own list (kHeapList, numChannels = type_bits); empty: none
};

// A sync target map (5 type-index channels, 2 foliage types) with the tip-on-ground layer.
ContentMap room_target_map(const TipLayerSpec& tips);

// The tip-on-ground density map of `type_bits` heap-type and `height_bits` height channels.
std::string heap_gdm(int type_bits, int height_bits);

// "<prefix>1" ... "<prefix><count>".
std::vector<std::string> numbered_names(std::string_view prefix, int count);

// A fill type item (key "fill:<name>") with its tip-on-ground type.
Item tip_item(std::string_view name);

// The game's tip-on-ground list below data/maps of the game folder.
void write_game_tip_types(const std::filesystem::path& game_dir, const std::vector<std::string>& names);

}  // namespace vrn::test
