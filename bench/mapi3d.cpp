// The map check and the fix plan on a map shaped like the game's own whose map i3d is large (1 to
// 50 MB), each in turns with its yardstick: one read and one parse of every XML and i3d file of
// the map. Each prints `per_yardstick` and its peak over the largest of those files, beside the
// yardstick's own peak.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/checks/map/check.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/fixes/run/plan.hpp"
#include "core/formats/xml/xml.hpp"
#include "platform/memory.hpp"
#include "support/formats/generated_scene.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/system/tempdir.hpp"
#include "bench/timing.hpp"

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

// One read and one parse of each file, the document keeping the text read.
bool parse_each_once(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        auto text = vrn::read_text(file);
        if (!text) return false;
        auto doc = vrn::parse_shared_xml(std::make_shared<const std::string>(std::move(*text)), "file");
        benchmark::DoNotOptimize(doc.has_value());
    }
    return true;
}

// Runs the step beside its yardstick, in turns: `per_yardstick` is the step's time over one read
// and parse of every XML and i3d file of the map, `peak_per_largest` the resident memory the step
// reached above what the process held before it, over the largest of those files.
template <class Step>
void beside_yardstick(benchmark::State& state, const LargeMap& map, Step&& step) {
    const auto files = vrn::test::map_xml_files(map.files);
    std::uintmax_t largest = 0;
    for (const fs::path& file : files) largest = std::max(largest, fs::file_size(file));
    double yardstick = 0;
    double own = 0;
    double peak = 0;
    double yardstick_peak = 0;
    // The resident memory `work` reaches above what the process held before it.
    const auto peak_of = [](auto&& work) {
        vrn::platform::return_free_memory();  // what the turn before freed is not counted as held
        const double before = vrn::bench::status_bytes("VmRSS");
        vrn::bench::reset_peak();
        work();
        return vrn::bench::status_bytes("VmHWM") - before;
    };
    for (auto _ : state) {
        double parsed = -1;
        double took = -1;
        yardstick_peak = std::max(yardstick_peak,
                                  peak_of([&] { parsed = vrn::bench::timed([&] { return parse_each_once(files); }); }));
        peak = std::max(peak, peak_of([&] { took = vrn::bench::timed(step); }));
        if (parsed < 0 || took < 0) return state.SkipWithError("the map could not be read");
        yardstick += parsed;
        own += took;
        state.SetIterationTime(took);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["yardstick_ms"] = yardstick / n * 1e3;
    state.counters["per_yardstick"] = own / yardstick;
    state.counters["peak_per_largest"] = peak / static_cast<double>(largest);
    state.counters["yardstick_peak_per_largest"] = yardstick_peak / static_cast<double>(largest);
}

void BM_MapCheck(benchmark::State& state) {
    const LargeMap map(static_cast<std::size_t>(state.range(0)));
    beside_yardstick(state, map, [&] {
        auto findings =
            vrn::map_check_run(map.files, vrn::test::check_env(), {}, map.dir / "scratch", vrn::layer_fix_facts);
        benchmark::DoNotOptimize(findings.data());
        return true;
    });
}

void BM_TestFixPlanLargeMap(benchmark::State& state) {
    const LargeMap map(static_cast<std::size_t>(state.range(0)));
    vrn::FixRunOptions options;
    options.scratch = map.dir / "scratch";
    beside_yardstick(state, map, [&] {
        auto plan = vrn::plan_fixes(map.files.mod_dir, vrn::test::check_env(), nullptr, options);
        if (plan) benchmark::DoNotOptimize(plan->fixes.data());
        return plan.has_value();
    });
}

BENCHMARK(BM_MapCheck)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TestFixPlanLargeMap)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
