// The terrain layer list of a map whose i3d is 20 MB: the i3d is read and parsed whole, every
// layer file only by its head.

#include <benchmark/benchmark.h>

#include "core/checks/layer/list.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"

namespace {

constexpr std::size_t kI3dBytes = 20u << 20;

void BM_MapLayers20MbI3d(benchmark::State& state) {
    vrn::test::TempDir dir;
    const vrn::MapFiles files = vrn::test::write_large_layer_map(dir.path(), kI3dBytes);
    for (auto _ : state) {
        auto rows = vrn::list_map_layers(files, {}, dir / "scratch");
        if (rows.size() != 43) state.SkipWithError("unexpected layer count");
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kI3dBytes));
}
BENCHMARK(BM_MapLayers20MbI3d)->Unit(benchmark::kMillisecond);

}  // namespace
