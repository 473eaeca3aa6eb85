// The converter's work between reading and writing its files, on 8192 x 8192 info layers (one and
// two bytes a pixel) and density maps of 8192 and 4096 px: layer to PNG and PNG back to GRLE.
// The yardstick, measured in the same run, is the converter's previous path kept here as it was:
// the whole image decoded, then one libspng encoder (up filter, zlib level 1, run-length
// strategy) on the calling thread; the way back decoded the whole image, then encoded it.
// `old_ms` is the best of two runs of it, `speedup` that time divided by the new path's.

#include <benchmark/benchmark.h>
#include <spng.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/formats/grle_files.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The previous layer PNG writer.
template <class T>
std::string old_values_png(std::uint32_t width, std::uint32_t height, std::span<const T> values, bool grey) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, 3);  // zlib's Z_RLE
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = grey ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    std::vector<std::uint8_t> row(std::size_t(width) * (grey ? 1 : 3));
    for (std::uint32_t y = 0; y < height; ++y) {
        const T* src = values.data() + std::size_t(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (grey) {
                row[x] = static_cast<std::uint8_t>(src[x]);
            } else {
                row[3 * x] = static_cast<std::uint8_t>(src[x]);
                row[3 * x + 1] = static_cast<std::uint8_t>(src[x] >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(std::uint32_t(src[x]) >> 16);
            }
        }
        spng_encode_row(ctx, row.data(), row.size());
    }
    std::size_t len = 0;
    int err = 0;
    void* buf = spng_get_png_buffer(ctx, &len, &err);
    std::string png(static_cast<const char*>(buf), len);
    std::free(buf);
    spng_ctx_free(ctx);
    return png;
}

std::string old_grle_to_png(const std::string& file) {
    const vrn::GrleImage image = vrn::decode_grle(file).value();
    return old_values_png<std::uint16_t>(image.width, image.height, image.pixels, image.bytes_per_pixel == 1);
}

std::string old_gdm_to_png(const std::string& file) {
    const auto header = vrn::parse_gdm_header(file).value();
    const auto values = vrn::decode_gdm_image(file).value();
    const auto side = static_cast<std::uint32_t>(header.side());
    return old_values_png<std::uint32_t>(side, side, values, header.num_channels <= 8);
}

std::string old_png_to_grle(const std::string& png, std::uint8_t bpp) {
    return vrn::encode_grle(vrn::grle_image_from_png(png, bpp).value()).value();
}

struct Input {
    std::string file;
    std::string png;  // the old path's picture of it
    std::uint8_t bpp = 1;
};

// Built once each: generating the pictures is slower than the work measured.
const Input& grle_layer(std::uint8_t bpp) {
    static std::map<std::uint8_t, Input> inputs;
    auto it = inputs.find(bpp);
    if (it == inputs.end()) {
        Input in;
        in.bpp = bpp;
        in.file = vrn::encode_grle({8192, 8192, bpp, vrn::test::farmland_pixels(8192, 8192, bpp)}).value();
        in.png = old_grle_to_png(in.file);
        it = inputs.emplace(bpp, std::move(in)).first;
    }
    return it->second;
}

const std::string& fruit_layer(std::uint8_t dim_log2) {
    static std::map<std::uint8_t, std::string> maps;
    auto it = maps.find(dim_log2);
    if (it == maps.end()) {
        // 8192 px: 8 type + 8 state channels, 200 types; 4096 px: 5 + 5, 20 types.
        it = maps.emplace(dim_log2, dim_log2 == 8 ? vrn::test::make_fruit_layer(8, 5, 8, 8, 200)
                                                  : vrn::test::make_fruit_layer(7, 5, 5, 5, 20))
                 .first;
    }
    return it->second;
}

double seconds_of(const std::function<std::size_t()>& run) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(run());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Times the new path per iteration and the old one twice beside it.
void compare(benchmark::State& state, const std::function<std::size_t()>& now,
             const std::function<std::size_t()>& old) {
    const double old_s = std::min(seconds_of(old), seconds_of(old));
    double total = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        bytes = now();
        total += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double new_s = total / static_cast<double>(state.iterations());
    state.counters["new_ms"] = new_s * 1e3;
    state.counters["old_ms"] = old_s * 1e3;
    state.counters["speedup"] = old_s / new_s;
    state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_GrleToPng8192(benchmark::State& state) {
    const Input& in = grle_layer(static_cast<std::uint8_t>(state.range(0)));
    compare(
        state, [&] { return vrn::grle_file_to_png(in.file).value().size(); },
        [&] { return old_grle_to_png(in.file).size(); });
}

void BM_GdmToPng(benchmark::State& state) {
    const std::string& file = fruit_layer(static_cast<std::uint8_t>(state.range(0)));
    compare(
        state, [&] { return vrn::gdm_file_to_png(file).value().size(); }, [&] { return old_gdm_to_png(file).size(); });
}

void BM_PngToGrle8192(benchmark::State& state) {
    const Input& in = grle_layer(static_cast<std::uint8_t>(state.range(0)));
    compare(
        state, [&] { return vrn::grle_file_from_png(in.png, in.bpp).value().size(); },
        [&] { return old_png_to_grle(in.png, in.bpp).size(); });
}

}  // namespace

BENCHMARK(BM_GrleToPng8192)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdmToPng)->Arg(8)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngToGrle8192)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
