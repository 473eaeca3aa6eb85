// Info layers of 8192 x 8192 pixels, one and two bytes a pixel: GRLE decode and encode, the
// converter's two directions in memory (GRLE -> PNG, PNG -> GRLE), and one run of the program.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "core/base/files.hpp"
#include "core/base/toolrun.hpp"
#include "core/formats/grle.hpp"
#include "platform/env.hpp"
#include "support/formats/grle_files.hpp"
#include "support/system/tempdir.hpp"

namespace {

namespace fs = std::filesystem;

// Side of the square layer in pixels. 8192 x 8192 is 67,108,864 pixels, so the two-byte layout
// holds about 134 MB of raw values.
constexpr std::uint32_t kSide = 8192;

// One layer in three forms made from the same pixels, so a benchmark can start from any of them
// without converting first.
struct Layer {
    vrn::GrleImage image;
    std::string grle;
    std::string png;
};

// Built once per layout: generating 64 M pixels is slower than the work measured.
const Layer& layer(std::uint8_t bpp) {
    // Shared by all benchmarks here. Map nodes stay put on insertion, so a reference returned for
    // one layout stays valid when the other is added.
    static std::map<std::uint8_t, Layer> layers;
    auto it = layers.find(bpp);
    if (it == layers.end()) {
        Layer l;
        l.image = vrn::GrleImage{kSide, kSide, bpp, vrn::test::farmland_pixels(kSide, kSide, bpp)};
        l.grle = *vrn::encode_grle(l.image);
        l.png = *vrn::grle_image_to_png(l.image);
        it = layers.emplace(bpp, std::move(l)).first;
    }
    return it->second;
}

void counters(benchmark::State& state, const Layer& l) {
    // The 64-bit cast comes first, so the whole product is 64-bit: 64 iterations already give 2^32
    // pixels.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSide * kSide);
    state.counters["grle_MB"] = double(l.grle.size()) / 1e6;
    state.counters["png_MB"] = double(l.png.size()) / 1e6;
}

void BM_GrleDecode(benchmark::State& state) {
    // The argument is the bytes per pixel. The layer is fetched before the loop, which keeps
    // building it out of the timing.
    const Layer& l = layer(std::uint8_t(state.range(0)));
    for (auto _ : state) {
        auto image = vrn::decode_grle(l.grle);
        if (!image) state.SkipWithError(image.error().message().c_str());
        benchmark::DoNotOptimize(image);
    }
    counters(state, l);
}

void BM_GrleEncode(benchmark::State& state) {
    const Layer& l = layer(std::uint8_t(state.range(0)));
    for (auto _ : state) {
        auto file = vrn::encode_grle(l.image);
        if (!file) state.SkipWithError(file.error().message().c_str());
        benchmark::DoNotOptimize(file);
    }
    counters(state, l);
}

// What the converter does between reading and writing its files.
void BM_GrleToPng(benchmark::State& state) {
    const Layer& l = layer(std::uint8_t(state.range(0)));
    for (auto _ : state) {
        auto image = vrn::decode_grle(l.grle);
        // A decode error is carried over as the error of the PNG step, so the one check below
        // covers both.
        auto png = image ? vrn::grle_image_to_png(*image) : vrn::Result<std::string>(std::unexpected(image.error()));
        if (!png) state.SkipWithError(png.error().message().c_str());
        benchmark::DoNotOptimize(png);
    }
    counters(state, l);
}

void BM_PngToGrle(benchmark::State& state) {
    const Layer& l = layer(std::uint8_t(state.range(0)));
    for (auto _ : state) {
        auto image = vrn::grle_image_from_png(l.png, l.image.bytes_per_pixel);
        auto file = image ? vrn::encode_grle(*image) : vrn::Result<std::string>(std::unexpected(image.error()));
        if (!file) state.SkipWithError(file.error().message().c_str());
        benchmark::DoNotOptimize(file);
    }
    counters(state, l);
}

// The program itself, both directions, files included. It sits where the application looks for
// it: <build>/app/grleconvert/grleconvert, beside <build>/bench.
void BM_ConverterProgramRoundTrip(benchmark::State& state) {
    const Layer& l = layer(std::uint8_t(state.range(0)));
    const auto self = vrn::platform::current_exe_path();
    // Two parents up from this program is the build directory. With no known path the result is
    // empty, which fails the file test below and skips the benchmark.
    const fs::path exe = self ? self->parent_path().parent_path() / "app" / "grleconvert" / "grleconvert" : fs::path();
    if (!fs::is_regular_file(exe)) {
        state.SkipWithError("grleconvert is not built");
        return;
    }
    vrn::test::TempDir dir;
    const fs::path grle = dir.write("layer.grle", l.grle);
    // Bits per pixel as the program takes them: one byte gives "8", two give "16".
    const std::string channels = l.image.bytes_per_pixel == 1 ? "8" : "16";
    for (auto _ : state) {
        auto to_png = vrn::run_tool({exe, {grle.string(), (dir / "layer.png").string()}, std::nullopt}, "grleconvert");
        // Reads the PNG the first run has just written, so the two runs must stay in this order.
        auto back = vrn::run_tool(
            {exe, {(dir / "layer.png").string(), (dir / "back.grle").string(), "--channels", channels}, std::nullopt},
            "grleconvert");
        if (!to_png || !to_png->ok || !back || !back->ok) state.SkipWithError("the converter failed");
    }
    // Compares bytes outside the timing. Each iteration writes the same name, so this sees the
    // file of the last one.
    if (dir.read("back.grle") != l.grle) state.SkipWithError("the round trip changed the file");
    counters(state, l);
}

}  // namespace

BENCHMARK(BM_GrleDecode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrleEncode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrleToPng)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngToGrle)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// The count is fixed at two iterations, each starting the program twice.
BENCHMARK(BM_ConverterProgramRoundTrip)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
