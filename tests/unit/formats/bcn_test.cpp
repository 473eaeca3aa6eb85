#include "core/formats/dds/bcn.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/formats/dds/bcn_tables.hpp"

namespace vrn {
namespace {

using Rgba = std::array<int, 4>;
using Pixels = std::array<Rgba, 16>;

// Assembles a block field by field, lowest bit first, as the formats store them.
struct BlockWriter {
    std::array<std::uint8_t, 16> bytes{};
    unsigned pos = 0;

    BlockWriter& put(std::uint64_t value, unsigned bits) {
        for (unsigned k = 0; k < bits; ++k, ++pos)
            if ((value >> k) & 1) bytes[pos / 8] |= static_cast<std::uint8_t>(1u << (pos % 8));
        return *this;
    }
    // Writes `bits` bits of `value` highest bit first.
    BlockWriter& put_reversed(std::uint64_t value, unsigned bits) {
        for (unsigned k = bits; k-- > 0;) put((value >> k) & 1, 1);
        return *this;
    }
    // Index fields: each pixel gets `bits` bits, anchor pixels one fewer.
    BlockWriter& indices(const std::array<int, 16>& idx, unsigned bits, std::vector<int> anchors) {
        for (int i = 0; i < 16; ++i) {
            bool anchor = false;
            for (int a : anchors) anchor = anchor || a == i;
            put(static_cast<std::uint64_t>(idx[i]), anchor ? bits - 1 : bits);
        }
        return *this;
    }
};

Pixels to_pixels(const std::array<std::uint8_t, 64>& out) {
    Pixels p{};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) p[i][c] = out[4 * i + c];
    return p;
}

template <class Fn>
Pixels decode(Fn fn, const BlockWriter& w) {
    if (w.pos != 0) {
        EXPECT_TRUE(w.pos == 64 || w.pos == 128) << "test block has " << w.pos << " bits";
    }
    std::array<std::uint8_t, 64> out{};
    out.fill(0xCD);  // any byte the decoder leaves alone shows up
    fn(w.bytes.data(), out.data());
    return to_pixels(out);
}

constexpr std::array<int, 16> kRamp = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::array<int, 16> each_pixel(int (*f)(int)) {
    std::array<int, 16> a{};
    for (int i = 0; i < 16; ++i) a[i] = f(i);
    return a;
}

// ---------------------------------------------------------------- BC1 to BC3

struct Bc1Case {
    const char* name;
    std::uint16_t c0, c1;
    std::array<Rgba, 4> palette;
};

TEST(Bc1, PaletteByEndpointOrder) {
    const Bc1Case cases[] = {
        // Red over blue: four colours, thirds truncated.
        {"opaque", 0xF800, 0x001F, {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
        // Blue below red: three colours, half-way truncated, then transparent black.
        {"punch_through", 0x001F, 0xF800, {{{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}}},
        // Equal endpoints take the three-colour path too. r=16 g=32 b=16 widen by replication.
        {"equal", 0x8410, 0x8410, {{{132, 130, 132, 255}, {132, 130, 132, 255}, {132, 130, 132, 255}, {0, 0, 0, 0}}}},
        // (16,32,8) -> (132,130,66); (1,1,1) -> (8,4,8); c2 = (2*c0+c1)/3, c3 = (c0+2*c1)/3.
        {"replication", 0x8408, 0x0821, {{{132, 130, 66, 255}, {8, 4, 8, 255}, {90, 88, 46, 255}, {49, 46, 27, 255}}}},
    };
    for (const Bc1Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockWriter w;
        w.put(c.c0, 16).put(c.c1, 16);
        for (int i = 0; i < 16; ++i) w.put(static_cast<unsigned>(i % 4), 2);
        const Pixels p = decode(decode_bc1_block, w);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], c.palette[i % 4]) << "pixel " << i;
    }
}

TEST(Bc2, ExplicitAlphaAndAlwaysFourColours) {
    BlockWriter w;
    for (int i = 0; i < 16; ++i) w.put(static_cast<unsigned>(i), 4);  // alpha nibble = pixel number
    // color0 < color1 would be punch-through in BC1; here index 3 is still (c0+2*c1)/3.
    w.put(0x001F, 16).put(0xF800, 16);
    for (int i = 0; i < 16; ++i) w.put(3, 2);
    const Pixels p = decode(decode_bc2_block, w);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], (Rgba{170, 0, 85, i * 17})) << "pixel " << i;
}

