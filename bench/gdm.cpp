// Density map throughput: decode and encode of a generated 8192 x 8192 map with 16 channels in
// two ranges, a 4096 x 4096 foliage layer's statistics and end-to-end expansion (re-pack,
// verify, patch the i3d, write), and the plan of a change to a 4096 x 4096 ground map's angle
// channels (re-pack and verify, nothing written), which the dry run of that change makes. Each is
// compared with a plain memory copy of the decoded pixel bytes (side * side * 4) measured in the
// same run: the `per_copy` counter is the time of the operation divided by the time of that copy.
//
// The decode makes a fresh image, so its yardstick copies into a fresh buffer too (allocated
// uninitialised, so the copy pays a page fault a page as the decoder does for the image it
// returns), timed in every iteration next to the decode so that both see the same load on a
// shared machine. The other operations are compared with a copy into memory already in use.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/layers/foliage.hpp"
#include "core/layers/ground/ground.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"

namespace {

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

const std::string& big_map() {
    static const std::string bytes = vrn::test::make_fruit_layer(8, 5, 8, 8, 200);  // 8192 px, [8, 16]
    return bytes;
}

// One copy of `src` into a freshly allocated buffer: the allocation, the first touch of every
// page and the copy.
double fresh_copy_seconds(const std::vector<char>& src) {
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<char[]> dst(new char[src.size()]);
    std::memcpy(dst.get(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.get());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(benchmark::State& state, double pixels, double copy) {
    state.counters["pixels_per_s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["copy_s"] = copy;
}

void BM_MemCopy8192(benchmark::State& state) {
    const std::size_t bytes = std::size_t{8192} * 8192 * 4;
    std::vector<char> src(bytes, 1), dst(bytes, 0);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemCopy8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reported time: the decode alone; copy_s: the mean fresh copy of the image timed beside it.
void BM_GdmDecode8192(benchmark::State& state) {
    const std::string& bytes = big_map();
    const std::vector<char> pixels(std::size_t{8192} * 8192 * 4, 1);
    double total = 0, copies = 0;
    for (auto _ : state) {
        copies += fresh_copy_seconds(pixels);
        const auto t0 = std::chrono::steady_clock::now();
        auto image = vrn::decode_gdm_image(bytes);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(image->data());
        state.SetIterationTime(took);
        total += took;
    }
    const double copy = copies / static_cast<double>(state.iterations());
    report(state, 8192.0 * 8192.0, copy);
    state.counters["per_copy"] = total / copies;
    state.counters["file_mb"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_GdmDecode8192)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_GdmEncode8192(benchmark::State& state) {
    const std::string& bytes = big_map();
    const auto header = vrn::parse_gdm_header(bytes).value();
    const auto image = vrn::decode_gdm_image(bytes).value();
    const double copy = copy_seconds(image.size() * 4);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string out = vrn::encode_gdm_image(header, image);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, 8192.0 * 8192.0, copy);
    state.counters["per_copy"] = total / static_cast<double>(state.iterations()) / copy;
}
BENCHMARK(BM_GdmEncode8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4096 px fruit layer (5 type + 5 state channels, 20 types) in a map folder.
struct FruitMap {
    vrn::test::TempDir dir;
    vrn::MapFiles files;
    std::string gdm = vrn::test::make_fruit_layer(7, 5, 5, 5, 20);
    std::string i3d;
    FruitMap() {
        std::string types;
        for (int i = 1; i <= 20; ++i) types += "<FoliageType name=\"t" + std::to_string(i) + "\"/>";
        i3d =
            "<i3D><Files><File fileId=\"1\" filename=\"data/fruits.png\"/></Files><FoliageMultiLayer densityMapId=\"1\" "
            "numChannels=\"10\" numTypeIndexChannels=\"5\" compressionChannels=\"5\">" +
            types + "</FoliageMultiLayer></i3D>";
        dir.write("modDesc.xml", "<modDesc/>");
        dir.write("maps/map.xml", "<map/>");
        reset();
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        files.map_i3d = dir / "maps/map.i3d";
    }
    void reset() {
        dir.write("maps/map.i3d", i3d);
        dir.write("maps/data/fruits.gdm", gdm);
    }
};

void BM_LayerStats4096(benchmark::State& state) {
    FruitMap map;
    const double copy = copy_seconds(std::size_t{4096} * 4096 * 4);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto stats = vrn::layer_pixel_stats(map.files, "1");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!stats) state.SkipWithError(stats.error().message().c_str());
    }
    report(state, 4096.0 * 4096.0, copy);
    state.counters["per_copy"] = total / static_cast<double>(state.iterations()) / copy;
}
BENCHMARK(BM_LayerStats4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExpandLayer4096(benchmark::State& state) {
    FruitMap map;
    const double copy = copy_seconds(std::size_t{4096} * 4096 * 4);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        map.reset();
        std::filesystem::remove_all(map.dir / "backups");
        auto backup = vrn::begin_backup(map.dir / "backups", map.dir.path(), "Expand");
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = vrn::expand_foliage_layer(map.files, *backup, "1", 6);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r) state.SkipWithError(r.error().message().c_str());
        state.PauseTiming();
        (void)vrn::finish_backup(std::move(*backup));
        state.ResumeTiming();
    }
    report(state, 4096.0 * 4096.0, copy);
    state.counters["per_copy"] = total / static_cast<double>(state.iterations()) / copy;
}
BENCHMARK(BM_ExpandLayer4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4096 px ground map in the game's layout (ground type 0-3, angle 4-6, spray type 7-9, water 10)
// with worked ground in blocks.
struct GroundMap {
    vrn::test::TempDir dir;
    vrn::MapFiles files;
    GroundMap() {
        vrn::test::write_tree(
            dir.path(),
            {{"modDesc.xml", "<modDesc/>"},
             {"maps/map.xml", "<map/>"},
             {"maps/map.i3d",
              "<i3D><Files><File fileId=\"9\" filename=\"data/terrainDetail.png\"/></Files><Scene><TerrainTransformGroup>"
              "<Layers><DetailLayer name=\"terrainDetail\" densityMapId=\"9\" numDensityMapChannels=\"11\" "
              "compressionChannels=\"11\" combinedValuesChannels=\"0 4 0;4 3 0;7 3 0;10 1 0\"/></Layers>"
              "</TerrainTransformGroup></Scene></i3D>"}});
        vrn::test::write_bytes(
            dir / "maps/data/terrainDetail.gdm",
            vrn::test::make_gdm(vrn::test::gdm_layout(7, 5, {11}), [](std::uint32_t x, std::uint32_t y) {
                const std::uint32_t field = (x / 256 + y / 256) % 3 == 0 ? 0u : 1u;
                return field * ((x / 64) % 16 | ((y / 32) % 8) << 4 | ((x / 128) % 8) << 7 | (y % 2) << 10);
            }));
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        files.map_i3d = dir / "maps/map.i3d";
        files.map_xml_inside = files.map_i3d_inside = true;
    }
};

// Planning a real change of the angle channels: the ground map re-packed and every pixel verified.
void BM_GroundAnglesRepack4096(benchmark::State& state) {
    GroundMap map;
    const double copy = copy_seconds(std::size_t{4096} * 4096 * 4);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto plan = vrn::plan_ground_angles(map.files, vrn::GameEnv{}, 5);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!plan) state.SkipWithError(plan.error().message().c_str());
    }
    report(state, 4096.0 * 4096.0, copy);
    state.counters["per_copy"] = total / static_cast<double>(state.iterations()) / copy;
}
BENCHMARK(BM_GroundAnglesRepack4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
