/*
 * Decodes one compressed 4x4 block of the BC1 to BC7 formats into 16 RGBA pixels of 8 bits a
 * channel, written in the order of the block's indices. BC1 to BC5 build a small palette from two
 * stored endpoints and look each pixel up in it. BC6H and BC7 first read a mode, then a header
 * whose layout comes from bcn_tables, and blend a pair of endpoints by a weight for each pixel.
 * The decoders keep no state and check no sizes: the caller provides 8 bytes for BC1 and BC4, 16
 * for the others, and room for 64 bytes of output.
 */
#include "core/bcn.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "core/bcn_tables.hpp"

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
  // Blocks are little-endian and may lie at an unaligned address, hence the copy and, on
  // big-endian machines, the swap.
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

  // The range matters: 0 or 64 would shift a 64-bit value by its full width, which is undefined.
  // The result is an `unsigned`, so no more than 32 bits of a read come through.
  unsigned read(unsigned n) {  // 1 <= n <= 63
    const auto v = static_cast<unsigned>(lo & ((std::uint64_t{1} << n) - 1));
    // `lo` takes over the lowest bits of `hi` before `hi` is shifted; the other way round they
    // would be lost.
    lo = (lo >> n) | (hi << (64 - n));
    hi >>= n;
    return v;
  }
};

// ---------------------------------------------------------------- BC1 to BC5

unsigned widen5(unsigned v) { return (v << 3) | (v >> 2); }
unsigned widen6(unsigned v) { return (v << 2) | (v >> 4); }

