#pragma once
// The key stream of .i3d.shapes bodies: the Salsa20/20 core over one row of a fixed key table (the
// row is the file's seed, words 8 and 9 the block counter). The writer encrypts each write call on
// its own, starting on a fresh block, so the body is never one continuous stream.

#include <array>
#include <cstdint>
#include <span>

namespace vrn {

using SalsaBlock = std::array<std::uint32_t, 16>;

// The Salsa20/20 core: the input plus the input after 20 rounds, word by word.
SalsaBlock salsa20_core(const SalsaBlock& input);

// Row `seed` of the key table built into the program (256 rows of 16 words).
SalsaBlock shapes_key_row(std::uint8_t seed);

struct ShapesKeyStream {
    SalsaBlock row{};
    std::uint64_t block = 0;  // the block the next write call starts on
};

ShapesKeyStream shapes_key_stream(std::uint8_t seed);

// XORs one write call's bytes with the key stream from the next fresh block; the counter then
// stands after the call's last block, whose unused rest is thrown away.
void shapes_xor_chunk(ShapesKeyStream& stream, std::span<std::uint8_t> bytes);

}  // namespace vrn
