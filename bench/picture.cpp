// Picture paths handed to the front end: PNG encoding of a 4096 x 4096 picture, DDS decoding of
// 4096 x 4096 BC7 and BC1 textures, and a small picture of a 16384 x 16384 texture with mipmaps.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/formats/dds/dds.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/picture/picture.hpp"
#include "support/formats/pictures.hpp"

namespace {

constexpr std::uint32_t kSide = 4096;

// Deterministic block bytes; random bytes are valid BC1 blocks and mostly valid BC7 blocks.
std::string random_blocks(std::size_t size, std::uint64_t seed) {
    std::string data(size, '\0');
    std::uint64_t s = seed;
    for (std::size_t i = 0; i < size; i += 8) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) data[i + k] = char(s >> (8 * k));
    }
    return data;
}

void BM_EncodePng4096(benchmark::State& state) {
    const vrn::Rgba8Image image = vrn::test::textured_image(kSide, kSide);
    std::size_t png_size = 0;
    for (auto _ : state) {
        auto png = vrn::encode_png_rgba(image);
        if (!png) state.SkipWithError(png.error().message().c_str());
        png_size = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.pixels.size()));
    state.counters["png_MB"] = double(png_size) / 1e6;
}

void decode_dds_bench(benchmark::State& state, const vrn::test::DdsSpec& spec, std::size_t block_bytes) {
    const std::string file =
        vrn::test::make_dds(spec, random_blocks(std::size_t(kSide / 4) * (kSide / 4) * block_bytes, 42));
    for (auto _ : state) {
        auto dds = vrn::decode_dds(file);
        if (!dds) state.SkipWithError(dds.error().message().c_str());
        benchmark::DoNotOptimize(dds);
    }
    // Counted in output RGBA bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide * 4);
}

void BM_DecodeDdsBc7_4096(benchmark::State& state) {
    decode_dds_bench(state, vrn::test::dds_dxgi(kSide, kSide, 98), 16);
}

void BM_DecodeDdsBc1_4096(benchmark::State& state) {
    decode_dds_bench(state, vrn::test::dds_fourcc(kSide, kSide, vrn::test::fourcc("DXT1")), 8);
}

// The whole road of a large texture preview: decode, scale to 1024, PNG, Base64.
void BM_PictureDataUrlBc7_4096To1024(benchmark::State& state) {
    const std::string file = vrn::test::make_dds(vrn::test::dds_dxgi(kSide, kSide, 98),
                                                 random_blocks(std::size_t(kSide / 4) * (kSide / 4) * 16, 7));
    for (auto _ : state) {
        auto pic = vrn::picture_data_url(file, "bench.dds", 1024, false);
        if (!pic) state.SkipWithError(pic.error().message().c_str());
        benchmark::DoNotOptimize(pic);
    }
}

// A library tile of a huge texture: only the 64 x 64 level is decoded, so this stays far below a
// whole 16384 x 16384 decode (1 GiB of RGBA, seconds).
void BM_PictureDataUrlBc1_16384To64(benchmark::State& state) {
    constexpr std::uint32_t kHuge = 16384;
    vrn::test::DdsSpec spec = vrn::test::dds_fourcc(kHuge, kHuge, vrn::test::fourcc("DXT1"));
    spec.mip_count = 15;
    std::size_t chain = 0;
    for (std::uint32_t level = 0; level < spec.mip_count; ++level) {
        const std::size_t blocks = std::max<std::size_t>((kHuge >> level) / 4, 1);
        chain += blocks * blocks * 8;
    }
    const std::string file = vrn::test::make_dds(spec, random_blocks(chain, 11));
    for (auto _ : state) {
        auto pic = vrn::picture_data_url(file, "huge.dds", 64, false);
        if (!pic) state.SkipWithError(pic.error().message().c_str());
        benchmark::DoNotOptimize(pic);
    }
}

}  // namespace

BENCHMARK(BM_EncodePng4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDdsBc7_4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDdsBc1_4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureDataUrlBc7_4096To1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureDataUrlBc1_16384To64)->Unit(benchmark::kMicrosecond);
