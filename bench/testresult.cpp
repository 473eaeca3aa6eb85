// Reading a large TestRunner result: a map with tens of thousands of listed issues, well-formed and
// damaged so that the repair runs first.

#include <benchmark/benchmark.h>

#include <string>

#include "core/editor/testresult/reader.hpp"
#include "support/testresultfix.hpp"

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
            test_group_entry("Textures", "False", "<textureResolutionTooHigh>" + textures + "</textureResolutionTooHigh>") +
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

}  // namespace
