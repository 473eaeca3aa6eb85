#pragma once
// The complete check map grown to the kinds and counts of files a real map holds: store pictures,
// translations, the map XML files, foliage, density maps and info layers, weight pictures and
// masks, fruits, placeables with XML, i3d, shapes and store picture (each placed by the map's
// placeable list), plates, textures in building folders and trees. The full counts make a map of
// about 684 files for the benchmarks; a test takes a few of each row.
//
//   const MapFiles files = write_check_map(dir / "MyMap", real_size_check_map(RealMapRows::few()));

#include <cstddef>

#include "support/checks/map_check_maps.hpp"

namespace vrn::test {

// How many of each kind of file beyond the complete check map's own.
struct RealMapRows {
    std::size_t store_pictures = 2;    // top-level dds
    std::size_t translations = 2;      // translations/translation_<lang>.xml
    std::size_t map_xml_files = 10;    // maps/<name>.xml beside map.xml
    std::size_t foliage = 16;          // maps/foliage/<crop>/<crop>.xml
    std::size_t density_maps = 5;      // maps/data/*.gdm
    std::size_t info_layers = 14;      // maps/data/infoLayer_*.grle
    std::size_t weight_pictures = 86;  // maps/data/*_weight.png
    std::size_t masks = 10;            // maps/data/masks/*.png
    std::size_t fruits = 6;            // maps/fruits/<name>/: i3d, shapes, XML, dds
    std::size_t placeables = 14;       // placeables/<kind>/: XML, i3d, shapes, store dds
    std::size_t texture_folders = 20;  // maps/textures/<building>/
    std::size_t textures = 377;        // dds spread over those folders
    std::size_t trees = 15;            // maps/textures/trees/<tree>/: i3d, shapes, XML

    // A real map's counts.
    static RealMapRows full() { return {}; }
    // A few of each row: every kind is there, the files stay few.
    static RealMapRows few() { return {1, 1, 2, 2, 1, 1, 3, 1, 1, 2, 2, 4, 1}; }
};

CheckMapSpec real_size_check_map(const RealMapRows& rows);

}  // namespace vrn::test
