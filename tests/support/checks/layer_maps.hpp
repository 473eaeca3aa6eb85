#pragma once
// Maps for the layer checks: a map i3d with a terrain and its layers, a map XML naming the
// field-ground, weed and farmlands files, and layer files that are only the heads the checks
// read (a PNG's IHDR, a GDM, GRLE or DDS header), so a map of large layers stays small.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/store/mapfiles.hpp"

namespace vrn::test {

// The head of a PNG of that size and format (bit depth, colour type).
std::string png_head(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth = 8,
                     std::uint8_t colour_type = 0);
// A "!MDF" header of side 2^(dim+chunk) with one channel range.
std::string gdm_head(std::uint32_t side, std::uint32_t chunk, std::uint8_t channels);
// A GRLE header of that size (multiples of 256).
std::string grle_head(std::uint32_t width, std::uint32_t height);
std::string dds_head(std::uint32_t width, std::uint32_t height);

struct LayerMapSpec {
    std::vector<std::pair<std::string, std::string>> files;  // fileId, filename (relative to maps/)
    std::string terrain_attrs = "heightMapId=\"1\"";         // of the TerrainTransformGroup
    std::string terrain_body;                                // its layer elements
    std::string scene_body;                                  // scene nodes before the terrain
    std::string map_attrs;                                   // of the map XML's root
    std::string map_body;                                    // its children
    bool with_terrain = true;
};

// Writes "maps/map.i3d" and "maps/map.xml" below `dir`; the map's files with `dir` as its folder.
MapFiles write_layer_map(const std::filesystem::path& dir, const LayerMapSpec& spec);

// A map the game loads without a layer finding: a 4097 px 16-bit height map, a 4096 px ground,
// indoorMask, and the files named "1" to "3". Tests add what breaks a rule.
LayerMapSpec sound_layer_map(const std::filesystem::path& dir);

}  // namespace vrn::test

namespace vrn::test {

// A map of sound layers (the terrain with 32 weight maps, detail, foliage and info layers) whose
// i3d is padded with scene nodes to about `i3d_bytes`, as a large map's i3d is.
MapFiles write_large_layer_map(const std::filesystem::path& dir, std::size_t i3d_bytes);

}  // namespace vrn::test
