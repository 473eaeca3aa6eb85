// Reading a large TestRunner result: a map with tens of thousands of listed issues, well-formed and
// damaged so that the repair runs first. Then the two commands that read a stored result, by the
// number of issues it lists (3,000 to 60,000) beside their yardstick, one parse of the result's XML:
// showing the result (read, explained, sent as JSON) and planning the fixes on a small map.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/editor/testresult/explain.hpp"
#include "core/editor/testresult/reader.hpp"
#include "core/editor/testrun/store.hpp"
#include "core/fixes/run/plan.hpp"
#include "core/formats/xml/xml.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/testrunner_results.hpp"

namespace {

// Unused files, texture complaints and generic issues, `count` of each, over three tests.
std::string large_result(int count, bool damaged) {
    std::string unused, textures, generic;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        unused += R"(<unusedFile file="C:\mods\MyMap\maps\textures\unused_)" + n + R"(.dds" size="2 MB"/>)";
        textures += R"(<texture file="maps/textures/big_)" + n + R"(.dds">above 4096 x 4096 pixels</texture>)";
        generic += R"(<myCheck file="maps/placeables/p)" + n + R"(.xml">value )" + n + (damaged ? " < 2 & more" : "") +
                   "</myCheck>";
    }
    using vrn::test::test_group_entry;
    return vrn::test::test_result_xml(
        "C:/mods/MyMap", "FAIL",
        test_group_entry("Files", "False", "<unusedFiles>" + unused + "</unusedFiles>") +
            test_group_entry("Textures", "False",
                             "<textureResolutionTooHigh>" + textures + "</textureResolutionTooHigh>") +
            test_group_entry("Placeables", "False", "<placeableIssues>" + generic + "</placeableIssues>"));
}

void read_result(benchmark::State& state, bool damaged) {
    const std::string text = large_result(static_cast<int>(state.range(0)), damaged);
    for (auto _ : state) {
        auto result = vrn::parse_test_result(text);
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(result->findings.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_ReadTestResult(benchmark::State& state) { read_result(state, false); }
void BM_ReadDamagedTestResult(benchmark::State& state) { read_result(state, true); }

BENCHMARK(BM_ReadTestResult)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDamagedTestResult)->Arg(20000)->Unit(benchmark::kMillisecond);

// A small sound map and a stored run of it holding the result.
struct StoredRun {
    vrn::test::TempDir dir;
    vrn::MapFiles map;
    std::filesystem::path run_folder;
    std::string text;

    explicit StoredRun(int issues)
        : map(vrn::test::write_check_map(dir / "MyMap", vrn::test::sound_check_map())),
          run_folder(dir / "run"),
          text(vrn::test::many_issue_result(issues)) {
        dir.write("run/result.xml", text);
    }
};

vrn::RunResultRead read_stored(benchmark::State& state, const StoredRun& stored) {
    vrn::RunResultRead read = vrn::read_run_result(stored.run_folder);
    if (read.outcome != vrn::RunResultRead::Outcome::Read) state.SkipWithError("the stored result was not read");
    return read;
}

void BM_ParseResultXmlOnce(benchmark::State& state) {
    const StoredRun stored(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto doc = vrn::parse_xml(stored.text, "result");
        if (!doc) state.SkipWithError(doc.error().message().c_str());
        benchmark::DoNotOptimize(doc->nodes.data());
    }
}

void BM_TestDetail(benchmark::State& state) {
    const StoredRun stored(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        vrn::TestDetail detail;
        detail.results = std::move(read_stored(state, stored).result);
        const std::string answer = nlohmann::ordered_json(detail).dump();
        benchmark::DoNotOptimize(answer.data());
    }
}

void BM_TestFixPlan(benchmark::State& state) {
    const StoredRun stored(static_cast<int>(state.range(0)));
    vrn::FixRunOptions options;
    options.scratch = stored.dir / "scratch";
    for (auto _ : state) {
        const vrn::RunResultRead read = read_stored(state, stored);
        auto plan = vrn::plan_fixes(stored.map.mod_dir, vrn::test::check_env(), &*read.result, options);
        if (!plan) state.SkipWithError(plan.error().message().c_str());
        benchmark::DoNotOptimize(plan->fixes.data());
    }
}

BENCHMARK(BM_ParseResultXmlOnce)->Arg(3000)->Arg(15000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestDetail)->Arg(3000)->Arg(15000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestFixPlan)->Arg(3000)->Arg(15000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace
