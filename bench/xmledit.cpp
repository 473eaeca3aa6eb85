// One attribute changed on 100,000 elements of a large i3d-like scene in one pass.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "support/formats/generated_scene.hpp"

namespace {

struct Scene {
    std::string text;
    std::vector<vrn::AttrEdit> edits;  // one per Shape, first 100,000
};

const Scene& scene_50mb() {
    static const Scene scene = [] {
        Scene s;
        s.text = vrn::test::make_i3d_like(50u << 20);
        auto doc = vrn::parse_xml(s.text, "scene.i3d");
        if (!doc) return s;
        for (vrn::XmlNode n : doc->root().descendants()) {
            if (!n.is_element() || n.name() != "Shape") continue;
            s.edits.push_back({n.start(), "250"});
            if (s.edits.size() == 100'000) break;
        }
        return s;
    }();
    return scene;
}

void run(benchmark::State& state, std::string_view name) {
    const Scene& scene = scene_50mb();
    if (scene.edits.size() < 100'000) {
        state.SkipWithError("scene has fewer than 100,000 shapes");
        return;
    }
    for (auto _ : state) {
        std::string out = vrn::set_attribute_many(scene.text, scene.edits, name);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(scene.text.size()));
    state.counters["elements"] = static_cast<double>(scene.edits.size());
}

// Every shape already has the attribute: values replaced in place.
void BM_SetAttributeManyReplace(benchmark::State& state) { run(state, "clipDistance"); }
BENCHMARK(BM_SetAttributeManyReplace)->Unit(benchmark::kMillisecond);

// No shape has the attribute: it is added to every start tag.
void BM_SetAttributeManyAdd(benchmark::State& state) { run(state, "lodDistance"); }
BENCHMARK(BM_SetAttributeManyAdd)->Unit(benchmark::kMillisecond);

}  // namespace
