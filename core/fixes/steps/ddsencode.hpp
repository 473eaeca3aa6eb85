#pragma once
// What the texture fix writes that the DDS writer of the formats does not: BC7 blocks and the
// DDS header with the DX10 extension that BC7 needs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/picture/image.hpp"

namespace vrn {

// One 4x4 block of RGBA8 pixels (row-major, 64 bytes) as a 16-byte BC7 block in mode 6: one pair of
// RGBA endpoints of 7 bits and a p-bit each, 4-bit indices.
void encode_bc7_block(const std::uint8_t* pixels, std::uint8_t* block);

// Every 4x4 block of the picture in BC7, rows of blocks top to bottom; pixels beyond the edge repeat
// the last column or row.
std::string encode_bc7_level(const Rgba8Image& picture);

// A whole DDS file with the DX10 extension (a 2D texture, one layer) for a block format: the DXGI
// format number, 16 bytes a block, the levels largest first.
Result<std::string> write_dds_dx10(std::uint32_t width, std::uint32_t height, std::uint32_t dxgi_format,
                                   const std::vector<std::string>& levels);

inline constexpr std::uint32_t kDxgiBc7Unorm = 98;

}  // namespace vrn
