/*
 * Compresses RGBA8 pictures into BC7 blocks and wraps finished levels of 16-byte blocks in a DDS
 * file. For each block a line is fitted through the sixteen colours, its two ends are quantised,
 * and every pixel takes the nearest of the sixteen colours that a decoder will rebuild from those
 * ends. The level encoder cuts a picture into such blocks. The file writer does not encode: it
 * takes levels that are ready, checks their sizes and puts the headers before them.
 */
#include "core/fixes/steps/ddsencode.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/formats/dds/ddswrite.hpp"

namespace vrn {

namespace {

// Interpolation weights of BC7's 4-bit indices, in 64ths. They mirror each other, entry 15 - i
// being 64 minus entry i, and encode_bc7_block relies on that when it swaps the ends.
constexpr std::array<int, 16> kWeights4 = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

using Rgba = std::array<int, 4>;

// An endpoint as 7 bits a channel and one p-bit, the p-bit chosen for the smaller error.
struct Endpoint {
    std::array<int, 4> q{};  // 0..127
    int p = 0;
    Rgba value() const {
        Rgba v{};
        for (int c = 0; c < 4; ++c) v[c] = (q[c] << 1) | p;
        return v;
    }
};

// All four channels share the p-bit, so it sets the parity of the whole colour. For (100, 100,
// 100, 255), p 0 gives 100, 100, 100, 254 with error 1, and p 1 gives 101, 101, 101, 255 with
// error 3, so p 0 wins. The clamp is needed for 255 with p 0, where the division gives 128. A tie
// keeps p 0.
Endpoint quantise(const Rgba& colour) {
    Endpoint best;
    int best_error = std::numeric_limits<int>::max();
    for (int p = 0; p < 2; ++p) {
        Endpoint e;
        e.p = p;
        int error = 0;
        for (int c = 0; c < 4; ++c) {
            e.q[c] = std::clamp((colour[c] - p + 1) / 2, 0, 127);
            const int d = ((e.q[c] << 1) | p) - colour[c];
            error += d * d;
        }
        if (error < best_error) best_error = error, best = e;
    }
    return best;
}

// Adding 32 before the shift rounds to nearest. Entries 0 and 15 are exactly a and b; between 0
// and 255, entry 8 is (34 * 255 + 32) >> 6 = 135.
std::array<Rgba, 16> palette(const Rgba& a, const Rgba& b) {
    std::array<Rgba, 16> colours{};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) colours[i][c] = ((64 - kWeights4[i]) * a[c] + kWeights4[i] * b[c] + 32) >> 6;
    return colours;
}

// Alpha weighs as much as a colour channel. On a tie the lowest index wins, so a block whose two
// ends are equal gets index 0 throughout.
int nearest(const std::array<Rgba, 16>& colours, const std::uint8_t* pixel) {
    int best = 0, best_error = std::numeric_limits<int>::max();
    for (int i = 0; i < 16; ++i) {
        int error = 0;
        for (int c = 0; c < 4; ++c) error += (colours[i][c] - pixel[c]) * (colours[i][c] - pixel[c]);
        if (error < best_error) best_error = error, best = i;
    }
    return best;
}

// Ends of the block's colours along their principal axis (through their mean), so that colours
// that rise in one channel while falling in another are still spanned well.
std::pair<Rgba, Rgba> block_ends(const std::uint8_t* pixels) {
    std::array<double, 4> mean{};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) mean[c] += pixels[i * 4 + c] / 16.0;
    std::array<std::array<double, 4>, 4> cov{};
    for (int i = 0; i < 16; ++i)
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) cov[a][b] += (pixels[i * 4 + a] - mean[a]) * (pixels[i * 4 + b] - mean[b]);
    std::array<double, 4> axis{1, 1, 1, 1};
    // Power iteration: multiplying by the covariance again and again turns the axis towards the
    // direction of greatest spread.
    for (int round = 0; round < 8; ++round) {
        std::array<double, 4> next{};
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) next[a] += cov[a][b] * axis[b];
        const double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2] + next[3] * next[3]);
        // A block of one colour has no covariance, and the break avoids dividing by zero. Every
        // pixel then projects to 0 and both ends are the mean.
        if (length < 1e-9) break;
        for (int a = 0; a < 4; ++a) axis[a] = next[a] / length;
    }
    double low = 0, high = 0;
    for (int i = 0; i < 16; ++i) {
        double t = 0;
        for (int c = 0; c < 4; ++c) t += (pixels[i * 4 + c] - mean[c]) * axis[c];
        low = std::min(low, t), high = std::max(high, t);
    }
    Rgba from{}, to{};
    for (int c = 0; c < 4; ++c) {
        // A point on the axis can lie outside the range of a byte even when no pixel does, hence
        // the clamp.
        from[c] = std::clamp(static_cast<int>(std::lround(mean[c] + low * axis[c])), 0, 255);
        to[c] = std::clamp(static_cast<int>(std::lround(mean[c] + high * axis[c])), 0, 255);
    }
    return {from, to};
}

// Writes the lowest bit first and only ever sets bits, so the buffer must be zeroed beforehand.
struct BitWriter {
    std::uint8_t* out;
    int at = 0;
    void put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++at)
            if ((value >> i) & 1) out[at / 8] |= static_cast<std::uint8_t>(1u << (at % 8));
    }
};

}  // namespace

