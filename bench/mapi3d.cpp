// The map check and the fix plan on a map shaped like the game's own whose map i3d is large (1 to
// 50 MB), beside their yardstick: one read and one parse of every XML and i3d file of the map.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/base/files.hpp"
#include "core/checks/map/check.hpp"
#include "core/fixes/run/plan.hpp"
#include "core/formats/xml.hpp"
#include "support/i3dgen.hpp"
#include "support/mapcheckfix.hpp"
#include "support/tempdir.hpp"

namespace fs = std::filesystem;

namespace {

// A map shaped like the game's own (farmlands on an info layer, foliage, a placed placeable, the
// map i3d's shapes file) with its map i3d grown to about `megabytes` MB: the generated scene with
// the map's terrain and its files put in.
struct LargeMap {
    vrn::test::TempDir dir;
    vrn::test::CheckMapSpec spec = large_map_spec();
    vrn::MapFiles files;

    static vrn::test::CheckMapSpec large_map_spec() {
        vrn::test::CheckMapSpec spec = vrn::test::real_shaped_check_map();
        spec.first_file_id = 9001;  // clear of the generated scene's own
        return spec;
    }

    explicit LargeMap(std::size_t megabytes) : files(vrn::test::write_check_map(dir / "MyMap", spec)) {
        std::string text = vrn::test::make_i3d_like(megabytes << 20);
        text.insert(text.find("<Files>\n") + 8, vrn::test::map_i3d_files(spec));
        text.insert(text.find("<Scene>\n") + 8, vrn::test::map_i3d_terrain(spec));
        vrn::test::write_bytes(files.map_i3d, text);
    }
};

void BM_ParseEachMapFileOnce(benchmark::State& state) {
    const LargeMap map(static_cast<std::size_t>(state.range(0)));
    const auto map_files = vrn::test::map_xml_files(map.files);
    for (auto _ : state) {
        for (const fs::path& file : map_files) {
            auto text = vrn::read_text(file);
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
