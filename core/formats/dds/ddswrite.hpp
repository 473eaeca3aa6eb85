#pragma once
// Writer of DDS files with the classic header (no DX10 extension) for block-compressed data.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

// A whole DDS file: "DDS ", the 124-byte header with the FourCC ("DXT1", "DXT3" or "DXT5"), then
// the levels' bytes, largest first. Each level must hold exactly the blocks of its size (half the
// one before, at least 1); a mip-map count above 1 marks the file as holding mipmaps.
Result<std::string> write_dds_classic(std::uint32_t width, std::uint32_t height, std::string_view fourcc,
                                      const std::vector<std::string>& levels);

// Bytes of one level of width x height in 4 x 4 blocks of `block_bytes` (8 for DXT1, 16 else).
std::uint64_t block_level_size(std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes);

}  // namespace vrn
