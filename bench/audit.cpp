// The map file audit of a large generated map (5,000 files, 1,500 of them XML or i3d), beside
// listing the same map and scanning all its XML, i3d and Lua files for references, which the
// audit does as part of its work.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/checks/audit/audit.hpp"
#include "core/base/files.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refscan.hpp"
#include "support/checks/audit_maps.hpp"
#include "support/system/tempdir.hpp"

namespace {

constexpr std::size_t kFiles = 5000;
constexpr std::size_t kXmlI3dFiles = 1500;

struct ScaleMap {
    vrn::test::TempDir dir;
    std::filesystem::path map_dir = dir / "ScaleMap";
    vrn::GameEnv env;
    std::vector<std::pair<std::string, std::string>> texts;  // path, text of every xml/i3d/lua
    std::int64_t text_bytes = 0;

    ScaleMap() {
        env = vrn::test::write_audit_scale_map(map_dir, kFiles, kXmlI3dFiles);
        // Mods and game folders that exist, so the audit looks other mods and game data up.
        env.mods_dirs = {dir / "mods"};
        env.game_dir = dir / "game";
        vrn::test::write_bytes(dir / "mods/OtherMod0/modDesc.xml", "<modDesc/>");
        // Most game data the map names is there; the rest is reported missing.
        for (std::size_t i = 0; i < 40; ++i)
            vrn::test::write_bytes(dir / fmt::format("game/data/shared/fill{}.xml", i), "<fill/>");
        for (std::size_t i = 0; i < 30; ++i)
            vrn::test::write_bytes(dir / fmt::format("game/data/shared/detailLibrary/decal{}.dds", i), "d");
        vrn::test::write_bytes(dir / "game/data/maps/maps_fruitTypes.xml", "<map/>");
        const vrn::FileIndex index = *vrn::list_files(map_dir);
        for (const auto& f : index.files) {
            auto ext = vrn::path_extension_lower(f.path);
            if (!ext || (*ext != "xml" && *ext != "i3d" && *ext != "lua")) continue;
            texts.emplace_back(f.path, *vrn::read_text(map_dir / f.path));
            text_bytes += static_cast<std::int64_t>(texts.back().second.size());
        }
    }
};

ScaleMap& scale_map() {
    static ScaleMap map;
    return map;
}

void BM_AuditMap(benchmark::State& state) {
    ScaleMap& map = scale_map();
    vrn::AuditReport report;
    for (auto _ : state) {
        report = *vrn::audit_map_run(map.map_dir, map.env);
        benchmark::DoNotOptimize(report.unused.data());
    }
    state.counters["files"] = static_cast<double>(report.total_files);
    state.counters["unused"] = static_cast<double>(report.unused.size());
    state.counters["missing"] = static_cast<double>(report.missing.size());
    state.counters["mismatches"] = static_cast<double>(report.case_mismatches.size());
}
BENCHMARK(BM_AuditMap)->Unit(benchmark::kMillisecond);

void BM_ListFiles(benchmark::State& state) {
    ScaleMap& map = scale_map();
    std::size_t files = 0;
    for (auto _ : state) {
        auto index = vrn::list_files(map.map_dir);
        files = index->files.size();
        benchmark::DoNotOptimize(index->files.data());
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ListFiles)->Unit(benchmark::kMillisecond);

void BM_ScanFileReferences(benchmark::State& state) {
    ScaleMap& map = scale_map();
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& [path, text] : map.texts)
            found += vrn::scan_file_references(text, path.ends_with(".lua")).size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * map.text_bytes);
    state.counters["files"] = static_cast<double>(map.texts.size());
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanFileReferences)->Unit(benchmark::kMillisecond);

}  // namespace
