#include "core/formats/dds/bcn.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "core/formats/dds/bcn_tables.hpp"

// Integer conventions, chosen once and used everywhere:
// - 5- and 6-bit colour fields widen to 8 bits by bit replication: (v << 3) | (v >> 2) and
//   (v << 2) | (v >> 4), so 0 and the maximum map exactly to 0 and 255.
// - BC1 to BC3 colours and unsigned BC3/BC4/BC5 values interpolate with truncating division of
//   the weighted sum, e.g. (2 * c0 + c1) / 3 and (6 * a0 + a1) / 7 (libsquish gives the same).
// - Signed BC4/BC5 values interpolate exactly and round once when mapping -1..1 onto 0..255.
// - BC6H and BC7 follow their own fixed-point rules (weights out of 64, +32, >> 6).

namespace vrn {
namespace {

namespace t = bcn_tables;

std::uint64_t load_u64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

std::uint32_t load_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

// Stores R, G, B, A packed as bytes 0 to 3 of `v`.
void store_u32(std::uint8_t* px, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    std::memcpy(px, &v, sizeof v);
}

void store_rgba(std::uint8_t* px, unsigned r, unsigned g, unsigned b, unsigned a) {
    px[0] = static_cast<std::uint8_t>(r);
    px[1] = static_cast<std::uint8_t>(g);
    px[2] = static_cast<std::uint8_t>(b);
    px[3] = static_cast<std::uint8_t>(a);
}

// Reads a 128-bit block from its lowest bit up; every read shifts the rest down, so once no
// more than 64 bits are left they all sit in `lo`.
struct BitStream {
    std::uint64_t lo;
    std::uint64_t hi;

