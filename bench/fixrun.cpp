// The fix plan of a large generated map (5,000 files, 1,500 of them XML or i3d) made with a stored
// TestRunner result of 2,000 findings naming the map's files, as the plan command makes it: every
// fix planned, the file audit made once, and the answer written as JSON.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fixes/plan/json.hpp"
#include "core/fixes/run/plan.hpp"
#include "support/checks/audit_maps.hpp"
#include "support/system/tempdir.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> map_paths(const fs::path& map_dir) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(map_dir))
        if (entry.is_regular_file()) paths.push_back(fs::relative(entry.path(), map_dir).generic_string());
    std::ranges::sort(paths);
    return paths;
}

// 2,000 findings spread over the kinds the fixes read, each naming a file of the map.
vrn::TestResult scale_findings(const std::vector<std::string>& paths) {
    vrn::TestResult result;
    auto& facts = result.facts;
    for (std::size_t i = 0; i < 2000; ++i) {
        const std::string& path = paths[(i * 7) % paths.size()];
        switch (i % 5) {
            case 0: facts.unused_files.push_back(path); break;
            case 1: facts.clip_distances.push_back({path, "node" + std::to_string(i), i % 2 == 0}); break;
            case 2: facts.duplicate_sets.push_back({path, paths[(i * 11) % paths.size()]}); break;
            case 3: facts.empty_material_ids.push_back({path, std::to_string(i)}); break;
            default: facts.invalid_physics.push_back({path, {0, 1}, "node" + std::to_string(i)}); break;
        }
    }
    facts.max_directory_depth = 5;
    return result;
}

struct FixPlanScaleMap {
    vrn::test::TempDir dir;
    fs::path map_dir = dir / "ScaleMap";
    vrn::GameEnv env = vrn::test::write_audit_scale_map(map_dir, 5000, 1500);
    vrn::TestResult result = scale_findings(map_paths(map_dir));
};

FixPlanScaleMap& plan_scale_map() {
    static FixPlanScaleMap map;
    return map;
}

void BM_FixPlanWithStoredRun(benchmark::State& state) {
    FixPlanScaleMap& map = plan_scale_map();
    std::size_t steps = 0;
    for (auto _ : state) {
        auto plan = vrn::plan_fixes(map.map_dir, map.env, &map.result, vrn::FixRunOptions{});
        steps = plan->fixes.size();
        auto json = vrn::fix_plan_json(plan->fixes, plan->xml_errors);
        benchmark::DoNotOptimize(json.size());
    }
    state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_FixPlanWithStoredRun)->Unit(benchmark::kMillisecond);

}  // namespace
