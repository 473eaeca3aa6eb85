// The schema check of a generated map with 300 XML files (10 MB in all), beside parsing the same
// files once each, the part of the check's work that reading the files costs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/checks/schema/check.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fileindex.hpp"
#include "support/formats/schema_folders.hpp"

namespace {

constexpr std::size_t kFiles = 300;
// 10 << 20 is 10,485,760 bytes, so the 300 files average about 34,950 bytes each.
constexpr std::size_t kTotalBytes = std::size_t{10} << 20;

struct ScaleMap {
    vrn::test::SchemaGame game;
    std::vector<std::string> texts;
    std::int64_t bytes = 0;

    // Reads the texts into memory here, so the parse benchmark's loop does no disk reads. If the
    // folder cannot be listed, texts stays empty.
    ScaleMap() {
        game.schema("map.xsd", vrn::test::sample_map_schema());
        bytes = static_cast<std::int64_t>(vrn::test::write_schema_scale_map(game.map_dir, kFiles, kTotalBytes));
        const auto listing = vrn::list_files(game.map_dir);
        if (!listing) return;
        for (const auto& f : listing->files) {
            // Both comparisons are case-sensitive, and f.path is compared whole, so only a
            // modDesc.xml at the top of the map is left out.
            if (!f.path.ends_with(".xml") || f.path == "modDesc.xml") continue;
            if (auto text = vrn::read_text(game.map_dir / f.path)) texts.push_back(std::move(*text));
        }
    }
};

// Built on the first call and shared by both benchmarks, which call it before their timed loops so
// that writing the map is not measured.
ScaleMap& scale_map() {
    static ScaleMap map;
    return map;
}

void BM_CheckMapSchemas(benchmark::State& state) {
    ScaleMap& map = scale_map();
    std::size_t findings = 0;
    for (auto _ : state) {
        const auto result = vrn::check_map_schemas(map.game.files, map.game.env);
        findings = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * map.bytes);
    // Counts the texts actually read back rather than kFiles, so an unreadable file shows as a
    // lower number.
    state.counters["files"] = static_cast<double>(map.texts.size());
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_CheckMapSchemas)->Unit(benchmark::kMillisecond);

void BM_ParseSameFiles(benchmark::State& state) {
    ScaleMap& map = scale_map();
    for (auto _ : state) {
        for (const auto& text : map.texts) {
            // The document is destroyed on each pass, so freeing its nodes is part of the measured
            // time.
            auto doc = vrn::parse_xml(text, "part.xml");
            benchmark::DoNotOptimize(doc->nodes.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * map.bytes);
}
BENCHMARK(BM_ParseSameFiles)->Unit(benchmark::kMillisecond);

}  // namespace
