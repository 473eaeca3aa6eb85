// Renumbering a 4096 x 4096 fruit density map after a crop left the crop layer (5 type + 5 state
// channels, 20 crops painted in fields; the third crop removed, the 17 after it moving down): the
// file read, the statistics before, the codec's rewrite, the statistics after and their
// comparison. Beside it the codec's rewrite alone, and the yardstick of both: a plain memory copy
// of the decoded pixel bytes (side * side * 4) measured in the same run. `per_copy` is the time
// of the operation divided by the time of that copy; `per_codec` that of the whole verified
// renumbering divided by the codec's rewrite alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/formats/gdm/gdm.hpp"
#include "core/removal/densityremap.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/system/tempdir.hpp"

namespace {

constexpr double kPixels = 4096.0 * 4096.0;

double copy_seconds(std::size_t bytes) {
    static std::vector<char> src, dst;
    src.assign(bytes, 1);
    dst.assign(bytes, 0);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

const std::string& fruit_map() {
    static const std::string bytes = vrn::test::make_fruit_layer(7, 5, 5, 5, 20);
    return bytes;
}

// Crop 3 cleared, 4..20 moved down by one, the unused indices above them kept.
vrn::RemapTable third_crop_removed() {
    vrn::RemapTable table = vrn::identity_remap(5);
    table[3] = 0;
    for (std::uint32_t t = 4; t <= 20; ++t) table[t] = t - 1;
    return table;
}

template <class Op>
double mean_seconds(benchmark::State& state, Op&& op) {
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!op()) state.SkipWithError("the renumbering failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    return total / static_cast<double>(state.iterations());
}

double codec_seconds() {
    static const double seconds = [] {
        const vrn::RemapTable table = third_crop_removed();
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            auto out = vrn::renumber_gdm_types(fruit_map(), 5, table);
            benchmark::DoNotOptimize(out);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    }();
    return seconds;
}

void report(benchmark::State& state, double seconds, double copy) {
    state.counters["pixels_per_s"] = benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["copy_s"] = copy;
    state.counters["per_copy"] = seconds / copy;
}

void BM_RenumberGdmTypes4096(benchmark::State& state) {
    const vrn::RemapTable table = third_crop_removed();
    const double copy = copy_seconds(std::size_t{4096} * 4096 * 4);
    const double seconds = mean_seconds(state, [&] {
        auto out = vrn::renumber_gdm_types(fruit_map(), 5, table);
        benchmark::DoNotOptimize(out);
        return out.has_value();
    });
    report(state, seconds, copy);
}
BENCHMARK(BM_RenumberGdmTypes4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenumberDensityMap4096(benchmark::State& state) {
    vrn::test::TempDir dir;
    const auto path = dir.write("maps/data/fruits.gdm", fruit_map());
    const vrn::RemapTable table = third_crop_removed();
    const double copy = copy_seconds(std::size_t{4096} * 4096 * 4);
    const double seconds = mean_seconds(state, [&] {
        auto out = vrn::renumber_density_map(path, 5, table);
        benchmark::DoNotOptimize(out);
        return out && *out;
    });
    report(state, seconds, copy);
    state.counters["per_codec"] = seconds / codec_seconds();
}
BENCHMARK(BM_RenumberDensityMap4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