// The colour half of BC1/BC2/BC3. `punch_through` enables BC1's three-colour mode with a
// transparent fourth entry when color0 <= color1; BC2 and BC3 always use four colours.
void decode_color(const std::uint8_t* block, std::uint8_t* out, bool punch_through) {
  // Each endpoint is a little-endian 5:6:5 value with red in the top bits.
  const unsigned c0 = block[0] | (block[1] << 8);
  const unsigned c1 = block[2] | (block[3] << 8);
  const unsigned r0 = widen5(c0 >> 11), g0 = widen6((c0 >> 5) & 63), b0 = widen5(c0 & 31);
  const unsigned r1 = widen5(c1 >> 11), g1 = widen6((c1 >> 5) & 63), b1 = widen5(c1 & 31);

  std::uint8_t palette[4][4];
  store_rgba(palette[0], r0, g0, b0, 255);
  store_rgba(palette[1], r1, g1, b1, 255);
  // The raw 16-bit values are compared, not the widened colours, so the order in which the
  // endpoints are stored picks the mode. With red 255 and 0, the four-colour mode gives 170 and 85
  // in between, the three-colour mode 127.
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
  // The order of the endpoints picks the table: 255 and 0 give six values in between, the first
  // being 6 * 255 / 7 = 218; 0 and 255 give four, the first 51, followed by the fixed 0 and 255.
  if (a0 > a1) {
    for (unsigned i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (unsigned i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    values[6] = 0;
    values[7] = 255;
  }
  // Drops the two endpoint bytes, which leaves 48 bits: three for each pixel, the first pixel
  // lowest.
  const std::uint64_t indices = load_u64(block) >> 16;
  for (int i = 0; i < 16; ++i)
    out[4 * i + channel] = static_cast<std::uint8_t>(values[(indices >> (3 * i)) & 7]);
}

// Signed variant: -127..127 stands for -1..1 (-128 is -1 too) and lands on 0..255 as
// round((v + 127) * 255 / 254). Interpolated values stay exact until that one rounding.
void decode_channel_snorm(const std::uint8_t* block, std::uint8_t* out, int channel) {
  const int raw0 = static_cast<std::int8_t>(block[0]);
  const int raw1 = static_cast<std::int8_t>(block[1]);
  // The clamped values are used for blending only; the mode test below compares the raw ones. With
  // -127 and -128 the first is greater and the mode with six values in between applies, though
  // both clamp to -127.
  const int a0 = std::max(raw0, -127), a1 = std::max(raw1, -127);
  // A value s / d maps to ((s + 127 d) * 255 + 127 d) / (254 d).
  auto map = [](int s, int d) {
    // The numerator is never negative, since s is at least -127 d, so the truncating division
    // rounds to nearest with halves up. For 0 it is 32512 / 254 = 128, for -127 it is 0 and for
    // 127 it is 255.
    return static_cast<unsigned>(((s + 127 * d) * 255 + 127 * d) / (254 * d));
  };
  unsigned values[8] = {map(a0, 1), map(a1, 1)};
  if (raw0 > raw1) {
    for (int i = 1; i < 7; ++i) values[i + 1] = map((7 - i) * a0 + i * a1, 7);
  } else {
    for (int i = 1; i < 5; ++i) values[i + 1] = map((5 - i) * a0 + i * a1, 5);
    values[6] = 0;
    values[7] = 255;
  }
  const std::uint64_t indices = load_u64(block) >> 16;
  for (int i = 0; i < 16; ++i)
    out[4 * i + channel] = static_cast<std::uint8_t>(values[(indices >> (3 * i)) & 7]);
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
  // Repeats the top bits in the gap below: with 7 bits, 64 becomes 128 | 1 = 129. The second shift
  // is negative below 4 bits, so narrower fields cannot use this.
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

// Weight 0 gives e0 exactly and 64 gives e1; the added 32 rounds to nearest. From 0 to 255 with
// weight 21 the result is 5387 >> 6 = 84.
unsigned lerp64(unsigned e0, unsigned e1, unsigned w) { return ((64 - w) * e0 + w * e1 + 32) >> 6; }

template <int M>
void decode_bc7_mode(std::uint64_t lo, std::uint64_t hi, std::uint8_t* out) {
  // The mode's layout is a compile-time constant, so each instance has fixed field widths and
  // array sizes. The reads below must stay in this order, because each takes the next bits of the
  // block.
  constexpr t::Bc7Mode d = t::kBc7Modes[M];
  constexpr int kSubsets = d.subsets;
  constexpr int kEndpoints = 2 * kSubsets;
  constexpr int kPbit = (d.endpoint_pbits || d.shared_pbits) ? 1 : 0;
  constexpr int kColorBits = d.color_bits + kPbit;
  constexpr int kAlphaBits = d.alpha_bits ? d.alpha_bits + kPbit : 0;
  constexpr int kIb = d.index_bits;
  constexpr int kIb2 = d.index2_bits;

  BitStream s{lo, hi};
  // Skips the mode prefix, which is M zero bits and a one.
  s.read(M + 1);
  unsigned partition = 0, rotation = 0, selection = 0;
  if constexpr (d.partition_bits != 0) partition = s.read(d.partition_bits);
  if constexpr (d.rotation_bits != 0) rotation = s.read(d.rotation_bits);
  if constexpr (d.index_selection_bits != 0) selection = s.read(1);

  unsigned ep[kEndpoints][4];
  // Endpoints are stored channel by channel: the reds of all of them, then the greens, the blues
  // and last the alphas. The channel loop therefore has to be the outer one.
  for (int c = 0; c < 3; ++c)
    for (int e = 0; e < kEndpoints; ++e) ep[e][c] = s.read(d.color_bits);
  for (int e = 0; e < kEndpoints; ++e) ep[e][3] = kAlphaBits ? s.read(kAlphaBits - kPbit) : 255;

  // Each endpoint has an extra lowest bit of its own, shared by its channels: a 6-bit 45 with a 1
  // becomes the 7-bit 91.
  if constexpr (d.endpoint_pbits != 0) {
    for (int e = 0; e < kEndpoints; ++e) {
      const unsigned p = s.read(1);
      for (int c = 0; c < (kAlphaBits ? 4 : 3); ++c) ep[e][c] = (ep[e][c] << 1) | p;
    }
  }
  // Here one extra bit serves both endpoints of a subset, and colour only.
  if constexpr (d.shared_pbits != 0) {
    for (int sub = 0; sub < kSubsets; ++sub) {
      const unsigned p = s.read(1);
      for (int e = 2 * sub; e < 2 * sub + 2; ++e)
        for (int c = 0; c < 3; ++c) ep[e][c] = (ep[e][c] << 1) | p;
    }
  }
  for (int e = 0; e < kEndpoints; ++e) {
    // Widening has to follow the merge of the extra bits, as kColorBits and kAlphaBits already
    // count them.
    for (int c = 0; c < 3; ++c) ep[e][c] = widen_to_8<kColorBits>(ep[e][c]);
    if constexpr (kAlphaBits != 0) ep[e][3] = widen_to_8<kAlphaBits>(ep[e][3]);
  }

  // The index bits fill the rest of the block; the second set follows the first.
  std::uint64_t primary;
  std::uint64_t secondary = 0;
  if constexpr (kIb2 != 0) {
    // Only pixel 0 drops a bit in this set, so 2-bit indices take 31 bits. What is then left in
    // `lo` is the second set.
    primary = s.read(16 * kIb - 1);
    secondary = s.lo;
  } else {
    primary = s.lo;
  }

  std::uint32_t shape = 0;
  // Zero stands for no further anchor: pixel 0 is an anchor in any case, so the test in the loop
  // needs no special case for fewer subsets.
  unsigned anchor1 = 0, anchor2 = 0;
  if constexpr (kSubsets == 2) {
    shape = t::kPartition2[partition];
    anchor1 = t::kAnchor2[partition];
  } else if constexpr (kSubsets == 3) {
    shape = t::kPartition3[partition];
    anchor1 = t::kAnchor3Second[partition];
    anchor2 = t::kAnchor3Third[partition];
  }

  constexpr const std::uint8_t* w1 = weights_for<kIb>();
  // A mode without a second index set still needs a valid table here; the 2-bit one is named but
  // not read.
  constexpr const std::uint8_t* w2 = weights_for<kIb2 ? kIb2 : 2>();
  unsigned pos = 0, pos2 = 0;
  for (unsigned i = 0; i < 16; ++i) {
    // An anchor pixel stores its index with the top bit left out (it is always 0).
    const unsigned n = kIb - (i == 0 || i == anchor1 || i == anchor2 ? 1 : 0);
    const unsigned idx = static_cast<unsigned>(primary >> pos) & ((1u << n) - 1);
    // Positions are added up instead of computed as i * kIb, since every anchor passed shortens
    // the set by one bit.
    pos += n;
    // The shape holds two bits for each pixel, the number of its subset, and that picks the
    // endpoint pair.
    const unsigned sub = (shape >> (2 * i)) & 3;
    const unsigned* e0 = ep[2 * sub];
    const unsigned* e1 = ep[2 * sub + 1];
    unsigned wc = w1[idx];
    unsigned wa = wc;
    if constexpr (kIb2 != 0) {
      const unsigned n2 = kIb2 - (i == 0 ? 1 : 0);
      const unsigned idx2 = static_cast<unsigned>(secondary >> pos2) & ((1u << n2) - 1);
      pos2 += n2;
      wa = w2[idx2];
      // The selection bit exchanges the roles of the index sets: colour then follows the second
      // and alpha the first.
      if (selection) std::swap(wc, wa);
    }
    unsigned px[4] = {lerp64(e0[0], e1[0], wc), lerp64(e0[1], e1[1], wc), lerp64(e0[2], e1[2], wc),
                      kAlphaBits ? lerp64(e0[3], e1[3], wa) : 255u};
    if constexpr (d.rotation_bits != 0) {
      // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It applies to the blended
      // pixel, since the weights belong to the channels as stored.
      if (rotation != 0) std::swap(px[3], px[rotation - 1]);
    }
    store_rgba(out + 4 * i, px[0], px[1], px[2], px[3]);
  }
}

// ---------------------------------------------------------------- BC6H

constexpr int sign_extend(int v, int bits) {
  // Masks to the field's width, then flips the sign bit and subtracts its value: with 4 bits, 15
  // becomes 7 - 8 = -1 and 7 becomes 15 - 8 = 7.
  const int top = 1 << (bits - 1);
  return ((v & ((1 << bits) - 1)) ^ top) - top;
}

// Every header bit of every mode is assigned once, and the header plus the index bits fill the
// block exactly.
constexpr bool bc6_layouts_consistent() {
  for (int m = 0; m < 14; ++m) {
    const t::Bc6Mode& d = t::kBc6Modes[m];
    unsigned seen[13] = {};
    // Starts with the mode prefix, two bits for the first two modes and five for the rest, as
    // decode_bc6h_block skips them.
    int total = m < 2 ? 2 : 5;
    for (const t::Bc6Run& r : d.runs) {
      if (r.count == 0) break;
      for (int b = r.shift; b < r.shift + r.count; ++b) {
        if (seen[r.field] & (1u << b)) return false;
        seen[r.field] |= 1u << b;
      }
      total += r.count;
    }
    // Index bits less one for each anchor: 16 * 3 - 2 = 46 with two regions, 16 * 4 - 1 = 63 with
    // one.
    total += d.two_regions ? 46 : 63;
    if (total != 128) return false;
    for (int c = 0; c < 3; ++c) {
      if (seen[c] != (1u << d.endpoint_bits) - 1) return false;
      for (int e = 1; e < 4; ++e) {
        // Endpoints 2 and 3 exist only with two regions; in the other modes their fields must stay
        // empty.
        const unsigned want = (e == 1 || d.two_regions) ? (1u << d.delta_bits[c]) - 1 : 0;
        if (seen[e * 3 + c] != want) return false;
      }
    }
    if (seen[t::PD] != (d.two_regions ? 31u : 0u)) return false;
    // Without the delta transform the other endpoints are absolute values, so they need the full
    // width.
    if (!d.transformed && (d.delta_bits[0] != d.endpoint_bits || d.delta_bits[1] != d.endpoint_bits ||
                           d.delta_bits[2] != d.endpoint_bits))
      return false;
  }
  return true;
}
// A slip in the layout table stops the build here instead of giving wrong pixels.
static_assert(bc6_layouts_consistent());

// Stretches an endpoint of `bits` bits to the 16-bit range, or to a sign and 15 bits. Zero and the
// maximum map exactly to the ends; with 10 unsigned bits, 512 becomes 32800 and 1023 becomes
// 0xFFFF.
int bc6_unquantize(int v, int bits, bool is_signed) {
  if (!is_signed) {
    if (bits >= 15 || v == 0) return v;
    if (v == (1 << bits) - 1) return 0xFFFF;
    return ((v << 16) + 0x8000) >> bits;
  }
  if (bits >= 16) return v;
  const bool negative = v < 0;
  // Works on the magnitude so that both signs are treated alike: with 10 bits, -511 and -512 both
  // give -0x7FFF.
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
  // The factor 31/64, or 31/32 for signed input, takes the largest input to 0x7BFF, the greatest
  // finite half-float, so infinity and NaN do not arise.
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
  // Subnormal halves count in steps of 2^-24. For the others the exponent bias moves from 15 to
  // 127, hence 112, and the 10-bit mantissa to the top of 23 bits. 0x3800 is 0.5 and gives 128.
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
  // Colour has to come first: it writes alpha 255 to every pixel, which the loop below then
  // replaces with the stored 4-bit value, times 17 so that 15 becomes 255.
  decode_color(block + 8, out, false);
  const std::uint64_t alpha = load_u64(block);
  for (int i = 0; i < 16; ++i) out[4 * i + 3] = static_cast<std::uint8_t>(((alpha >> (4 * i)) & 15) * 17);
}

void decode_bc3_block(const std::uint8_t* block, std::uint8_t* out) {
  // Same order as for BC2, since decode_color would overwrite the alpha channel.
  decode_color(block + 8, out, false);
  decode_channel_unorm(block, out, 3);
}

void decode_bc4_block(const std::uint8_t* block, std::uint8_t* out, bool is_signed) {
  decode_channel(block, out, 0, is_signed);
  for (int i = 0; i < 16; ++i) {
    // The single channel is repeated, so the block shows as opaque grey.
    out[4 * i + 1] = out[4 * i + 2] = out[4 * i];
    out[4 * i + 3] = 255;
  }
}

void decode_bc5_block(const std::uint8_t* block, std::uint8_t* out, bool is_signed) {
  decode_channel(block, out, 0, is_signed);
  decode_channel(block + 8, out, 1, is_signed);
  for (int i = 0; i < 16; ++i) {
    // Blue is not worked out from the two stored channels; it stays 0.
    out[4 * i + 2] = 0;
    out[4 * i + 3] = 255;
  }
}

void decode_bc6h_block(const std::uint8_t* block, std::uint8_t* out, bool is_signed) {
  const std::uint64_t lo = load_u64(block), hi = load_u64(block + 8);
  // Five bits are looked up even for modes 0 and 1, whose prefix has two. Their other three bits
  // already belong to the header, so only two are skipped below.
  const int mode = t::kBc6ModeOf5Bits[lo & 31];
  if (mode < 0) {  // reserved mode: black
    fill_rgba(out, 0, 0, 0, 255);
    return;
  }
  const t::Bc6Mode& d = t::kBc6Modes[mode];
  BitStream s{lo, hi};
  s.read(mode < 2 ? 2 : 5);

  // Endpoint e has its channel c at e * 3 + c, and the partition number sits at t::PD.
  int f[13] = {};
  for (const t::Bc6Run& r : d.runs) {
    if (r.count == 0) break;
    // A field may be split over several runs, so each piece is shifted into place and merged.
    f[r.field] |= static_cast<int>(s.read(r.count)) << r.shift;
  }

  const int endpoints = d.two_regions ? 4 : 2;
  const int bits = d.endpoint_bits;
  if (is_signed)
    for (int c = 0; c < 3; ++c) f[c] = sign_extend(f[c], bits);
  // Deltas are signed even in an unsigned block, so a transformed mode extends them in either
  // case, before they are added to the base.
  if (is_signed || d.transformed)
    for (int e = 1; e < endpoints; ++e)
      for (int c = 0; c < 3; ++c) f[e * 3 + c] = sign_extend(f[e * 3 + c], d.delta_bits[c]);
  if (d.transformed) {
    for (int e = 1; e < endpoints; ++e) {
      for (int c = 0; c < 3; ++c) {
        // The sum wraps within the endpoint's width: with 10 bits, a base of 1020 and a delta of
        // 10 give 6.
        int v = (f[c] + f[e * 3 + c]) & ((1 << bits) - 1);
        if (is_signed) v = sign_extend(v, bits);
        f[e * 3 + c] = v;
      }
    }
  }
  // Blending works on the stretched values, so this has to follow the delta step, which needs the
  // stored width.
  for (int i = 0; i < endpoints * 3; ++i) f[i] = bc6_unquantize(f[i], bits, is_signed);

  const int index_bits = d.two_regions ? 3 : 4;
  const std::uint8_t* weights = d.two_regions ? t::kWeights3.data() : t::kWeights4.data();
  const std::uint32_t shape = d.two_regions ? t::kPartition2[f[t::PD]] : 0;
  const unsigned anchor = d.two_regions ? t::kAnchor2[f[t::PD]] : 0;
  // The header is used up by now and at most 63 bits are left, so they all sit in `lo`.
  const std::uint64_t indices = s.lo;
  unsigned pos = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned n = index_bits - (i == 0 || i == anchor ? 1 : 0);
    const int w = weights[(indices >> pos) & ((1u << n) - 1)];
    pos += n;
    // A region's two endpoints take six entries: region 0 starts at f[0], region 1 at f[6].
    const int* e0 = f + 6 * ((shape >> (2 * i)) & 3);
    const int* e1 = e0 + 3;
    std::uint8_t px[3];
    for (int c = 0; c < 3; ++c) px[c] = bc6_to_unorm8((e0[c] * (64 - w) + e1[c] * w + 32) >> 6, is_signed);
    store_rgba(out + 4 * i, px[0], px[1], px[2], 255);
  }
}

void decode_bc7_block(const std::uint8_t* block, std::uint8_t* out) {
  const std::uint64_t lo = load_u64(block), hi = load_u64(block + 8);
  // The mode is the number of zero bits below the lowest set one: 0x20 is mode 5. The added bit 8
  // makes an empty byte come out as 8, the default case, which gives transparent black where BC6H
  // gives opaque black.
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
