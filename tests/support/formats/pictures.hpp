#pragma once
// Test pictures: PNGs, JPEGs and DDS containers built in memory.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/picture/image.hpp"

namespace vrn::test {

using Rgba = std::array<std::uint8_t, 4>;

// A picture of one colour.
Rgba8Image solid_image(std::uint32_t width, std::uint32_t height, Rgba colour);
// Gradients with deterministic noise, like a real texture (for benchmarks and scaling tests).
Rgba8Image textured_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);

// PNG bytes of a picture (8-bit RGBA). Throws std::runtime_error when the encoder refuses.
std::string make_png(const Rgba8Image& image);
std::string make_png(std::uint32_t width, std::uint32_t height, Rgba colour);

// The bytes of a Base64 text; decoding stops at the first character outside the alphabet.
std::string base64_decode(std::string_view text);

// Baseline JPEG bytes of one colour (alpha ignored). Throws std::runtime_error on failure.
std::string make_jpeg(std::uint32_t width, std::uint32_t height, Rgba colour, int quality = 95);

// How make_jpeg_of compresses: turbojpeg's subsampling (TJSAMP_*), grey or colour, baseline or progressive.
struct JpegOptions {
    int quality = 90;
    int subsampling = 0;  // TJSAMP_444
    bool grey = false;
    bool progressive = false;
};
// JPEG bytes of a picture (alpha ignored). Throws std::runtime_error on failure.
std::string make_jpeg_of(const Rgba8Image& image, const JpegOptions& options);

// A PNG of any colour type and bit depth as PNG stores its samples (rows packed, 16-bit samples
// in the host's byte order, no filter bytes); `palette` for colour type 3. Throws
// std::runtime_error when the encoder refuses.
struct PngRawSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t colour_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    std::uint8_t bit_depth = 8;
    std::vector<Rgba> palette;
};
std::string make_png_raw(const PngRawSpec& spec, std::string_view samples);

// A 16-bit grey PNG written byte by byte as the game's tools write one: each sample big-endian,
// rows unfiltered, one zlib stream. `sample(x, y)` gives each pixel. Throws std::runtime_error
// when zlib fails.
std::string make_grey16_png(std::uint32_t width, std::uint32_t height,
                            const std::function<std::uint16_t(std::uint32_t, std::uint32_t)>& sample);

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// The header fields of a DDS file to write. The pixel format is either a FourCC, bit masks, or a
// DXGI format (which writes the "DX10" FourCC and the extension header).
struct DdsSpec {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t depth = 0;      // written with the depth flag when above 1
    std::uint32_t mip_count = 0;  // 0: no mipmap count
    std::optional<std::uint32_t> fourcc;
    std::uint32_t pf_flags = 0;  // with masks: 0x40 RGB, 0x1 alpha, 0x20000 luminance, 0x80000 bump
    std::uint32_t rgb_bits = 0;
    std::array<std::uint32_t, 4> masks{};  // R, G, B, A
    std::optional<std::uint32_t> dxgi;
    std::uint32_t dimension = 3;  // DX10 resource dimension (3: 2D texture, 4: 3D)
    std::uint32_t misc_flag = 0;  // DX10 (4: cube map)
    std::uint32_t array_size = 1;
    bool cube = false;  // plain header: the cube-map capability bits, all six faces
};

DdsSpec dds_fourcc(std::uint32_t width, std::uint32_t height, std::uint32_t code);
DdsSpec dds_dxgi(std::uint32_t width, std::uint32_t height, std::uint32_t dxgi);
DdsSpec dds_masks(std::uint32_t width, std::uint32_t height, std::uint32_t pf_flags, std::uint32_t bits,
                  std::array<std::uint32_t, 4> masks);

// "DDS ", the 124-byte header, the DX10 header when `spec.dxgi` is set, then `data` as it is.
std::string make_dds(const DdsSpec& spec, std::string_view data);

}  // namespace vrn::test
