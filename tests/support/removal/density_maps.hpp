#pragma once
// Map folders for the density-map steps of a removal: the map i3d around a given body, and the
// pieces of a tip-on-ground layer (its i3d entry and height-type lists).
//
//   DensityMapFolder map(foliage_i3d_body({{4, {{"wheat", "foliage/wheat.xml"}}}}));
//   map.dir.write("maps/data/density1.gdm", make_gdm(gdm_layout(1, 5, {4, 14}), pixel));

#include <string>
#include <string_view>
#include <vector>

#include "core/store/mapfiles.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

// modDesc.xml, maps/map.xml and maps/map.i3d (the body inside <i3D name="map">), located.
struct DensityMapFolder {
    TempDir dir;
    MapFiles files;

    explicit DensityMapFolder(std::string_view i3d_body, std::string_view map_xml = "<map/>");
};

// The File entry and the terrainDetailHeight layer of `type_bits` heap-type and `height_bits`
// height channels, its density map at maps/data/heights.gdm.
std::string heap_layer_i3d_body(int type_bits, int height_bits);

// A list file of densityMapHeightType entries for these fill types, one a line.
std::string height_type_list(const std::vector<std::string>& names);

}  // namespace vrn::test
