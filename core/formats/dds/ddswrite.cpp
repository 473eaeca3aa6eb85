/*
 * Builds a DDS file in memory from block-compressed levels that are already encoded; no pixels are
 * compressed here. The writer first checks the FourCC, the sides and every level's byte count, so
 * a failure returns before any output exists. It then emits a 128-byte preamble, the magic plus a
 * 124-byte header, followed by the levels.
 */
#include "core/formats/dds/ddswrite.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view not_written = "DDS writer: {} is not a block format it writes";
    std::string_view no_pixels = "DDS writer: a picture needs at least one pixel";
    std::string_view no_data = "DDS writer: no picture data";
    std::string_view level_size = "DDS writer: level {} holds {} bytes, not the {} of {} x {}";
} ddswrite_texts;

constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000, kMipMapCount = 0x20000,
                        kLinearSize = 0x80000;
constexpr std::uint32_t kFourCcFlag = 0x4;
constexpr std::uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;

// Shifting out the low byte first gives little-endian fields whatever the host's byte order.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Sides round up to whole 4 x 4 blocks: 5 x 3 at 8 bytes a block is 2 * 1 * 8 = 16. Widening
// before the + 3 keeps sides near the 32-bit limit from wrapping.
std::uint64_t block_level_size(std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes) {
    const std::uint64_t bw = (std::uint64_t{width} + 3) / 4;
    const std::uint64_t bh = (std::uint64_t{height} + 3) / 4;
    return bw * bh * block_bytes;
}

Result<std::string> write_dds_classic(std::uint32_t width, std::uint32_t height, std::string_view fourcc,
                                      const std::vector<std::string>& levels) {
    std::uint32_t block_bytes = 0;
    if (fourcc == "DXT1") {
        block_bytes = 8;
    } else if (fourcc == "DXT3" || fourcc == "DXT5") {
        block_bytes = 16;
    } else {
        return fail_msg(fmt::format(ddswrite_texts.not_written, fourcc));
    }
    if (width == 0 || height == 0) return fail_msg(std::string(ddswrite_texts.no_pixels));
    if (levels.empty()) return fail_msg(std::string(ddswrite_texts.no_data));
    std::uint32_t w = width, h = height;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::uint64_t want = block_level_size(w, h, block_bytes);
        if (levels[i].size() != want) {
            return fail_msg(fmt::format(ddswrite_texts.level_size, i, levels[i].size(), want, w, h));
        }
        // Sides stop at 1, so 8 x 2 goes to 4 x 1, then 2 x 1, and each small level still needs
        // one full block.
        w = std::max<std::uint32_t>(w / 2, 1);
        h = std::max<std::uint32_t>(h / 2, 1);
    }
    const auto count = static_cast<std::uint32_t>(levels.size());
    std::string out;
    out.append("DDS ");
    put32(out, 124);
    put32(out, kCaps | kHeight | kWidth | kPixelFormat | kLinearSize | (count > 1 ? kMipMapCount : 0));
    put32(out, height);
    put32(out, width);
    put32(out, static_cast<std::uint32_t>(levels[0].size()));
    put32(out, 0);      // depth
    put32(out, count);  // mip-map count
    for (int i = 0; i < 11; ++i) put32(out, 0);
    put32(out, 32);  // pixel format size
    put32(out, kFourCcFlag);
    // Exactly four bytes, since only the three codes accepted above get here; another length would
    // shift every later field.
    out.append(fourcc);
    for (int i = 0; i < 5; ++i) put32(out, 0);  // bit count and masks
    put32(out, kCapsTexture | (count > 1 ? kCapsComplex | kCapsMipMap : 0));
    for (int i = 0; i < 4; ++i) put32(out, 0);  // caps2..4, reserved
    for (const std::string& level : levels) out.append(level);
    return out;
}

}  // namespace vrn
