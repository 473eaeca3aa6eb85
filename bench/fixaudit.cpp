// The fixes' file audit of a large generated map (5,000 files, 1,500 of them XML or i3d), beside
// its yardstick, the map file audit it runs first: what it adds on top is one more read of the
// XML, i3d and Lua files with every reference resolved in the file index.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/checks/audit/audit.hpp"
#include "core/fixes/fixaudit.hpp"
#include "support/checks/audit_maps.hpp"
#include "support/system/tempdir.hpp"

namespace {

struct FixScaleMap {
    vrn::test::TempDir dir;
    std::filesystem::path map_dir = dir / "ScaleMap";
    vrn::GameEnv env = vrn::test::write_audit_scale_map(map_dir, 5000, 1500);
};

FixScaleMap& fix_scale_map() {
    static FixScaleMap map;
    return map;
}

void BM_FileAuditYardstick(benchmark::State& state) {
    FixScaleMap& map = fix_scale_map();
    for (auto _ : state) {
        auto report = vrn::audit_map_run(map.map_dir, map.env);
        benchmark::DoNotOptimize(report->unused.data());
    }
}
BENCHMARK(BM_FileAuditYardstick)->Unit(benchmark::kMillisecond);

void BM_AuditForFixes(benchmark::State& state) {
    FixScaleMap& map = fix_scale_map();
    std::size_t holders = 0;
    for (auto _ : state) {
        auto audit = vrn::audit_for_fixes(map.map_dir, map.env);
        holders = audit->references.size();
        benchmark::DoNotOptimize(audit->referrers.size());
    }
    state.counters["holders"] = static_cast<double>(holders);
}
BENCHMARK(BM_AuditForFixes)->Unit(benchmark::kMillisecond);

}  // namespace
