// The map check and the fix plan on a map whose map i3d is large (1 to 50 MB), beside their
// yardstick: one read and one parse of every XML and i3d file of the map.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/checks/map/check.hpp"
#include "core/fixes/run/plan.hpp"
#include "core/formats/xml.hpp"
#include "support/i3dgen.hpp"
#include "support/mapcheckfix.hpp"
#include "support/tempdir.hpp"

namespace fs = std::filesystem;

namespace {

// The sound check map with its map i3d grown to about `megabytes` MB: the generated scene with the
// map's terrain and its files put in.
struct LargeMap {
    vrn::test::TempDir dir;
    vrn::MapFiles files;

    explicit LargeMap(std::size_t megabytes) : files(vrn::test::write_check_map(dir / "MyMap", vrn::test::sound_check_map())) {
        std::string text = vrn::test::make_i3d_like(megabytes << 20);
        text.insert(text.find("<Files>\n") + 8,
                    "    <File fileId=\"9001\" filename=\"data/terrain.heightmap.png\"/>\n"
                    "    <File fileId=\"9002\" filename=\"data/terrainDetail_density.png\"/>\n"
                    "    <File fileId=\"9003\" filename=\"data/infoLayer_indoorMask.png\"/>\n");
        text.insert(text.find("<Scene>\n") + 8,
                    "    <TerrainTransformGroup name=\"terrain\" heightMapId=\"9001\" unitsPerPixel=\"1\">\n"
                    "      <DetailLayer name=\"terrainDetail\" densityMapId=\"9002\" numDensityMapChannels=\"10\"/>\n"
                    "      <InfoLayer name=\"indoorMask\" fileId=\"9003\" numChannels=\"1\"/>\n"
                    "    </TerrainTransformGroup>\n");
        vrn::test::write_bytes(files.map_i3d, text);
    }
};

void BM_ParseEachMapFileOnce(benchmark::State& state) {
    const LargeMap map(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (const auto& entry : fs::recursive_directory_iterator(map.files.mod_dir)) {
            const std::string ext = vrn::path_utf8(entry.path().extension());
            if (ext != ".xml" && ext != ".i3d") continue;
            auto text = vrn::read_text(entry.path());
            if (!text) continue;
            auto doc = vrn::parse_xml(*text, "file");
            benchmark::DoNotOptimize(doc.has_value());
        }
    }
}

void BM_MapCheck(benchmark::State& state) {
    const LargeMap map(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto findings = vrn::map_check_run(map.files, vrn::test::check_env(), {}, map.dir / "scratch");
        benchmark::DoNotOptimize(findings.data());
    }
}

void BM_TestFixPlanLargeMap(benchmark::State& state) {
    const LargeMap map(static_cast<std::size_t>(state.range(0)));
    vrn::FixRunOptions options;
    options.scratch = map.dir / "scratch";
    for (auto _ : state) {
        auto plan = vrn::plan_fixes(map.files.mod_dir, vrn::test::check_env(), nullptr, options);
        if (!plan) state.SkipWithError(plan.error().message().c_str());
        benchmark::DoNotOptimize(plan->fixes.data());
    }
}

BENCHMARK(BM_ParseEachMapFileOnce)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapCheck)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestFixPlanLargeMap)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
