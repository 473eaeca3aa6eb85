#include "core/formats/shapes/shapes_cipher.hpp"

#include <bit>

namespace vrn {

// The key table, built from core/formats/shapes/shapes_key.bin (4,096 little-endian words).
extern const std::uint8_t kShapesKeyTable[16384];

namespace {

inline void quarter_round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
    b ^= std::rotl(a + d, 7);
    c ^= std::rotl(b + a, 9);
    d ^= std::rotl(c + b, 13);
    a ^= std::rotl(d + c, 18);
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline void xor_le32(std::uint8_t* p, std::uint32_t word) {
    p[0] ^= static_cast<std::uint8_t>(word);
    p[1] ^= static_cast<std::uint8_t>(word >> 8);
    p[2] ^= static_cast<std::uint8_t>(word >> 16);
    p[3] ^= static_cast<std::uint8_t>(word >> 24);
}

SalsaBlock block_of(const ShapesKeyStream& stream, std::uint64_t n) {
    SalsaBlock input = stream.row;
    input[8] = static_cast<std::uint32_t>(n);
    input[9] = static_cast<std::uint32_t>(n >> 32);
    return salsa20_core(input);
}

}  // namespace

SalsaBlock salsa20_core(const SalsaBlock& input) {
    SalsaBlock x = input;
    for (int round = 0; round < 10; ++round) {
        quarter_round(x[0], x[4], x[8], x[12]);
        quarter_round(x[5], x[9], x[13], x[1]);
        quarter_round(x[10], x[14], x[2], x[6]);
        quarter_round(x[15], x[3], x[7], x[11]);
        quarter_round(x[0], x[1], x[2], x[3]);
        quarter_round(x[5], x[6], x[7], x[4]);
        quarter_round(x[10], x[11], x[8], x[9]);
        quarter_round(x[15], x[12], x[13], x[14]);
    }
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += input[i];
    return x;
}

SalsaBlock shapes_key_row(std::uint8_t seed) {
    SalsaBlock row{};
    const std::uint8_t* at = kShapesKeyTable + std::size_t{seed} * 64;
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = load_le32(at + 4 * i);
    return row;
}

ShapesKeyStream shapes_key_stream(std::uint8_t seed) { return {shapes_key_row(seed), 0}; }

void shapes_xor_chunk(ShapesKeyStream& stream, std::span<std::uint8_t> bytes) {
    std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left >= 64) {
        const SalsaBlock key = block_of(stream, stream.block++);
        for (std::size_t i = 0; i < key.size(); ++i) xor_le32(at + 4 * i, key[i]);
        at += 64;
        left -= 64;
    }
    if (left == 0) return;
    const SalsaBlock key = block_of(stream, stream.block++);
    std::uint8_t tail[64];
    for (std::size_t i = 0; i < key.size(); ++i) {
        const std::uint32_t w = key[i];
        tail[4 * i] = static_cast<std::uint8_t>(w);
        tail[4 * i + 1] = static_cast<std::uint8_t>(w >> 8);
        tail[4 * i + 2] = static_cast<std::uint8_t>(w >> 16);
        tail[4 * i + 3] = static_cast<std::uint8_t>(w >> 24);
    }
    for (std::size_t i = 0; i < left; ++i) at[i] ^= tail[i];
}

}  // namespace vrn
