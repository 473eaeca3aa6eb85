// .i3d.shapes files of about 4 MB (a large map's largest): decoding one from disk (the container,
// the key stream and every shape record checked) against reading the file and one pass of the key
// stream over its bytes, timed beside it in every iteration (`per_yardstick`, expected below 3);
// and the key stream itself against a plain Salsa20 core loop over the same bytes (`per_plain`,
// expected below 2).

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/formats/shapes/shapes.hpp"
#include "core/formats/shapes/shapes_cipher.hpp"
#include "support/formats/shapes_files.hpp"
#include "support/system/tempdir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A building's worth of meshes: 110 shapes of 640 vertices with normals, tangents and a UV set.
vrn::ShapeRecord grid_shape(std::uint32_t id) {
    vrn::ShapeRecord r;
    r.name = "part" + std::to_string(id);
    r.id = id;
    r.options = vrn::shape_options::kNormals | vrn::shape_options::kUv1 | vrn::shape_options::kTangents;
    constexpr std::uint32_t kSide = 32, kRows = 20;
    for (std::uint32_t y = 0; y < kRows; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            r.positions.insert(r.positions.end(), {float(x), float(y), float((x * y + id) % 7)});
            r.normals.insert(r.normals.end(), {0, 0, 1});
            r.tangents.insert(r.tangents.end(), {1, 0, 0, 1});
            r.uvs[0].insert(r.uvs[0].end(), {float(x) / kSide, float(y) / kRows});
        }
    for (std::uint32_t y = 0; y + 1 < kRows; ++y)
        for (std::uint32_t x = 0; x + 1 < kSide; ++x) {
            const std::uint32_t a = y * kSide + x;
            r.indices.insert(r.indices.end(), {a, a + 1, a + kSide, a + 1, a + kSide + 1, a + kSide});
        }
    r.subsets.push_back({0, kSide * kRows, 0, static_cast<std::uint32_t>(r.indices.size()), {1.0f}, {}});
    r.bounding_sphere = vrn::enclosing_sphere(r.positions);
    return r;
}

struct BigFile {
    vrn::test::TempDir dir;
    std::filesystem::path path;
    std::size_t size = 0;
};

// Built once: the file is made through the program's writer into a folder kept for the run.
const BigFile& big_file() {
    static BigFile file;
    if (file.size == 0) {
        std::vector<vrn::ShapeRecord> shapes;
        for (std::uint32_t id = 1; id <= 110; ++id) shapes.push_back(grid_shape(id));
        file.path = file.dir.path() / "big.i3d.shapes";
        const std::string bytes = vrn::test::shapes_file_of(vrn::kShapesVersionFs25, 77, shapes);
        file.size = bytes.size();
        (void)vrn::write_file(file.path, bytes);
    }
    return file;
}

// Salsa20/20 as a reference loop: the core per block, its words XOR-ed over the buffer.
void plain_salsa_pass(std::vector<std::uint8_t>& bytes, const std::array<std::uint32_t, 16>& row) {
    auto qr = [](std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
        b ^= std::rotl(a + d, 7);
        c ^= std::rotl(b + a, 9);
        d ^= std::rotl(c + b, 13);
        a ^= std::rotl(d + c, 18);
    };
    std::uint64_t n = 0;
    for (std::size_t at = 0; at + 64 <= bytes.size(); at += 64, ++n) {
        std::array<std::uint32_t, 16> in = row;
        in[8] = static_cast<std::uint32_t>(n);
        in[9] = static_cast<std::uint32_t>(n >> 32);
        std::array<std::uint32_t, 16> x = in;
        for (int i = 0; i < 10; ++i) {
            qr(x[0], x[4], x[8], x[12]);
            qr(x[5], x[9], x[13], x[1]);
            qr(x[10], x[14], x[2], x[6]);
            qr(x[15], x[3], x[7], x[11]);
            qr(x[0], x[1], x[2], x[3]);
            qr(x[5], x[6], x[7], x[4]);
            qr(x[10], x[11], x[8], x[9]);
            qr(x[15], x[12], x[13], x[14]);
        }
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t w = x[i] + in[i];
            for (int k = 0; k < 4; ++k) bytes[at + 4 * i + k] ^= static_cast<std::uint8_t>(w >> (8 * k));
        }
    }
}

// Reported time: the decode from disk; yardstick_s: reading the file plus one key-stream pass.
void BM_ShapesDecode4MB(benchmark::State& state) {
    const BigFile& f = big_file();
    double total = 0, yardstick = 0;
    for (auto _ : state) {
        const auto y0 = Clock::now();
        auto raw = vrn::read_file(f.path);
        vrn::ShapesKeyStream stream = vrn::shapes_key_stream(77);
        vrn::shapes_xor_chunk(stream, std::span(reinterpret_cast<std::uint8_t*>(raw->data()), raw->size()));
        benchmark::DoNotOptimize(raw->data());
        yardstick += seconds_since(y0);

        const auto t0 = Clock::now();
        auto file = vrn::read_shapes_file(f.path, "big.i3d.shapes");
        const double took = seconds_since(t0);
        if (!file) state.SkipWithError(file.error().message().c_str());
        benchmark::DoNotOptimize(file);
        state.SetIterationTime(took);
        total += took;
    }
    state.counters["file_mb"] = static_cast<double>(f.size) / 1e6;
    state.counters["yardstick_s"] = yardstick / static_cast<double>(state.iterations());
    state.counters["per_yardstick"] = total / yardstick;
}
BENCHMARK(BM_ShapesDecode4MB)->Unit(benchmark::kMillisecond)->UseManualTime();

// Reported time: the key stream over 4 MB in one call; plain_s: the reference loop beside it.
void BM_ShapesKeyStream4MB(benchmark::State& state) {
    const BigFile& f = big_file();
    std::vector<std::uint8_t> bytes(f.size / 64 * 64, 0x5a);
    const auto row = vrn::shapes_key_row(77);
    double total = 0, plain = 0;
    for (auto _ : state) {
        const auto p0 = Clock::now();
        plain_salsa_pass(bytes, row);
        benchmark::DoNotOptimize(bytes.data());
        plain += seconds_since(p0);

        const auto t0 = Clock::now();
        vrn::ShapesKeyStream stream = vrn::shapes_key_stream(77);
        vrn::shapes_xor_chunk(stream, bytes);
        benchmark::DoNotOptimize(bytes.data());
        const double took = seconds_since(t0);
        state.SetIterationTime(took);
        total += took;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["plain_s"] = plain / static_cast<double>(state.iterations());
    state.counters["per_plain"] = total / plain;
}
BENCHMARK(BM_ShapesKeyStream4MB)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