struct AlphaCase {
    const char* name;
    int a0, a1;
    std::array<int, 8> values;
};

// Unsigned alpha/channel palettes: eight values when a0 > a1, six plus 0 and 255 otherwise.
constexpr AlphaCase kAlphaCases[] = {
    {"eight_values", 255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
    {"six_values", 10, 110, {10, 110, 30, 50, 70, 90, 0, 255}},
};

BlockWriter alpha_block(int a0, int a1, int skew = 0) {
    BlockWriter w;
    w.put(static_cast<unsigned>(a0), 8).put(static_cast<unsigned>(a1), 8);
    for (int i = 0; i < 16; ++i) w.put(static_cast<unsigned>((i + skew) % 8), 3);
    return w;
}

TEST(Bc3, InterpolatedAlphaOverFourColourBlock) {
    for (const AlphaCase& c : kAlphaCases) {
        SCOPED_TRACE(c.name);
        BlockWriter w = alpha_block(c.a0, c.a1);
        w.put(0x001F, 16).put(0xF800, 16);  // color0 < color1: still four colours
        for (int i = 0; i < 16; ++i) w.put(static_cast<unsigned>(i % 4), 2);
        const Pixels p = decode(decode_bc3_block, w);
        const Rgba colors[4] = {{0, 0, 255, 0}, {255, 0, 0, 0}, {85, 0, 170, 0}, {170, 0, 85, 0}};
        for (int i = 0; i < 16; ++i) {
            Rgba want = colors[i % 4];
            want[3] = c.values[i % 8];
            EXPECT_EQ(p[i], want) << "pixel " << i;
        }
    }
}

// ---------------------------------------------------------------- BC4, BC5

struct ChannelCase {
    const char* name;
    bool is_signed;
    int r0, r1;  // raw bytes (signed ones as two's complement)
    std::array<int, 8> values;
};

const ChannelCase kChannelCases[] = {
    {"unsigned_eight", false, 255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
    {"unsigned_six", false, 10, 110, {10, 110, 30, 50, 70, 90, 0, 255}},
    // 127 and -127 are 1 and -1; v maps to round((v + 127) * 255 / 254), e.g. index 2 is
    // 5*127/7 = 90.71 -> 218.57 -> 219.
    {"signed_eight", true, 127, 0x81, {255, 0, 219, 182, 146, 109, 73, 36}},
    // -128 (0x80) compares as raw bytes (six-value mode) but counts as -1: index 2 is
    // (4*-127 + 50)/5 = -91.6 -> 35.6 -> 36; then -1 and 1.
    {"signed_six_minus_128", true, 0x80, 50, {0, 178, 36, 71, 107, 142, 0, 255}},
};

TEST(Bc4, ChannelPalettesAndReplication) {
    for (const ChannelCase& c : kChannelCases) {
        SCOPED_TRACE(c.name);
        const Pixels p = decode([&](const std::uint8_t* b, std::uint8_t* o) { decode_bc4_block(b, o, c.is_signed); },
                                alpha_block(c.r0, c.r1));
        for (int i = 0; i < 16; ++i) {
            const int v = c.values[i % 8];
            EXPECT_EQ(p[i], (Rgba{v, v, v, 255})) << "pixel " << i;
        }
    }
}

TEST(Bc5, RedThenGreenBlueZero) {
    for (const ChannelCase& c : kChannelCases) {
        SCOPED_TRACE(c.name);
        // Green block: same endpoints, indices shifted by 3 so a swapped channel shows.
        BlockWriter red = alpha_block(c.r0, c.r1), green = alpha_block(c.r0, c.r1, 3);
        BlockWriter w;
        for (int k = 0; k < 8; ++k) w.bytes[k] = red.bytes[k];
        for (int k = 0; k < 8; ++k) w.bytes[8 + k] = green.bytes[k];
        const Pixels p =
            decode([&](const std::uint8_t* b, std::uint8_t* o) { decode_bc5_block(b, o, c.is_signed); }, w);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(p[i], (Rgba{c.values[i % 8], c.values[(i + 3) % 8], 0, 255})) << "pixel " << i;
    }
}

// ---------------------------------------------------------------- BC7

TEST(Bc7, Mode6SingleSubsetRgbaWithPbits) {
    BlockWriter w;
    w.put(1u << 6, 7);
    w.put(0x7F, 7).put(0x00, 7);  // R
    w.put(0x40, 7).put(0x20, 7);  // G
    w.put(0x01, 7).put(0x7E, 7);  // B
    w.put(0x7F, 7).put(0x00, 7);  // A
    w.put(1, 1).put(0, 1);        // p-bits: E0 = (FF,81,03,FF), E1 = (00,40,FC,00)
    w.indices(kRamp, 4, {0});
    // ((64 - w) * e0 + w * e1 + 32) >> 6 with the 4-bit weights.
    const Pixels want = {{{255, 129, 3, 255},
                          {239, 125, 19, 239},
                          {219, 120, 38, 219},
                          {203, 116, 54, 203},
                          {187, 112, 69, 187},
                          {171, 108, 85, 171},
                          {151, 103, 104, 151},
                          {135, 99, 120, 135},
                          {120, 94, 135, 120},
                          {104, 90, 151, 104},
                          {84, 85, 170, 84},
                          {68, 81, 186, 68},
                          {52, 77, 201, 52},
                          {36, 73, 217, 36},
                          {16, 68, 236, 16},
                          {0, 64, 252, 0}}};
    EXPECT_EQ(decode(decode_bc7_block, w), want);
}

TEST(Bc7, Mode5RotationSwapsAlphaWithAChannel) {
    // Colour indices i % 4, alpha indices i / 4; endpoints R 7F/00, G 40/40, B 10/70 widen to
    // FF/00, 81/81, 20/E1; alpha 10/F0.
    const Pixels base = {{{255, 129, 32, 16},
                          {171, 129, 95, 16},
                          {84, 129, 162, 16},
                          {0, 129, 225, 16},
                          {255, 129, 32, 90},
                          {171, 129, 95, 90},
                          {84, 129, 162, 90},
                          {0, 129, 225, 90},
                          {255, 129, 32, 167},
                          {171, 129, 95, 167},
                          {84, 129, 162, 167},
                          {0, 129, 225, 167},
                          {255, 129, 32, 240},
                          {171, 129, 95, 240},
                          {84, 129, 162, 240},
                          {0, 129, 225, 240}}};
    for (int rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation);
        BlockWriter w;
        w.put(1u << 5, 6).put(static_cast<unsigned>(rotation), 2);
        w.put(0x7F, 7).put(0x00, 7).put(0x40, 7).put(0x40, 7).put(0x10, 7).put(0x70, 7);
        w.put(0x10, 8).put(0xF0, 8);
        w.indices(each_pixel([](int i) { return i % 4; }), 2, {0});
        w.indices(each_pixel([](int i) { return i / 4; }), 2, {0});
        Pixels want = base;
        if (rotation != 0)
            for (Rgba& px : want) std::swap(px[3], px[rotation - 1]);
        EXPECT_EQ(decode(decode_bc7_block, w), want);
    }
}

TEST(Bc7, Mode4IndexSelectionPicksWhichSetDrivesColour) {
    // R 31/0 -> 255/0, G 16/16 -> 132, B 0/31 -> 0/255, A 0/63 -> 0/255.
    // Two-bit set: i % 4; three-bit set: i % 8.
    const Pixels colour_2bit = {{{255, 132, 0, 0},
                                 {171, 132, 84, 36},
                                 {84, 132, 171, 72},
                                 {0, 132, 255, 108},
                                 {255, 132, 0, 147},
                                 {171, 132, 84, 183},
                                 {84, 132, 171, 219},
                                 {0, 132, 255, 255},
                                 {255, 132, 0, 0},
                                 {171, 132, 84, 36},
                                 {84, 132, 171, 72},
                                 {0, 132, 255, 108},
                                 {255, 132, 0, 147},
                                 {171, 132, 84, 183},
                                 {84, 132, 171, 219},
                                 {0, 132, 255, 255}}};
    const Pixels colour_3bit = {{{255, 132, 0, 0},
                                 {219, 132, 36, 84},
                                 {183, 132, 72, 171},
                                 {147, 132, 108, 255},
                                 {108, 132, 147, 0},
                                 {72, 132, 183, 84},
                                 {36, 132, 219, 171},
                                 {0, 132, 255, 255},
                                 {255, 132, 0, 0},
                                 {219, 132, 36, 84},
                                 {183, 132, 72, 171},
                                 {147, 132, 108, 255},
                                 {108, 132, 147, 0},
                                 {72, 132, 183, 84},
                                 {36, 132, 219, 171},
                                 {0, 132, 255, 255}}};
    for (int selection = 0; selection < 2; ++selection) {
        SCOPED_TRACE(selection);
        BlockWriter w;
        w.put(1u << 4, 5).put(0, 2).put(static_cast<unsigned>(selection), 1);
        w.put(31, 5).put(0, 5).put(16, 5).put(16, 5).put(0, 5).put(31, 5);
        w.put(0, 6).put(63, 6);
        w.indices(each_pixel([](int i) { return i % 4; }), 2, {0});
        w.indices(each_pixel([](int i) { return i % 8; }), 3, {0});
        EXPECT_EQ(decode(decode_bc7_block, w), selection ? colour_3bit : colour_2bit);
    }
}

TEST(Bc7, Mode1TwoSubsetsWithSharedPbits) {
    BlockWriter w;
    w.put(0b10, 2).put(13, 6);  // shape 13: bottom two rows are subset 1, anchored at pixel 15
    // Endpoints in order subset0 e0, e1, subset1 e0, e1, per channel.
    w.put(63, 6).put(0, 6).put(10, 6).put(40, 6);   // R
    w.put(0, 6).put(63, 6).put(20, 6).put(50, 6);   // G
    w.put(32, 6).put(32, 6).put(30, 6).put(60, 6);  // B
    w.put(1, 1).put(0, 1);  // shared p-bits: subset 0 -> (FF,02,83)/(02,FF,83), subset 1 -> (28,50,78)/(A1,C9,F1)
    w.indices({0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 3}, 3, {0, 15});
    const Pixels want = {{{255, 2, 131, 255},
                          {219, 38, 131, 255},
                          {184, 73, 131, 255},
                          {148, 109, 131, 255},
                          {109, 148, 131, 255},
                          {73, 184, 131, 255},
                          {38, 219, 131, 255},
                          {2, 255, 131, 255},
                          {40, 80, 120, 255},
                          {57, 97, 137, 255},
                          {74, 114, 154, 255},
                          {91, 131, 171, 255},
                          {110, 150, 190, 255},
                          {127, 167, 207, 255},
                          {144, 184, 224, 255},
                          {91, 131, 171, 255}}};
    EXPECT_EQ(decode(decode_bc7_block, w), want);
}

TEST(Bc7, Mode2ThreeSubsetsWithAnchorsOutOfOrder) {
    // Shape 2 anchors subset 1 at pixel 15 and subset 2 at pixel 8; each subset fades its own
    // channel from 255 to 0.
    BlockWriter w;
    w.put(0b100, 3).put(2, 6);
    w.put(31, 5).put(0, 5).put(0, 5).put(0, 5).put(0, 5).put(0, 5);  // R
    w.put(0, 5).put(0, 5).put(31, 5).put(0, 5).put(0, 5).put(0, 5);  // G
    w.put(0, 5).put(0, 5).put(0, 5).put(0, 5).put(31, 5).put(0, 5);  // B
    std::array<int, 16> idx = each_pixel([](int i) { return i % 4; });
    idx[15] = 1;
    w.indices(idx, 2, {0, 8, 15});
    const int shape[16] = {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1};
    const int fade[4] = {255, 171, 84, 0};
    Pixels want{};
    for (int i = 0; i < 16; ++i) {
        want[i] = {0, 0, 0, 255};
        want[i][shape[i]] = fade[idx[i]];
    }
    EXPECT_EQ(decode(decode_bc7_block, w), want);
}

TEST(Bc7, NoModeBitIsTransparentBlack) {
    BlockWriter w;
    w.bytes.fill(0xFF);
    w.bytes[0] = 0;
    Pixels want{};
    want.fill(Rgba{0, 0, 0, 0});
    EXPECT_EQ(decode(decode_bc7_block, w), want);
}

TEST(Bc7Tables, ShapesAndAnchorsAgree) {
    namespace t = bcn_tables;
    for (int p = 0; p < 64; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(t::kPartition2Masks[p] & 1, 0);
        EXPECT_TRUE((t::kPartition2Masks[p] >> t::kAnchor2[p]) & 1);
        EXPECT_EQ(t::kPartition3Rows[p][0], 0);
        EXPECT_EQ(t::kPartition3Rows[p][t::kAnchor3Second[p]], 1);
        EXPECT_EQ(t::kPartition3Rows[p][t::kAnchor3Third[p]], 2);
        for (int q = 0; q < p; ++q) {
            EXPECT_NE(t::kPartition2Masks[p], t::kPartition2Masks[q]) << "same as " << q;
            EXPECT_NE(t::kPartition3[p], t::kPartition3[q]) << "same as " << q;
        }
    }
}

// ---------------------------------------------------------------- BC6H

Pixels decode_bc6(const BlockWriter& w, bool is_signed) {
    return decode([&](const std::uint8_t* b, std::uint8_t* o) { decode_bc6h_block(b, o, is_signed); }, w);
}

// The one-region mode with plain 10-bit endpoints (mode bits 00011).
BlockWriter bc6_plain10(std::array<int, 3> e0, std::array<int, 3> e1) {
    BlockWriter w;
    w.put(0b00011, 5);
    for (int v : e0) w.put(static_cast<unsigned>(v) & 0x3FF, 10);
    for (int v : e1) w.put(static_cast<unsigned>(v) & 0x3FF, 10);
    w.indices(kRamp, 4, {0});
    return w;
}

// Expected values: unsigned endpoints unquantize as v * 64 + 32 (0 and 1023 as 0 and 0xFFFF),
// interpolate with the 4-bit weights, scale by 31/64 into half-float bits, then clamp to 0..1
// and round. G = 462 -> 29600 -> half 0x3801 (0.5005) -> 128; B = 400 -> half 0x307F
// (0.1405) -> 36. R runs from 0 to 65504, clamping to 255 from index 8 on.
TEST(Bc6h, OneRegionUnsignedAndClampAboveOne) {
    const Pixels want = {{{0, 128, 36, 255},
                          {0, 128, 22, 255},
                          {0, 128, 11, 255},
                          {1, 128, 7, 255},
                          {2, 128, 4, 255},
                          {9, 128, 2, 255},
                          {51, 128, 1, 255},
                          {195, 128, 1, 255},
                          {255, 128, 0, 255},
                          {255, 128, 0, 255},
                          {255, 128, 0, 255},
                          {255, 128, 0, 255},
                          {255, 128, 0, 255},
                          {255, 128, 0, 255},
                          {255, 128, 0, 255},
                          {255, 128, 0, 255}}};
    EXPECT_EQ(decode_bc6(bc6_plain10({0, 462, 400}, {1023, 462, 0}), false), want);
}

// Signed endpoints are sign-extended from 10 bits: 0x200 is -512 (-0x7FFF), 511 is 0x7FFF,
// 200 -> 12832 -> half 0x308F (0.1425) -> 36; negatives clamp to 0.
TEST(Bc6h, OneRegionSignedClampsNegatives) {
    const Pixels want = {{{0, 36, 0, 255},
                          {0, 36, 0, 255},
                          {0, 36, 0, 255},
                          {0, 36, 1, 255},
                          {0, 36, 2, 255},
                          {0, 36, 9, 255},
                          {0, 36, 49, 255},
                          {0, 36, 189, 255},
                          {0, 36, 255, 255},
                          {0, 36, 255, 255},
                          {13, 36, 255, 255},
                          {195, 36, 255, 255},
                          {255, 36, 255, 255},
                          {255, 36, 255, 255},
                          {255, 36, 255, 255},
                          {255, 36, 255, 255}}};
    EXPECT_EQ(decode_bc6(bc6_plain10({-512, 200, -1}, {511, 200, 511}), true), want);
}

// Mode bits 00: two regions, 10-bit base W and 5-bit signed deltas X, Y, Z that wrap at
// 10 bits. W = (462, 0, 1023); deltas X (0, -1, +1), Y (-16, -14, -15), Z (+15, -16, -2) give
// X = (462, 1023, 0), Y = (446, 1010, 1008), Z = (477, 1008, 1021). Shape 0 puts the two right
// columns in region 1, anchored at pixel 15.
TEST(Bc6h, TransformedTwoRegionMode) {
    const int rx = 0, gx = 0x1F, bx = 0x01, ry = 0x10, gy = 0x12, by = 0x11, rz = 0x0F, gz = 0x10, bz = 0x1E;
    auto bit = [](int v, int b) { return static_cast<unsigned>((v >> b) & 1); };
    BlockWriter w;
    w.put(0b00, 2).put(bit(gy, 4), 1).put(bit(by, 4), 1).put(bit(bz, 4), 1);
    w.put(462, 10).put(0, 10).put(1023, 10);
    w.put(rx, 5).put(bit(gz, 4), 1).put(gy & 15, 4);
    w.put(gx, 5).put(bit(bz, 0), 1).put(gz & 15, 4);
    w.put(bx, 5).put(bit(bz, 1), 1).put(by & 15, 4);
    w.put(ry, 5).put(bit(bz, 2), 1).put(rz, 5).put(bit(bz, 3), 1);
    w.put(0, 5);  // shape
    w.indices({0, 7, 0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 3}, 3, {0, 15});
    // Unquantized: 462 -> 128, 446 -> 97, 477 -> 186; 0 -> 0; 1008 and up clamp to 255.
    const Pixels want = {{{128, 0, 255, 255},
                          {128, 255, 0, 255},
                          {97, 255, 255, 255},
                          {186, 255, 255, 255},
                          {128, 0, 255, 255},
                          {128, 3, 255, 255},
                          {122, 255, 255, 255},
                          {135, 255, 255, 255},
                          {128, 255, 3, 255},
                          {128, 255, 0, 255},
                          {186, 255, 255, 255},
                          {97, 255, 255, 255},
                          {128, 0, 255, 255},
                          {128, 3, 255, 255},
                          {122, 255, 255, 255},
                          {122, 255, 255, 255}}};
    EXPECT_EQ(decode_bc6(w, false), want);
}

// Mode bits 01111: 16-bit base whose bits 10..15 are stored highest first. R = 0x7400 ->
// half 0x3830 (0.5234) -> 133; read in the other order it would be 0xB800 and clamp to 255.
TEST(Bc6h, SixteenBitModeStoresHighBitsReversed) {
    BlockWriter w;
    w.put(0b01111, 5);
    w.put(0x7400 & 0x3FF, 10).put(0, 10).put(0x3FF, 10);
    w.put(0, 4).put_reversed(0x7400 >> 10, 6);
    w.put(0, 4).put_reversed(0, 6);
    w.put(0, 4).put_reversed(0x3F, 6);
    w.indices({}, 4, {0});
    Pixels want{};
    want.fill(Rgba{133, 0, 255, 255});
    EXPECT_EQ(decode_bc6(w, false), want);
}

TEST(Bc6h, ReservedModesAreBlack) {
    for (unsigned mode : {0b10011u, 0b10111u, 0b11011u, 0b11111u}) {
        SCOPED_TRACE(mode);
        BlockWriter w;
        w.bytes.fill(0xA5);
        w.bytes[0] = static_cast<std::uint8_t>((0xA5 & ~31u) | mode);
        Pixels want{};
        want.fill(Rgba{0, 0, 0, 255});
        EXPECT_EQ(decode_bc6(w, false), want);
        EXPECT_EQ(decode_bc6(w, true), want);
    }
}

// Arbitrary bytes reach every mode, shape and reserved code; under the sanitizers this catches
// out-of-range shifts and table reads. BC1 alpha can only be opaque or transparent.
TEST(BcAll, ArbitraryBlocksDecode) {
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    std::array<std::uint8_t, 16> block{};
    std::array<std::uint8_t, 64> out{};
    for (int n = 0; n < 4096; ++n) {
        for (auto& b : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        decode_bc1_block(block.data(), out.data());
        for (int i = 0; i < 16; ++i) ASSERT_TRUE(out[4 * i + 3] == 0 || out[4 * i + 3] == 255);
        decode_bc2_block(block.data(), out.data());
        decode_bc3_block(block.data(), out.data());
        for (bool is_signed : {false, true}) {
            decode_bc4_block(block.data(), out.data(), is_signed);
            decode_bc5_block(block.data(), out.data(), is_signed);
            decode_bc6h_block(block.data(), out.data(), is_signed);
        }
        decode_bc7_block(block.data(), out.data());
    }
}

}  // namespace
}  // namespace vrn
