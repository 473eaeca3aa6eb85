#pragma once
// Fixed tables of the BC6H and BC7 block formats: partition shapes, anchor pixels, interpolation
// weights and the BC6H mode descriptors. Kept in a header so the tests can check the tables'
// own invariants (anchors lie in their subset, and so on).

#include <array>
#include <cstdint>

namespace vrn::bcn_tables {

// Interpolation weights (out of 64) for 2-, 3- and 4-bit indices.
inline constexpr std::array<std::uint8_t, 4> kWeights2 = {0, 21, 43, 64};
inline constexpr std::array<std::uint8_t, 8> kWeights3 = {0, 9, 18, 27, 37, 46, 55, 64};
inline constexpr std::array<std::uint8_t, 16> kWeights4 = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Two-subset shapes: bit i set means pixel i (row-major) belongs to subset 1. BC6H uses the
// first 32.
inline constexpr std::array<std::uint16_t, 64> kPartition2Masks = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,  //
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,  //
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,  //
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,  //
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,  //
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,  //
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,  //
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three-subset shapes, the subset of each pixel in row-major order.
inline constexpr std::uint8_t kPartition3Rows[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

// Both shape tables packed as two bits per pixel (pixel i at bits 2i..2i+1) for the decoders.
inline constexpr std::array<std::uint32_t, 64> kPartition2 = [] {
    std::array<std::uint32_t, 64> out{};
    for (int p = 0; p < 64; ++p)
        for (int i = 0; i < 16; ++i) out[p] |= static_cast<std::uint32_t>((kPartition2Masks[p] >> i) & 1u) << (2 * i);
    return out;
}();
inline constexpr std::array<std::uint32_t, 64> kPartition3 = [] {
    std::array<std::uint32_t, 64> out{};
    for (int p = 0; p < 64; ++p)
        for (int i = 0; i < 16; ++i) out[p] |= static_cast<std::uint32_t>(kPartition3Rows[p][i]) << (2 * i);
    return out;
}();

// Anchor pixel of subset 1 in the two-subset shapes (subset 0 is always anchored at pixel 0).
inline constexpr std::array<std::uint8_t, 64> kAnchor2 = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,  //
    15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,   //
    15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,   //
    6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15,
};
// Anchor pixels of subsets 1 and 2 in the three-subset shapes.
inline constexpr std::array<std::uint8_t, 64> kAnchor3Second = {
    3, 3,  15, 15, 8, 3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,   //
    3, 3,  8,  15, 3, 3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,  //
    8, 15, 3,  5,  6, 10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,  //
    3, 15, 5,  5,  5, 8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};
inline constexpr std::array<std::uint8_t, 64> kAnchor3Third = {
    15, 8, 8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  //
    15, 8, 15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  //
    15, 3, 15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,  //
    15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// BC7 mode layout.
struct Bc7Mode {
    std::uint8_t subsets;
    std::uint8_t partition_bits;
    std::uint8_t rotation_bits;
    std::uint8_t index_selection_bits;
    std::uint8_t color_bits;
    std::uint8_t alpha_bits;
    std::uint8_t endpoint_pbits;  // one p-bit per endpoint
    std::uint8_t shared_pbits;    // one p-bit per subset, shared by its two endpoints
    std::uint8_t index_bits;
    std::uint8_t index2_bits;  // second index set (modes 4 and 5)
};
inline constexpr std::array<Bc7Mode, 8> kBc7Modes = {{
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
}};

// BC6H endpoint components: endpoint (W, X, Y, Z) times channel (R, G, B), then the shape number.
enum Bc6Field : std::uint8_t { RW, GW, BW, RX, GX, BX, RY, GY, BY, RZ, GZ, BZ, PD };

// One run of header bits: `count` bits read in order land at bits `shift` and up of `field`.
struct Bc6Run {
    std::uint8_t field;
    std::uint8_t shift;
    std::uint8_t count;  // 0 ends the list
};

struct Bc6Mode {
    bool transformed;  // X, Y and Z are deltas from W
    bool two_regions;
    std::uint8_t endpoint_bits;   // precision of W (and of all endpoints once resolved)
    std::uint8_t delta_bits[3];   // stored precision of X, Y, Z per channel
    std::array<Bc6Run, 26> runs;  // header after the mode bits
};

// Modes in their usual order 1 to 14 (index 0 to 13). The high bits of W in the 12- and
// 16-bit modes are stored highest bit first, hence the single-bit runs there.
inline constexpr std::array<Bc6Mode, 14> kBc6Modes = {{
    {true, true, 10, {5, 5, 5}, {{{GY, 4, 1}, {BY, 4, 1}, {BZ, 4, 1}, {RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 5},
                                  {GZ, 4, 1}, {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1},  {GZ, 0, 4},  {BX, 0, 5},  {BZ, 1, 1},
                                  {BY, 0, 4}, {RY, 0, 5}, {BZ, 2, 1}, {RZ, 0, 5},  {BZ, 3, 1},  {PD, 0, 5}}}},
    {true, true, 7, {6, 6, 6}, {{{GY, 5, 1}, {GZ, 4, 1}, {GZ, 5, 1}, {RW, 0, 7}, {BZ, 0, 1}, {BZ, 1, 1},
                                 {BY, 4, 1}, {GW, 0, 7}, {BY, 5, 1}, {BZ, 2, 1}, {GY, 4, 1}, {BW, 0, 7},
                                 {BZ, 3, 1}, {BZ, 5, 1}, {BZ, 4, 1}, {RX, 0, 6}, {GY, 0, 4}, {GX, 0, 6},
                                 {GZ, 0, 4}, {BX, 0, 6}, {BY, 0, 4}, {RY, 0, 6}, {RZ, 0, 6}, {PD, 0, 5}}}},
    {true,
     true,
     11,
     {5, 4, 4},
     {{{RW, 0, 10},
       {GW, 0, 10},
       {BW, 0, 10},
       {RX, 0, 5},
       {RW, 10, 1},
       {GY, 0, 4},
       {GX, 0, 4},
       {GW, 10, 1},
       {BZ, 0, 1},
       {GZ, 0, 4},
       {BX, 0, 4},
       {BW, 10, 1},
       {BZ, 1, 1},
       {BY, 0, 4},
       {RY, 0, 5},
       {BZ, 2, 1},
       {RZ, 0, 5},
       {BZ, 3, 1},
       {PD, 0, 5}}}},
    {true, true, 11, {4, 5, 4}, {{{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 4}, {RW, 10, 1}, {GZ, 4, 1},
                                  {GY, 0, 4},  {GX, 0, 5},  {GW, 10, 1}, {GZ, 0, 4}, {BX, 0, 4},  {BW, 10, 1},
                                  {BZ, 1, 1},  {BY, 0, 4},  {RY, 0, 4},  {BZ, 0, 1}, {BZ, 2, 1},  {RZ, 0, 4},
                                  {GY, 4, 1},  {BZ, 3, 1},  {PD, 0, 5}}}},
    {true, true, 11, {4, 4, 5}, {{{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 4}, {RW, 10, 1}, {BY, 4, 1},
                                  {GY, 0, 4},  {GX, 0, 4},  {GW, 10, 1}, {BZ, 0, 1}, {GZ, 0, 4},  {BX, 0, 5},
                                  {BW, 10, 1}, {BY, 0, 4},  {RY, 0, 4},  {BZ, 1, 1}, {BZ, 2, 1},  {RZ, 0, 4},
                                  {BZ, 4, 1},  {BZ, 3, 1},  {PD, 0, 5}}}},
    {true, true, 9, {5, 5, 5}, {{{RW, 0, 9}, {BY, 4, 1}, {GW, 0, 9}, {GY, 4, 1}, {BW, 0, 9}, {BZ, 4, 1}, {RX, 0, 5},
                                 {GZ, 4, 1}, {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1},
                                 {BY, 0, 4}, {RY, 0, 5}, {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}, {PD, 0, 5}}}},
    {true, true, 8, {6, 5, 5}, {{{RW, 0, 8}, {GZ, 4, 1}, {BY, 4, 1}, {GW, 0, 8}, {BZ, 2, 1}, {GY, 4, 1}, {BW, 0, 8},
                                 {BZ, 3, 1}, {BZ, 4, 1}, {RX, 0, 6}, {GY, 0, 4}, {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4},
                                 {BX, 0, 5}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 6}, {RZ, 0, 6}, {PD, 0, 5}}}},
    {true, true, 8, {5, 6, 5}, {{{RW, 0, 8}, {BZ, 0, 1}, {BY, 4, 1}, {GW, 0, 8}, {GY, 5, 1}, {GY, 4, 1},
                                 {BW, 0, 8}, {GZ, 5, 1}, {BZ, 4, 1}, {RX, 0, 5}, {GZ, 4, 1}, {GY, 0, 4},
                                 {GX, 0, 6}, {GZ, 0, 4}, {BX, 0, 5}, {BZ, 1, 1}, {BY, 0, 4}, {RY, 0, 5},
                                 {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}, {PD, 0, 5}}}},
    {true, true, 8, {5, 5, 6}, {{{RW, 0, 8}, {BZ, 1, 1}, {BY, 4, 1}, {GW, 0, 8}, {BY, 5, 1}, {GY, 4, 1},
                                 {BW, 0, 8}, {BZ, 5, 1}, {BZ, 4, 1}, {RX, 0, 5}, {GZ, 4, 1}, {GY, 0, 4},
                                 {GX, 0, 5}, {BZ, 0, 1}, {GZ, 0, 4}, {BX, 0, 6}, {BY, 0, 4}, {RY, 0, 5},
                                 {BZ, 2, 1}, {RZ, 0, 5}, {BZ, 3, 1}, {PD, 0, 5}}}},
    {false, true, 6, {6, 6, 6}, {{{RW, 0, 6}, {GZ, 4, 1}, {BZ, 0, 1}, {BZ, 1, 1}, {BY, 4, 1}, {GW, 0, 6},
                                  {GY, 5, 1}, {BY, 5, 1}, {BZ, 2, 1}, {GY, 4, 1}, {BW, 0, 6}, {GZ, 5, 1},
                                  {BZ, 3, 1}, {BZ, 5, 1}, {BZ, 4, 1}, {RX, 0, 6}, {GY, 0, 4}, {GX, 0, 6},
                                  {GZ, 0, 4}, {BX, 0, 6}, {BY, 0, 4}, {RY, 0, 6}, {RZ, 0, 6}, {PD, 0, 5}}}},
    {false, false, 10, {10, 10, 10}, {{{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 10}, {GX, 0, 10}, {BX, 0, 10}}}},
    {true,
     false,
     11,
     {9, 9, 9},
     {{{RW, 0, 10},
       {GW, 0, 10},
       {BW, 0, 10},
       {RX, 0, 9},
       {RW, 10, 1},
       {GX, 0, 9},
       {GW, 10, 1},
       {BX, 0, 9},
       {BW, 10, 1}}}},
    {true,
     false,
     12,
     {8, 8, 8},
     {{{RW, 0, 10},
       {GW, 0, 10},
       {BW, 0, 10},
       {RX, 0, 8},
       {RW, 11, 1},
       {RW, 10, 1},
       {GX, 0, 8},
       {GW, 11, 1},
       {GW, 10, 1},
       {BX, 0, 8},
       {BW, 11, 1},
       {BW, 10, 1}}}},
    {true, false, 16, {4, 4, 4}, {{{RW, 0, 10}, {GW, 0, 10}, {BW, 0, 10}, {RX, 0, 4},  {RW, 15, 1}, {RW, 14, 1},
                                   {RW, 13, 1}, {RW, 12, 1}, {RW, 11, 1}, {RW, 10, 1}, {GX, 0, 4},  {GW, 15, 1},
                                   {GW, 14, 1}, {GW, 13, 1}, {GW, 12, 1}, {GW, 11, 1}, {GW, 10, 1}, {BX, 0, 4},
                                   {BW, 15, 1}, {BW, 14, 1}, {BW, 13, 1}, {BW, 12, 1}, {BW, 11, 1}, {BW, 10, 1}}}},
}};

// Mode index (0 to 13) for the low five header bits; -1 for the reserved codes. Codes whose two
// low bits are 00 or 01 are the two-bit modes 0 and 1.
inline constexpr std::array<std::int8_t, 32> kBc6ModeOf5Bits = [] {
    std::array<std::int8_t, 32> out{};
    for (int v = 0; v < 32; ++v) {
        if ((v & 3) < 2) {
            out[v] = static_cast<std::int8_t>(v & 3);
        } else if ((v & 3) == 2) {
            out[v] = static_cast<std::int8_t>(2 + (v >> 2));  // 00010 .. 11110 -> 2 .. 9
        } else {
            out[v] = (v >> 2) < 4 ? static_cast<std::int8_t>(10 + (v >> 2)) : std::int8_t{-1};
        }
    }
    return out;
}();

}  // namespace vrn::bcn_tables
