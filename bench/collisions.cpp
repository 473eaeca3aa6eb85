// Simplifying detailed collisions as the collisions fix does, the editor's save aside (no editor
// is given, so the cooking is left): one node of 5,483 triangles with both files written (expected
// under 100 ms of CPU), and an i3d of 22 such nodes (expected under 5 s). `peak_per_shapes` is the
// growth of the process's peak resident memory during the call over the shapes file's size
// (expected 2 at most). The
// generated thin-part meshes report their simplified triangles and the largest distance of an
// original vertex from the simple mesh, as a share of its box diagonal (expected 0.02 at most).
// A messy record of the fuzz corpus, 2,200 triangles whose 1,232 points are spread over a small
// box, so that long triangles crowd every cell of the distance check (expected under 100 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/fixes/collisions/collisions.hpp"
#include "core/store/backup.hpp"
#include "core/fixes/collisions/mesh.hpp"
#include "core/formats/shapes/shapes.hpp"
#include "support/formats/shapes_files.hpp"
#include "support/world/thin_meshes.hpp"
#include "support/system/tempdir.hpp"

namespace {

// A hall of 5,483 triangles: a closed tube of rings, its vertices split along a UV seam.
vrn::ShapeRecord hall(std::uint32_t id) {
    constexpr int around = 61, high = 45;
    vrn::ShapeRecord r;
    r.name = "structure" + std::to_string(id);
    r.id = id;
    for (int y = 0; y <= high; ++y)
        for (int a = 0; a <= around; ++a) {
            const double angle = 2 * M_PI * (a % around) / around;
            r.positions.insert(r.positions.end(),
                               {float(12 * std::cos(angle)), float(y) * 0.3f, float(8 * std::sin(angle))});
            r.normals.insert(r.normals.end(), {float(std::cos(angle)), 0.0f, float(std::sin(angle))});
            r.uvs[0].insert(r.uvs[0].end(), {float(a) / around, float(y) / high});
        }
    for (int y = 0; y < high; ++y)
        for (int a = 0; a < around; ++a) {
            const auto v = std::uint32_t(y * (around + 1) + a), up = v + around + 1;
            r.indices.insert(r.indices.end(), {v, up, v + 1, v + 1, up, up + 1});
        }
    r.indices.resize(5483 * 3);
    r.subsets.push_back({0, std::uint32_t(r.vertex_count()), 0, std::uint32_t(r.indices.size()), {1.0f}, {}});
    r.bounding_sphere = vrn::enclosing_sphere(r.positions);
    return r;
}

// The process's resident kilobytes now and at their peak since the last reset (Linux), read from
// /proc/self/status; writing 5 to clear_refs sets the peak back to what is resident now.
long status_kb(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
    return 0;
}

long reset_peak_kb() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kb("VmRSS:");
}

void simplify_nodes(benchmark::State& state) {
    const auto nodes = static_cast<std::uint32_t>(state.range(0));
    std::vector<vrn::ShapeRecord> shapes;
    std::string i3d = "<i3D name=\"hall\"><Shapes externalShapesFile=\"hall.i3d.shapes\"/><Scene>\n";
    std::vector<std::string> texts;
    for (std::uint32_t i = 1; i <= nodes; ++i) {
        shapes.push_back(hall(i));
        i3d += "  <Shape name=\"structure" + std::to_string(i) + "\" shapeId=\"" + std::to_string(i) + "\" nodeId=\"" +
               std::to_string(i) + "\" static=\"true\" materialIds=\"1\"/>\n";
        texts.push_back("node structure" + std::to_string(i) + " (-1|" + std::to_string(i - 1) +
                        ") has a collision with 5483 tris");
    }
    i3d += "</Scene></i3D>\n";
    const std::string shapes_bytes = vrn::test::shapes_file_of(vrn::kShapesVersionFs25, 3, shapes);
    long growth_kb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vrn::test::TempDir dir;
        dir.write("map/hall.i3d", i3d);
        dir.write("map/hall.i3d.shapes", shapes_bytes);
        auto backup = vrn::begin_backup(dir / "backups", dir / "map", "bench");
        const long resident = reset_peak_kb();
        state.ResumeTiming();
        auto done = vrn::simplify_reported_collisions(dir / "map", *backup, std::nullopt, "hall.i3d", texts, {});
        benchmark::DoNotOptimize(done);
        state.PauseTiming();
        growth_kb = std::max(growth_kb, status_kb("VmHWM:") - resident);
        if (!done || done->not_done.size() != nodes) state.SkipWithError("not simplified");
        (void)vrn::finish_backup(std::move(*backup));
        state.ResumeTiming();
    }
    state.counters["peak_per_shapes"] = double(growth_kb) * 1024.0 / double(shapes_bytes.size());
    state.counters["shapes_kb"] = double(shapes_bytes.size()) / 1024.0;
}

BENCHMARK(simplify_nodes)->Arg(1)->Arg(22)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void simplify_thin_parts(benchmark::State& state) {
    const auto& mesh = vrn::test::thin_part_meshes()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(mesh.name));
    const vrn::test::Built original = mesh.make();
    vrn::CollisionMesh simple;
    for (auto _ : state) {
        simple = vrn::simplified_collision_mesh(original.positions, original.indices);
        benchmark::DoNotOptimize(simple);
    }
    state.counters["triangles_before"] = double(original.indices.size() / 3);
    state.counters["triangles"] = double(simple.triangle_count());
    state.counters["deviation_per_diagonal"] =
        vrn::test::largest_deviation(original, simple) / vrn::test::box_diagonal(simple.positions);
}

BENCHMARK(simplify_thin_parts)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void simplify_spread_points(benchmark::State& state) {
    std::ifstream in(VRN_COLLISION_CORPUS "/slow_spread_points_v7.record", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The fuzz input's last byte picks the layout: odd, version 7.
    const auto record =
        vrn::parse_shape_record(std::string_view(bytes).substr(0, bytes.size() - 1), vrn::kShapesVersionFs22);
    if (bytes.empty() || !record) {
        state.SkipWithError("the corpus record cannot be read");
        return;
    }
    vrn::CollisionMesh simple;
    for (auto _ : state) {
        simple = vrn::simplified_collision_mesh(record->positions, record->indices);
        benchmark::DoNotOptimize(simple);
    }
    state.counters["triangles_before"] = double(record->triangle_count());
    state.counters["triangles"] = double(simple.triangle_count());
}

BENCHMARK(simplify_spread_points)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
