#pragma once
// Density map (GDM) files for tests and benchmarks: raw headers and range records written byte
// by byte (to reach every error of the reader), and whole maps built from a pixel function.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/formats/gdm/gdm.hpp"

namespace vrn::test {

// "!MDF" header: dim_log2, chunk_log2, max_bpp, num_channels, n, then the stored boundaries.
std::string gdm_bang_header(std::uint8_t dim_log2, std::uint8_t chunk_log2, std::uint8_t max_bpp,
                            std::uint8_t num_channels, std::uint8_t ranges, const std::vector<std::uint8_t>& stored);
// "\"MDF" header with its version, type-index byte and two reserved bytes.
std::string gdm_quote_header(std::uint32_t version, std::uint8_t dim_log2, std::uint8_t chunk_log2,
                             std::uint8_t max_bpp, std::uint8_t num_channels, std::uint8_t ranges,
                             std::uint8_t type_index_channels, const std::vector<std::uint8_t>& stored);

// One range record: b, p, the palette and the values packed in b bits (floor(b * P / 8) bytes,
// P being values.size()).
std::string gdm_record(std::uint8_t b, const std::vector<std::uint16_t>& palette,
                       const std::vector<std::uint32_t>& values);

// A header record for the codec: Bang form unless `quote`.
GdmHeader gdm_layout(std::uint8_t dim_log2, std::uint8_t chunk_log2, std::vector<std::uint8_t> boundaries,
                     std::uint8_t max_bpp = 8, bool quote = false, std::uint8_t type_index_channels = 0);

// A map whose pixel (x, y) is pixel(x, y), encoded with the header.
std::string make_gdm(const GdmHeader& header, const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& pixel);

// The pixels of a map decode_gdm_image reads, as a vector; empty when it refuses the map.
std::vector<std::uint32_t> gdm_pixels(std::string_view bytes);

// A foliage-like layer of side 2^(dim_log2 + chunk_log2): fields of `types` type indices with
// states below 2^state_bits, painted in blocks with noisy edges and empty ground in between.
std::string make_fruit_layer(std::uint8_t dim_log2, std::uint8_t chunk_log2, std::uint8_t type_bits,
                             std::uint8_t state_bits, std::uint32_t types, bool quote = false);

}  // namespace vrn::test
