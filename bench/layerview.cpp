// Layer pictures of a 4096 x 4096 layer from values in memory (what layer_picture does after the
// converter has run): the field choice, counting, legend, the 2048 px picture with its PNG and
// the grid; and the binary values form of the same layer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/layers/layerview.hpp"
#include "support/grlefix.hpp"

namespace {

constexpr std::uint32_t kSide = 4096;

// A farmland-like layer: fields of ids with empty ground between them.
const vrn::LayerValues& layer() {
    static const vrn::LayerValues values = [] {
        vrn::LayerValues v;
        v.width = v.height = kSide;
        const auto pixels = vrn::test::farmland_pixels(kSide, kSide, 2);
        v.values.assign(pixels.begin(), pixels.end());
        return v;
    }();
    return values;
}

void BM_LayerPictureWholeValue(benchmark::State& state) {
    const vrn::LayerValues& v = layer();
    for (auto _ : state) {
        auto pic = vrn::picture_from_values(v, {vrn::LayerField{"Value", {}, 0, 32, true, false}}, std::nullopt,
                                            vrn::kLargestPictureSide);
        benchmark::DoNotOptimize(pic);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_LayerPictureWholeValue)->Unit(benchmark::kMillisecond);

// Coloured by the upper channels of the value: the automatic choice scans the first field first.
void BM_LayerPicturePart(benchmark::State& state) {
    const vrn::LayerValues& v = layer();
    const std::vector<vrn::LayerField> fields{{"Low", {}, 0, 4, false, false}, {"High", {}, 4, 12, false, false},
                                              {"All channels", {}, 0, 16, true, false}};
    for (auto _ : state) {
        auto pic = vrn::picture_from_values(v, fields, std::nullopt, vrn::kLargestPictureSide);
        benchmark::DoNotOptimize(pic);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_LayerPicturePart)->Unit(benchmark::kMillisecond);

void BM_LayerValuesForm(benchmark::State& state) {
    const vrn::LayerValues& v = layer();
    for (auto _ : state) {
        auto bytes = vrn::encode_layer_values(v);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_LayerValuesForm)->Unit(benchmark::kMillisecond);

}  // namespace