    unsigned read(unsigned n) {  // 1 <= n <= 63
        const auto v = static_cast<unsigned>(lo & ((std::uint64_t{1} << n) - 1));
        lo = (lo >> n) | (hi << (64 - n));
        hi >>= n;
        return v;
    }
};

// The 64 bits of a block starting at bit `at` (bits past the end read as 0).
std::uint64_t window(std::uint64_t lo, std::uint64_t hi, unsigned at) {
    if (at == 0) return lo;
    if (at >= 64) return hi >> (at - 64);
    return (lo >> at) | (hi << (64 - at));
}

unsigned field(std::uint64_t lo, std::uint64_t hi, unsigned at, unsigned bits) {
    return static_cast<unsigned>(window(lo, hi, at) & ((std::uint64_t{1} << bits) - 1));
}

// Shifts the bits from `at` upwards one place, leaving a 0 at `at`.
std::uint64_t insert_zero_bit(std::uint64_t v, unsigned at) {
    const std::uint64_t low = (std::uint64_t{1} << at) - 1;
    return (v & low) | ((v & ~low) << 1);
}

// ---------------------------------------------------------------- BC1 to BC5

unsigned widen5(unsigned v) { return (v << 3) | (v >> 2); }
unsigned widen6(unsigned v) { return (v << 2) | (v >> 4); }

// The colour half of BC1/BC2/BC3. `punch_through` enables BC1's three-colour mode with a
// transparent fourth entry when color0 <= color1; BC2 and BC3 always use four colours.
void decode_color(const std::uint8_t* block, std::uint8_t* out, bool punch_through) {
    const unsigned c0 = block[0] | (block[1] << 8);
    const unsigned c1 = block[2] | (block[3] << 8);
    const unsigned r0 = widen5(c0 >> 11), g0 = widen6((c0 >> 5) & 63), b0 = widen5(c0 & 31);
    const unsigned r1 = widen5(c1 >> 11), g1 = widen6((c1 >> 5) & 63), b1 = widen5(c1 & 31);

    std::uint8_t palette[4][4];
    store_rgba(palette[0], r0, g0, b0, 255);
    store_rgba(palette[1], r1, g1, b1, 255);
    if (c0 > c1 || !punch_through) {
        store_rgba(palette[2], (2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255);
        store_rgba(palette[3], (r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255);
    } else {
        store_rgba(palette[2], (r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
        store_rgba(palette[3], 0, 0, 0, 0);
    }

    const std::uint32_t indices = load_u32(block + 4);
    for (int i = 0; i < 16; ++i) std::memcpy(out + 4 * i, palette[(indices >> (2 * i)) & 3], 4);
}

// An 8-byte BC3 alpha / BC4 channel block, unsigned: writes byte `channel` of each pixel.
void decode_channel_unorm(const std::uint8_t* block, std::uint8_t* out, int channel) {
    const unsigned a0 = block[0], a1 = block[1];
    unsigned values[8] = {a0, a1};
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (unsigned i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    const std::uint64_t indices = load_u64(block) >> 16;
    for (int i = 0; i < 16; ++i) out[4 * i + channel] = static_cast<std::uint8_t>(values[(indices >> (3 * i)) & 7]);
}

// Signed variant: -127..127 stands for -1..1 (-128 is -1 too) and lands on 0..255 as
// round((v + 127) * 255 / 254). Interpolated values stay exact until that one rounding.
void decode_channel_snorm(const std::uint8_t* block, std::uint8_t* out, int channel) {
    const int raw0 = static_cast<std::int8_t>(block[0]);
    const int raw1 = static_cast<std::int8_t>(block[1]);
    const int a0 = std::max(raw0, -127), a1 = std::max(raw1, -127);
    // A value s / d maps to ((s + 127 d) * 255 + 127 d) / (254 d).
    auto map = [](int s, int d) { return static_cast<unsigned>(((s + 127 * d) * 255 + 127 * d) / (254 * d)); };
    unsigned values[8] = {map(a0, 1), map(a1, 1)};
    if (raw0 > raw1) {
        for (int i = 1; i < 7; ++i) values[i + 1] = map((7 - i) * a0 + i * a1, 7);
    } else {
        for (int i = 1; i < 5; ++i) values[i + 1] = map((5 - i) * a0 + i * a1, 5);
        values[6] = 0;
        values[7] = 255;
    }
    const std::uint64_t indices = load_u64(block) >> 16;
    for (int i = 0; i < 16; ++i) out[4 * i + channel] = static_cast<std::uint8_t>(values[(indices >> (3 * i)) & 7]);
}

void decode_channel(const std::uint8_t* block, std::uint8_t* out, int channel, bool is_signed) {
    if (is_signed)
        decode_channel_snorm(block, out, channel);
    else
        decode_channel_unorm(block, out, channel);
}

// ---------------------------------------------------------------- BC7

template <int Bits>
constexpr unsigned widen_to_8(unsigned v) {
    if constexpr (Bits >= 8)
        return v;
    else
        return (v << (8 - Bits)) | (v >> (2 * Bits - 8));
}

template <int Bits>
constexpr const std::uint8_t* weights_for() {
    if constexpr (Bits == 2)
        return t::kWeights2.data();
    else if constexpr (Bits == 3)
        return t::kWeights3.data();
    else
        return t::kWeights4.data();
}

template <int M>
void decode_bc7_mode(std::uint64_t lo, std::uint64_t hi, std::uint8_t* out) {
    constexpr t::Bc7Mode d = t::kBc7Modes[M];
    constexpr int kSubsets = d.subsets;
    constexpr int kEndpoints = 2 * kSubsets;
    constexpr int kPbit = (d.endpoint_pbits || d.shared_pbits) ? 1 : 0;
    constexpr int kColorBits = d.color_bits + kPbit;
    constexpr int kAlphaBits = d.alpha_bits ? d.alpha_bits + kPbit : 0;
    constexpr int kIb = d.index_bits;
    constexpr int kIb2 = d.index2_bits;

    // Every field sits at a fixed offset for a given mode, so reads fold to constant shifts.
    constexpr unsigned kPartAt = M + 1;
    constexpr unsigned kRotAt = kPartAt + d.partition_bits;
    constexpr unsigned kSelAt = kRotAt + d.rotation_bits;
    constexpr unsigned kColorAt = kSelAt + d.index_selection_bits;
    constexpr unsigned kAlphaAt = kColorAt + 3 * kEndpoints * d.color_bits;
    constexpr unsigned kPbitAt = kAlphaAt + kEndpoints * d.alpha_bits;
    constexpr unsigned kIndexAt = kPbitAt + kEndpoints * d.endpoint_pbits + kSubsets * d.shared_pbits;
    constexpr unsigned kIndex2At = kIndexAt + (kIb2 ? 16 * kIb - 1 : 0);
    static_assert(kIndex2At + (kIb2 ? 16 * kIb2 - 1 : 16 * kIb - kSubsets) == 128);

    const unsigned partition = d.partition_bits ? field(lo, hi, kPartAt, d.partition_bits) : 0;
    const unsigned rotation = d.rotation_bits ? field(lo, hi, kRotAt, d.rotation_bits) : 0;
    const unsigned selection = d.index_selection_bits ? field(lo, hi, kSelAt, 1) : 0;

    unsigned ep[kEndpoints][4];
    for (unsigned e = 0; e < kEndpoints; ++e) {
        unsigned p = 0;
        if constexpr (d.endpoint_pbits != 0) p = field(lo, hi, kPbitAt + e, 1);
        if constexpr (d.shared_pbits != 0) p = field(lo, hi, kPbitAt + e / 2, 1);
        for (unsigned c = 0; c < 3; ++c) {
            unsigned v = field(lo, hi, kColorAt + (c * kEndpoints + e) * d.color_bits, d.color_bits);
            if constexpr (kPbit != 0) v = (v << 1) | p;
            ep[e][c] = widen_to_8<kColorBits>(v);
        }
        if constexpr (kAlphaBits != 0) {
            unsigned v = field(lo, hi, kAlphaAt + e * d.alpha_bits, d.alpha_bits);
            if constexpr (kPbit != 0) v = (v << 1) | p;
            ep[e][3] = widen_to_8<kAlphaBits>(v);
        } else {
            ep[e][3] = 255;
        }
    }

    std::uint32_t shape = 0;
    unsigned anchors[2] = {0, 0};  // pixel order
    if constexpr (kSubsets == 2) {
        shape = t::kPartition2[partition];
        anchors[0] = t::kAnchor2[partition];
    } else if constexpr (kSubsets == 3) {
        shape = t::kPartition3[partition];
        anchors[0] = std::min(t::kAnchor3Second[partition], t::kAnchor3Third[partition]);
        anchors[1] = std::max(t::kAnchor3Second[partition], t::kAnchor3Third[partition]);
    }

    // Anchor pixels store their index without its top bit (always 0). Putting that zero bit back,
    // anchors in pixel order, leaves every index at a fixed position: pixel i at bits i * kIb.
    std::uint64_t primary = window(lo, hi, kIndexAt);
    primary = insert_zero_bit(primary, kIb - 1);
    for (int k = 0; k < kSubsets - 1; ++k) primary = insert_zero_bit(primary, kIb * anchors[k] + kIb - 1);
    std::uint64_t secondary = 0;
    if constexpr (kIb2 != 0) secondary = insert_zero_bit(window(lo, hi, kIndex2At), kIb2 - 1);

    // Endpoints packed as four 16-bit lanes (R, G, B, A): one multiply interpolates all four
    // channels, since 64 * 255 + 32 stays within a lane. Rotation swaps alpha with a colour
    // channel; doing it on the endpoints (with the alpha weight following the moved lane) gives the
    // same pixels as swapping after interpolation.
    std::uint64_t packed[kEndpoints];
    for (int e = 0; e < kEndpoints; ++e) {
        unsigned ch[4] = {ep[e][0], ep[e][1], ep[e][2], kAlphaBits ? ep[e][3] : 255u};
        if constexpr (d.rotation_bits != 0) {
            if (rotation != 0) std::swap(ch[3], ch[rotation - 1]);
        }
        packed[e] = ch[0] | (std::uint64_t{ch[1]} << 16) | (std::uint64_t{ch[2]} << 32) | (std::uint64_t{ch[3]} << 48);
    }
    const unsigned alpha_lane = (d.rotation_bits != 0 && rotation != 0) ? rotation - 1 : 3;
    const std::uint64_t alpha_mask = std::uint64_t{0xFFFF} << (16 * alpha_lane);

    constexpr const std::uint8_t* w1 = weights_for<kIb>();
    constexpr const std::uint8_t* w2 = weights_for < kIb2 ? kIb2 : 2 > ();
    constexpr std::uint64_t kHalf = 0x0020002000200020ULL;
    constexpr std::uint64_t kLow8 = 0x00FF00FF00FF00FFULL;
#pragma GCC unroll 16
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned idx = static_cast<unsigned>(primary >> (kIb * i)) & ((1u << kIb) - 1);
        const unsigned sub = (shape >> (2 * i)) & 3;
        const std::uint64_t e0 = packed[2 * sub];
        const std::uint64_t e1 = packed[2 * sub + 1];
        std::uint64_t v;
        if constexpr (kIb2 != 0) {
            const unsigned idx2 = static_cast<unsigned>(secondary >> (kIb2 * i)) & ((1u << kIb2) - 1);
            unsigned wc = w1[idx], wa = w2[idx2];
            if (selection) std::swap(wc, wa);
            v = (e0 & ~alpha_mask) * (64 - wc) + (e1 & ~alpha_mask) * wc + (e0 & alpha_mask) * (64 - wa) +
                (e1 & alpha_mask) * wa + kHalf;
        } else {
            const unsigned w = w1[idx];
            v = e0 * (64 - w) + e1 * w + kHalf;
        }
        v = (v >> 6) & kLow8;
        v |= v >> 8;
        store_u32(out + 4 * i, static_cast<std::uint32_t>((v & 0xFFFF) | ((v >> 16) & 0xFFFF0000u)));
    }
}

// ---------------------------------------------------------------- BC6H

constexpr int sign_extend(int v, int bits) {
    const int top = 1 << (bits - 1);
    return ((v & ((1 << bits) - 1)) ^ top) - top;
}

// Every header bit of every mode is assigned once, and the header plus the index bits fill the
// block exactly.
constexpr bool bc6_layouts_consistent() {
    for (int m = 0; m < 14; ++m) {
        const t::Bc6Mode& d = t::kBc6Modes[m];
        unsigned seen[13] = {};
        int total = m < 2 ? 2 : 5;
        for (const t::Bc6Run& r : d.runs) {
            if (r.count == 0) break;
            for (int b = r.shift; b < r.shift + r.count; ++b) {
                if (seen[r.field] & (1u << b)) return false;
                seen[r.field] |= 1u << b;
            }
            total += r.count;
        }
        total += d.two_regions ? 46 : 63;
        if (total != 128) return false;
        for (int c = 0; c < 3; ++c) {
            if (seen[c] != (1u << d.endpoint_bits) - 1) return false;
            for (int e = 1; e < 4; ++e) {
                const unsigned want = (e == 1 || d.two_regions) ? (1u << d.delta_bits[c]) - 1 : 0;
                if (seen[e * 3 + c] != want) return false;
            }
        }
        if (seen[t::PD] != (d.two_regions ? 31u : 0u)) return false;
        if (!d.transformed && (d.delta_bits[0] != d.endpoint_bits || d.delta_bits[1] != d.endpoint_bits ||
                               d.delta_bits[2] != d.endpoint_bits))
            return false;
    }
    return true;
}
static_assert(bc6_layouts_consistent());

int bc6_unquantize(int v, int bits, bool is_signed) {
    if (!is_signed) {
        if (bits >= 15 || v == 0) return v;
        if (v == (1 << bits) - 1) return 0xFFFF;
        return ((v << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) return v;
    const bool negative = v < 0;
    const int mag = negative ? -v : v;
    int q;
    if (mag == 0)
        q = 0;
    else if (mag >= (1 << (bits - 1)) - 1)
        q = 0x7FFF;
    else
        q = ((mag << 15) + 0x4000) >> (bits - 1);
    return negative ? -q : q;
}

// Scales an interpolated value to half-float bits, then to 0..255 clamping to 0..1.
std::uint8_t bc6_to_unorm8(int v, bool is_signed) {
    int half;
    if (!is_signed) {
        half = (v * 31) >> 6;
    } else {
        if (v <= 0) return 0;  // negative (and both zeros) clamp to 0
        half = (v * 31) >> 5;
    }
    if (half >= 0x3C00) return 255;  // 1.0 and above
    const int exponent = half >> 10, mantissa = half & 0x3FF;
    float f;
    if (exponent == 0)
        f = static_cast<float>(mantissa) * (1.0f / 16777216.0f);
    else
        f = std::bit_cast<float>(static_cast<std::uint32_t>(((exponent + 112) << 23) | (mantissa << 13)));
    return static_cast<std::uint8_t>(f * 255.0f + 0.5f);
}

void fill_rgba(std::uint8_t* out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    for (int i = 0; i < 16; ++i) store_rgba(out + 4 * i, r, g, b, a);
}

}  // namespace

void decode_bc1_block(const std::uint8_t* block, std::uint8_t* out) { decode_color(block, out, true); }

void decode_bc2_block(const std::uint8_t* block, std::uint8_t* out) {
    decode_color(block + 8, out, false);
    const std::uint64_t alpha = load_u64(block);
    for (int i = 0; i < 16; ++i) out[4 * i + 3] = static_cast<std::uint8_t>(((alpha >> (4 * i)) & 15) * 17);
}

void decode_bc3_block(const std::uint8_t* block, std::uint8_t* out) {
    decode_color(block + 8, out, false);
    decode_channel_unorm(block, out, 3);
}

void decode_bc4_block(const std::uint8_t* block, std::uint8_t* out, bool is_signed) {
    decode_channel(block, out, 0, is_signed);
    for (int i = 0; i < 16; ++i) {
        out[4 * i + 1] = out[4 * i + 2] = out[4 * i];
        out[4 * i + 3] = 255;
    }
}

void decode_bc5_block(const std::uint8_t* block, std::uint8_t* out, bool is_signed) {
    decode_channel(block, out, 0, is_signed);
    decode_channel(block + 8, out, 1, is_signed);
    for (int i = 0; i < 16; ++i) {
        out[4 * i + 2] = 0;
        out[4 * i + 3] = 255;
    }
}

void decode_bc6h_block(const std::uint8_t* block, std::uint8_t* out, bool is_signed) {
    const std::uint64_t lo = load_u64(block), hi = load_u64(block + 8);
    const int mode = t::kBc6ModeOf5Bits[lo & 31];
    if (mode < 0) {  // reserved mode: black
        fill_rgba(out, 0, 0, 0, 255);
        return;
    }
    const t::Bc6Mode& d = t::kBc6Modes[mode];
    BitStream s{lo, hi};
    s.read(mode < 2 ? 2 : 5);

    int f[13] = {};
    for (const t::Bc6Run& r : d.runs) {
        if (r.count == 0) break;
        f[r.field] |= static_cast<int>(s.read(r.count)) << r.shift;
    }

    const int endpoints = d.two_regions ? 4 : 2;
    const int bits = d.endpoint_bits;
    if (is_signed)
        for (int c = 0; c < 3; ++c) f[c] = sign_extend(f[c], bits);
    if (is_signed || d.transformed)
        for (int e = 1; e < endpoints; ++e)
            for (int c = 0; c < 3; ++c) f[e * 3 + c] = sign_extend(f[e * 3 + c], d.delta_bits[c]);
    if (d.transformed) {
        for (int e = 1; e < endpoints; ++e) {
            for (int c = 0; c < 3; ++c) {
                int v = (f[c] + f[e * 3 + c]) & ((1 << bits) - 1);
                if (is_signed) v = sign_extend(v, bits);
                f[e * 3 + c] = v;
            }
        }
    }
    for (int i = 0; i < endpoints * 3; ++i) f[i] = bc6_unquantize(f[i], bits, is_signed);

    const int index_bits = d.two_regions ? 3 : 4;
    const std::uint8_t* weights = d.two_regions ? t::kWeights3.data() : t::kWeights4.data();
    const std::uint32_t shape = d.two_regions ? t::kPartition2[f[t::PD]] : 0;
    const unsigned anchor = d.two_regions ? t::kAnchor2[f[t::PD]] : 0;
    const std::uint64_t indices = s.lo;
    unsigned pos = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned n = index_bits - (i == 0 || i == anchor ? 1 : 0);
        const int w = weights[(indices >> pos) & ((1u << n) - 1)];
        pos += n;
        const int* e0 = f + 6 * ((shape >> (2 * i)) & 3);
        const int* e1 = e0 + 3;
        std::uint8_t px[3];
        for (int c = 0; c < 3; ++c) px[c] = bc6_to_unorm8((e0[c] * (64 - w) + e1[c] * w + 32) >> 6, is_signed);
        store_rgba(out + 4 * i, px[0], px[1], px[2], 255);
    }
}

void decode_bc7_block(const std::uint8_t* block, std::uint8_t* out) {
    const std::uint64_t lo = load_u64(block), hi = load_u64(block + 8);
    switch (std::countr_zero(static_cast<unsigned>(lo & 0xFF) | 0x100u)) {
        case 0: return decode_bc7_mode<0>(lo, hi, out);
        case 1: return decode_bc7_mode<1>(lo, hi, out);
        case 2: return decode_bc7_mode<2>(lo, hi, out);
        case 3: return decode_bc7_mode<3>(lo, hi, out);
        case 4: return decode_bc7_mode<4>(lo, hi, out);
        case 5: return decode_bc7_mode<5>(lo, hi, out);
        case 6: return decode_bc7_mode<6>(lo, hi, out);
        case 7: return decode_bc7_mode<7>(lo, hi, out);
        default: std::memset(out, 0, 64); return;  // no mode bit set: invalid block
    }
}

}  // namespace vrn