void encode_bc7_block(const std::uint8_t* pixels, std::uint8_t* block) {
    const auto [low, high] = block_ends(pixels);
    Endpoint e0 = quantise(low), e1 = quantise(high);
    // Built from the quantised ends, not the fitted ones, so that each index is chosen against the
    // colours a decoder will produce.
    const std::array<Rgba, 16> colours = palette(e0.value(), e1.value());
    std::array<int, 16> index{};
    for (int i = 0; i < 16; ++i) index[i] = nearest(colours, pixels + i * 4);
    if (index[0] >= 8) {  // the first index is written with 3 bits: its top bit must be 0
        std::swap(e0, e1);
        // Mirroring the indices undoes the swap: index 11 (weight 47) becomes 4 (weight 17), and
        // 17 parts of one end with 47 of the other is the same colour as before.
        for (int& i : index) i = 15 - i;
    }
    std::fill(block, block + 16, std::uint8_t{0});
    BitWriter bits{block};
    bits.put(1u << 6, 7);  // mode 6
    // Both ends of a channel stand side by side, then come the p-bits and the indices. The bits
    // add up to the full block: 7 + 56 + 2 + 3 + 60 = 128.
    for (int c = 0; c < 4; ++c) {
        bits.put(static_cast<std::uint32_t>(e0.q[c]), 7);
        bits.put(static_cast<std::uint32_t>(e1.q[c]), 7);
    }
    bits.put(static_cast<std::uint32_t>(e0.p), 1);
    bits.put(static_cast<std::uint32_t>(e1.p), 1);
    for (int i = 0; i < 16; ++i) bits.put(static_cast<std::uint32_t>(index[i]), i == 0 ? 3 : 4);
}

std::string encode_bc7_level(const Rgba8Image& picture) {
    // Rounds up, so a width of 5 takes two blocks, and in the second one every column reads pixel
    // column 4. A picture with no width or height gives an empty string, and the "- 1" below is
    // never reached.
    const std::uint32_t bw = (picture.width + 3) / 4, bh = (picture.height + 3) / 4;
    std::string out(static_cast<std::size_t>(bw) * bh * 16, '\0');
    std::array<std::uint8_t, 64> pixels{};
    for (std::uint32_t by = 0; by < bh; ++by)
        for (std::uint32_t bx = 0; bx < bw; ++bx) {
            for (std::uint32_t y = 0; y < 4; ++y)
                for (std::uint32_t x = 0; x < 4; ++x) {
                    const std::uint32_t sx = std::min(bx * 4 + x, picture.width - 1);
                    const std::uint32_t sy = std::min(by * 4 + y, picture.height - 1);
                    const std::uint8_t* src = &picture.pixels[(std::size_t{sy} * picture.width + sx) * 4];
                    std::copy(src, src + 4, &pixels[(y * 4 + x) * 4]);
                }
            encode_bc7_block(pixels.data(), reinterpret_cast<std::uint8_t*>(&out[(std::size_t{by} * bw + bx) * 16]));
        }
    return out;
}

namespace {

constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000, kMipMapCount = 0x20000,
                        kLinearSize = 0x80000, kFourCcFlag = 0x4;
constexpr std::uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr std::uint32_t kDimensionTexture2d = 3;

// Writes the low byte first whatever the machine's own order, as DDS requires: 124 becomes 7C 00
// 00 00.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

Result<std::string> write_dds_dx10(std::uint32_t width, std::uint32_t height, std::uint32_t dxgi_format,
                                   const std::vector<std::string>& levels) {
    if (width == 0 || height == 0 || levels.empty()) return fail_msg("DDS writer: no picture data");
    std::uint32_t lw = width, lh = height;
    // Readers find a level by adding up the computed sizes of those before it, so one wrong size
    // would shift all that follow. Each side halves separately and stops at 1: 8 x 2 is followed
    // by 4 x 1 and 2 x 1.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i].size() != block_level_size(lw, lh, 16))
            return fail_msg(fmt::format("DDS writer: level {} holds {} bytes, not the {} of {} x {}", i,
                                        levels[i].size(), block_level_size(lw, lh, 16), lw, lh));
        lw = std::max<std::uint32_t>(lw / 2, 1), lh = std::max<std::uint32_t>(lh / 2, 1);
    }
    const bool mips = levels.size() > 1;
    std::string out = "DDS ";
    // The header's size leaves out the four letters before it. With the 20 bytes of the DX10
    // extension, the first level starts at 4 + 124 + 20 = 148.
    put32(out, 124);
    put32(out, kCaps | kHeight | kWidth | kPixelFormat | kLinearSize | (mips ? kMipMapCount : 0));
    put32(out, height);
    put32(out, width);
    put32(out, static_cast<std::uint32_t>(levels.front().size()));
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(levels.size()));
    for (int i = 0; i < 11; ++i) put32(out, 0);
    put32(out, 32);
    put32(out, kFourCcFlag);
    out += "DX10";
    for (int i = 0; i < 5; ++i) put32(out, 0);
    put32(out, kCapsTexture | (mips ? kCapsComplex | kCapsMipMap : 0));
    for (int i = 0; i < 4; ++i) put32(out, 0);
    // The extension's five fields in order: format, dimension, misc flags, array size of 1, and
    // further flags.
    for (const std::uint32_t v : {dxgi_format, kDimensionTexture2d, 0u, 1u, 0u}) put32(out, v);
    for (const std::string& level : levels) out += level;
    return out;
}

}  // namespace vrn
