// Generating a random soil map of 4096 and 8192 pixels a side (three octaves of value noise over a
// single-precision buffer, thresholds from one histogram pass), against one pass that only fills
// the same number of bytes: the floor of anything that writes every pixel once.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/world/pf/soil.hpp"

namespace {

void BM_GenerateSoilMap(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        auto grid = vrn::generate_soil_map(size, 12345, 8, {25, 25, 25, 25});
        if (!grid) state.SkipWithError("generation failed");
        benchmark::DoNotOptimize(grid->pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{size} * size);
}

// Yardstick: one write of every pixel's byte.
void BM_FillPixels(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<std::uint8_t> pixels(size * size);
        std::memset(pixels.data(), 1, pixels.size());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(size * size));
}

}  // namespace

BENCHMARK(BM_GenerateSoilMap)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPixels)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);
