// Parsing speed of a large i3d-like scene file.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/formats/xml/xml.hpp"
#include "support/formats/generated_scene.hpp"

namespace {

const std::string& scene_50mb() {
    // Built on the first call and kept for the run, so both benchmarks parse the same text; 50u <<
    // 20 asks for 52,428,800 bytes.
    static const std::string text = vrn::test::make_i3d_like(50u << 20);
    return text;
}

void BM_ParseXmlScene(benchmark::State& state) {
    const std::string& text = scene_50mb();
    for (auto _ : state) {
        // The document lives for one iteration, so the time covers freeing it as well as parsing.
        auto doc = vrn::parse_xml(text, "scene.i3d");
        if (!doc) {
            state.SkipWithError(doc.error().message().c_str());
            // SkipWithError does not leave the loop by itself; without the break, the failed
            // result would be dereferenced below.
            break;
        }
        benchmark::DoNotOptimize(doc->nodes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseXmlScene)->Unit(benchmark::kMillisecond);

// The same parse of a text the document shares, as the read-once scope makes it: no copy.
void BM_ParseSharedXmlScene(benchmark::State& state) {
    // This one copy of the scene is made before the loop and so is not timed; each iteration hands
    // over the same shared string.
    const auto text = std::make_shared<const std::string>(scene_50mb());
    for (auto _ : state) {
        auto doc = vrn::parse_shared_xml(text, "scene.i3d");
        if (!doc) {
            state.SkipWithError(doc.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(doc->nodes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text->size()));
}
BENCHMARK(BM_ParseSharedXmlScene)->Unit(benchmark::kMillisecond);

}  // namespace
