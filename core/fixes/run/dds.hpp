#pragma once
// A PNG or JPEG picture made into a DDS texture the game loads: each side at the nearest power of
// two (at least 4), DXT1 when every pixel is opaque and DXT5 otherwise, with every smaller level
// down to 1 by 1. Nothing is written; the caller writes the bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace vrn {

// The side a texture made from a picture side of `side` pixels gets: the nearer power of two (a
// tie takes the larger), at least 4.
std::uint32_t dds_side_for(std::uint32_t side);

// The DDS file's bytes; fails with "it cannot be read as a picture ({})" for data that is not a
// readable PNG or JPEG.
Result<std::string> picture_to_dds(std::string_view bytes);

}  // namespace vrn
