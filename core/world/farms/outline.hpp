#pragma once
// The farm map's pictures: the overview picture under everything, the farmland outline laid over
// it, a coarse grid of the farmland id under each point (for naming the farmland under the mouse)
// and the map's fields with what the game says about them. Made once per map on request; the
// outline and grid sample the layer, so their cost follows their own size, not the layer's.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/checks/field/check.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/picture/picture.hpp"
#include "core/map/farmland.hpp"

namespace vrn {

struct MapFiles;

inline constexpr std::uint32_t kOutlineLongestSide = 2048;
inline constexpr std::uint32_t kGridLongestSide = 512;

struct FarmPictures {
    std::optional<std::string> outline;  // "data:image/png;base64,..."
    std::optional<std::string> grid;     // Base64 of grid_size[0] x grid_size[1] bytes, row by row
    std::array<std::uint32_t, 2> grid_size{0, 0};
};

// A light line on every border between two farmland values with a dark shadow one step right and
// down; everything else transparent. At most 2048 pixels a side.
Rgba8Image farmland_outline(const FarmlandPicture& layer);

struct FarmlandGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> cells;  // the layer value under each cell's middle; above 255 is 255
};
FarmlandGrid farmland_grid(const FarmlandPicture& layer);

// What the farm map draws from the farmland layer alone: the layer as one id byte a pixel (for the
// field check), the outline as a PNG data URL and the grid. Made once per layer picture.
struct FarmlandLayerPictures {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;  // above 255 is 255
    std::optional<std::string> outline;
    std::optional<std::string> grid;
    std::array<std::uint32_t, 2> grid_size{0, 0};
};

// Fails only when the outline cannot be encoded as PNG (the encoder's message).
Result<FarmlandLayerPictures> farmland_layer_pictures(const FarmlandPicture& layer);

struct FarmPicturesAndFields {
    FarmPictures pictures;
    FieldReport fields;
    std::vector<std::string> notes;  // a missing overview picture, at most one
};

// The map's overview picture (the middle half, at most kOutlineLongestSide a side) as PNG bytes;
// none when map.xml names no picture file that exists. A picture that cannot be read is refused
// with the note that says so.
Result<std::optional<PicturePng>> read_map_picture(const MapFiles& files);

// The fields over the layer's pictures (none without a layer), and the note of a missing
// overview picture (the picture itself travels apart, read_map_picture).
FarmPicturesAndFields make_farm_pictures(const MapFiles& files,
                                         const std::optional<std::filesystem::path>& overview_file,
                                         const FarmlandLayerPictures* layer,
                                         std::span<const std::uint32_t> farmland_ids);

void to_json(nlohmann::ordered_json& json, const FarmPictures& pictures);

}  // namespace vrn
