#include "app/commands/fixes.hpp"

#include "app/command.hpp"
#include "app/commands/tools.hpp"
#include "core/base/datadir.hpp"
#include "core/editor/testrun_store.hpp"
#include "core/fixes/fixplan_json.hpp"
#include "core/fixes/fixrun_plan.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

// The stored run's result; none when no run is named or its result cannot be read. Fails when the
// run is not stored or the data folder cannot be had.
Result<std::optional<TestResult>> stored_result(const MapContext& ctx, const std::optional<std::string>& run) {
    if (!run) return std::optional<TestResult>();
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    auto loaded = load_test_run_result(*data_dir, ctx.entry.id, *run);
    if (!loaded) return fail_msg(std::move(loaded.error()));
    RunResultRead& read = loaded->second;
    if (read.outcome != RunResultRead::Outcome::Read) return std::optional<TestResult>();
    return std::move(read.result);
}

std::optional<std::uint32_t> above_zero(const std::optional<std::uint32_t>& value) {
    if (value && *value > 0) return value;
    return std::nullopt;
}

FixRunOptions planning_options(const std::optional<std::uint32_t>& clip,
                               const std::optional<std::uint32_t>& light_clip) {
    FixRunOptions options;
    if (auto converter = converter_exe_path()) options.converter = *converter;
    if (auto data_dir = app_data_dir()) options.scratch = *data_dir / "import-tmp";
    options.clip = above_zero(clip);
    options.light_clip = above_zero(light_clip);
    return options;
}

}  // namespace

Result<nlohmann::ordered_json> test_fix_plan(const WorkLock& lock, const std::string& id,
                                             const std::optional<std::string>& run,
                                             const std::optional<std::uint32_t>& clip,
                                             const std::optional<std::uint32_t>& light_clip) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto result = stored_result(*ctx, run);
    if (!result) return fail(std::move(result.error()));
    const FixRunOptions options = planning_options(clip, light_clip);
    auto plan = plan_fixes(ctx->work_dir, map_game_env(*ctx), result->has_value() ? &**result : nullptr, options);
    if (!plan) return fail(std::move(plan.error()));
    return fix_plan_json(plan->fixes, plan->xml_errors);
}

namespace {

constexpr CommandRow rows[] = {
    command<&test_fix_plan>("test_fix_plan", {"id", "run?", "clip?", "lightClip?"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> fix_commands() { return rows; }

}  // namespace vrn::commands
