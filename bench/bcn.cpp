// Decoding a whole 4096 x 4096 texture (1M blocks) into a preallocated RGBA buffer, the way the
// DDS reader lays blocks out: one 4x4 tile per block, rows 16 KiB apart.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/formats/dds/bcn.hpp"

namespace {

constexpr int kSize = 4096;
constexpr int kBlocksPerRow = kSize / 4;
// 1024 * 1024 = 1,048,576 blocks, so 8 MiB of input at 8 bytes a block and 16 MiB at 16.
constexpr std::size_t kBlocks = static_cast<std::size_t>(kBlocksPerRow) * kBlocksPerRow;

// Deterministic pseudo-random bytes (xorshift64*).
std::vector<std::uint8_t> random_blocks(std::size_t block_bytes, std::uint64_t seed) {
    std::vector<std::uint8_t> data(kBlocks * block_bytes);
    // The seed must not be zero: the shifts and xors would keep the state at zero and every byte
    // would be zero.
    std::uint64_t x = seed;
    // Each step writes 8 whole bytes, so the block size must be a multiple of 8 or the last copy
    // would overrun the buffer.
    for (std::size_t i = 0; i < data.size(); i += 8) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        const std::uint64_t v = x * 0x2545F4914F6CDD1DULL;
        std::memcpy(data.data() + i, &v, 8);
    }
    return data;
}

template <class Decode>
void decode_texture(const std::vector<std::uint8_t>& blocks, std::size_t block_bytes, std::uint8_t* rgba,
                    Decode decode) {
    std::uint8_t tile[64];
    const std::uint8_t* src = blocks.data();
    for (int by = 0; by < kBlocksPerRow; ++by) {
        for (int bx = 0; bx < kBlocksPerRow; ++bx, src += block_bytes) {
            decode(src, tile);
            // Byte offset of the tile's top left pixel: for by = 1, bx = 2 it is (1 * 4 * 4096 +
            // 8) * 4 = 65,568.
            std::uint8_t* dst = rgba + (static_cast<std::size_t>(by) * 4 * kSize + bx * 4) * 4;
            for (int row = 0; row < 4; ++row) std::memcpy(dst + row * kSize * 4, tile + row * 16, 16);
        }
    }
}

template <class Decode>
void run(benchmark::State& state, const std::vector<std::uint8_t>& blocks, std::size_t block_bytes, Decode decode) {
    // Allocated outside the timed loop, so the 64 MiB allocation does not count as decoding time.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSize) * kSize * 4);
    for (auto _ : state) {
        decode_texture(blocks, block_bytes, rgba.data(), decode);
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
    // Throughput counts the RGBA bytes written, not the compressed bytes read, which keeps formats
    // with different block sizes comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rgba.size()));
}

void BM_DecodeBc1Texture(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count.
    static const auto blocks = random_blocks(8, 0x9E3779B97F4A7C15ULL);
    run(state, blocks, 8, vrn::decode_bc1_block);
}
BENCHMARK(BM_DecodeBc1Texture)->Unit(benchmark::kMillisecond);

// Arg -1: modes spread evenly over 0..7 (random bytes alone would be half mode 0);
// otherwise every block uses the given mode.
void BM_DecodeBc7Texture(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    // Not static, unlike the other inputs: the loop below rewrites the blocks for the requested
    // mode.
    auto blocks = random_blocks(16, 0xD1B54A32D192ED03ULL);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        // 5 and 8 share no factor, so eight consecutive blocks take each mode once: 0, 5, 2, 7, 4,
        // 1, 6, 3.
        const int m = mode < 0 ? static_cast<int>(i * 5 % 8) : mode;
        std::uint8_t& first = blocks[i * 16];
        // The mode is the position of the lowest set bit. With m = 2, 0xFF becomes 0xF8 | 0x04 =
        // 0xFC: bits 0 and 1 clear, bit 2 set, the higher bits still random data.
        first = static_cast<std::uint8_t>(((first << (m + 1)) & 0xFF) | (1u << m));
    }
    run(state, blocks, 16, vrn::decode_bc7_block);
}
BENCHMARK(BM_DecodeBc7Texture)->Arg(-1)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_DecodeBc6hTexture(benchmark::State& state) {
    static const auto blocks = random_blocks(16, 0x94D049BB133111EBULL);
    // The lambda fits the three-argument decoder to the two-argument call in decode_texture.
    run(state, blocks, 16, [](const std::uint8_t* b, std::uint8_t* o) { vrn::decode_bc6h_block(b, o, false); });
}
BENCHMARK(BM_DecodeBc6hTexture)->Unit(benchmark::kMillisecond);

}  // namespace
