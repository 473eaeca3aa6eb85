#pragma once
// The terrain's size as the game derives it from the height map: the height map has 2^n+1
// pixels a side and the terrain 2^n cells, so the width with bit 0 cleared is the side in cells
// (4097 gives 4096, 4096 stays 4096); one cell covers unitsPerPixel metres. Every check that
// needs the terrain's size takes it from here.

#include <cstdint>

namespace vrn {

constexpr std::uint32_t terrain_side_cells(std::uint32_t height_map_width) {
    return height_map_width & ~std::uint32_t{1};
}

constexpr double terrain_side_metres(std::uint32_t height_map_width, double units_per_pixel) {
    return static_cast<double>(terrain_side_cells(height_map_width)) * units_per_pixel;
}

}  // namespace vrn
