#pragma once
// A generated map for the removal run's tests: a crop with its fill type, its foliage type in the
// crop layer and painted pixels in the fruit density map, a second crop after it, a placeable
// that stores the crop's fill type, a placeable with its own files, a heap type, and the lists
// that register them.
//
//   test::TempDir dir;
//   test::write_removal_map(dir.path());
//   auto located = test::locate_content_map(dir.path());

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/content/content_scan_maps.hpp"

namespace vrn::test {

// The fruit density map's place in the map and its layer: 5 type-index channels, 10 state channels.
inline constexpr std::string_view removal_density_map = "maps/data/density1.gdm";
inline constexpr std::uint8_t removal_type_bits = 5;

// The parts of the map, so a test can change one of them before writing.
ContentMap removal_map_parts();

// The fruit density map: HEMP (type 1) in the left half, LENTIL (type 2) in the bottom right
// quarter, each with a state in the channels above; empty ground elsewhere.
std::string removal_density_bytes();
// The type a pixel of that map holds.
std::uint32_t removal_density_pixel(std::uint32_t x, std::uint32_t y);

// Writes removal_map_parts() and the density map below `dir`.
void write_removal_map(const std::filesystem::path& dir);

}  // namespace vrn::test
