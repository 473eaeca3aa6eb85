/*
 * Plans and applies repairs to a map, optionally guided by the result of a stored test run. A plan
 * reads the map and answers JSON without opening a backup. An application starts a live job, reads
 * the stored result, runs the chosen fixes inside one recorded change, ends the job and then
 * announces that the map changed. Both build their options on planning_options, so they look up
 * the converter and scratch folder and treat the clip values the same way.
 */
#include "app/commands/fixes.hpp"

#include "app/shell/command.hpp"
#include "app/commands/jobs.hpp"
#include "app/commands/tools.hpp"
#include "app/shell/events.hpp"

#include <fmt/format.h>
#include "core/base/datadir.hpp"
#include "core/editor/testrun/store.hpp"
#include "core/fixes/plan/json.hpp"
#include "core/base/progress.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/fixes/run/plan.hpp"
#include "core/formats/readonce.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

// The stored run's result; none when no run is named or its result cannot be read. Fails when the
// run is not stored or the data folder cannot be had.
Result<std::optional<TestResult>> stored_result(const MapContext& ctx, const std::optional<std::string>& run) {
    // Result and optional are nested to keep two cases apart: an error stops the caller, while an
    // empty optional lets it go on without a test result. A stored run whose result can't be read
    // is the second case.
    if (!run) return std::optional<TestResult>();
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    auto loaded = load_test_run_result(*data_dir, ctx.entry.id, *run);
    if (!loaded) return fail_msg(std::move(loaded.error()));
    RunResultRead& read = loaded->second;
    if (read.outcome != RunResultRead::Outcome::Read) return std::optional<TestResult>();
    return std::move(read.result);
}

// Zero counts as not set: 0 becomes nullopt and 80 stays 80. Both clip values pass through here.
std::optional<std::uint32_t> above_zero(const std::optional<std::uint32_t>& value) {
    if (value && *value > 0) return value;
    return std::nullopt;
}

FixRunOptions planning_options(const std::optional<std::uint32_t>& clip,
                               const std::optional<std::uint32_t>& light_clip) {
    FixRunOptions options;
    // Neither look-up is fatal. Without a converter or a data folder the option keeps its default,
    // and the planning or applying goes on.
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
    // Locating the map reads files the plan reads again: once for both.
    const ReadOnceScope read_once;
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto result = stored_result(*ctx, run);
    if (!result) return fail(std::move(result.error()));
    FixRunOptions options = planning_options(clip, light_clip);
    // The collisions step plans by whether GIANTS Editor is set, as the run will.
    options.editor = editor_run_config(*ctx);
    // The pointer reaches into result: the first star opens the Result, the second the optional,
    // and null stands for no test result. So result must outlive the call.
    auto plan = plan_fixes(ctx->work_dir, map_game_env(*ctx), result->has_value() ? &**result : nullptr, options);
    if (!plan) return fail(std::move(plan.error()));
    return fix_plan_json(plan->fixes, plan->xml_errors);
}

namespace {

// What this file says to the user.
constexpr struct {
    std::string_view job = "Fixing {}: {}";
    std::string_view map = "Map: {}";
    std::string_view reading_run = "Reading the TestRunner result {}…";
    std::string_view unreadable_run =
        "The TestRunner result could not be read; the fixes that need it have nothing to do.";
    std::string_view backing_up = "Backing up as it goes; every change can be undone on the Backups tab.";
    std::string_view change = "TestRunner fixes";
    std::string_view zip_updated = "The zip was updated with the result.";
} fix_texts;

std::string fix_names(const std::vector<std::string>& fixes) {
    std::vector<std::string> names;
    // A fix without a title is shown by its own id, so a fix titled "Trees" and an untitled fix
    // "b" join as "Trees, b". An empty list gives an empty text.
    for (const auto& fix : fixes) {
        const FixText text = fix_text(fix);
        names.emplace_back(text.title.empty() ? std::string_view(fix) : text.title);
    }
    return fmt::format("{}", fmt::join(names, ", "));
}

// The stored run's result for the runner, logged as it is read.
Result<std::optional<TestResult>> logged_run_result(const MapContext& ctx, const std::optional<std::string>& run) {
    if (!run) return std::optional<TestResult>();
    job_log("", fmt::format(fmt::runtime(fix_texts.reading_run), *run));
    auto result = stored_result(ctx, run);
    // Logged only when a run was named and its result came back empty; an error is returned to the
    // caller without this line.
    if (result && !result->has_value()) job_log("", fix_texts.unreadable_run);
    return result;
}

FixRunOptions apply_options(const MapContext& ctx, const std::optional<std::uint32_t>& daily_upkeep,
                            const std::optional<std::uint32_t>& clip, const std::optional<std::uint32_t>& light_clip) {
    FixRunOptions options = planning_options(clip, light_clip);
    options.editor = editor_run_config(ctx);
    // A missing upkeep and a given 0 both become 0, unlike the clips, where 0 becomes no value.
    options.daily_upkeep = daily_upkeep.value_or(0);
    return options;
}

Result<ChangeMade<std::vector<FixOutcome>>> apply_in_job(const WorkLock& lock, const MapContext& ctx,
                                                         const std::optional<std::string>& run,
                                                         const std::vector<std::string>& fixes,
                                                         const FixRunOptions& options) {
    // The stored result is read before the change opens, so a run that isn't stored fails with no
    // backup made.
    auto result = logged_run_result(ctx, run);
    if (!result) return fail(std::move(result.error()));
    const GameEnv env = map_game_env(ctx);
    job_log("", fix_texts.backing_up);
    // The change runner writes a zipped map's manifest before its commit and puts every recorded
    // file back when a fix, the commit or a stop fails the run.
    // Fixes made without a TestRunner result (the map check's, from the Overview) are named by
    // what they are in Backups, not after the TestRunner.
    const std::string title = run ? std::string(fix_texts.change) : fix_names(fixes);
    // The lambda borrows result, env and options by reference; all three live until
    // run_change_keeping returns.
    auto made = run_change_keeping<std::vector<FixOutcome>>(lock, ctx, title, [&](Backup& backup) {
        return run_fixes(ctx.work_dir, env, backup, result->has_value() ? &**result : nullptr, fixes, options);
    });
    if (!made) return fail(std::move(made.error()));
    // Reached only after the change succeeded, commit included, so a failed run doesn't log the
    // zip as updated.
    if (ctx.entry.kind == "zip") job_log("", fix_texts.zip_updated);
    if (made->backup_warning) job_log("", *made->backup_warning);
    return made;
}

// Every window that shows the map reads it again: its files changed.
void send_map_changed(const MapContext& ctx) {
    emit_event("main", "map-changed", nlohmann::json({{"id", ctx.entry.id}}).dump());
}

nlohmann::ordered_json applied_json(const ChangeMade<std::vector<FixOutcome>>& made) {
    nlohmann::ordered_json answer;
    answer["outcomes"] = fix_outcomes_json(made.value);
    answer["warning"] = made.backup_warning ? nlohmann::ordered_json(*made.backup_warning) : nlohmann::ordered_json();
    return answer;
}

}  // namespace

Result<nlohmann::ordered_json> test_fix_apply(const WorkLock& lock, const std::string& id,
                                              const std::optional<std::string>& run,
                                              const std::vector<std::string>& fixes,
                                              const std::optional<std::uint32_t>& daily_upkeep,
                                              const std::optional<std::uint32_t>& clip,
                                              const std::optional<std::uint32_t>& light_clip) {
    // The map is looked up before the job starts, since the job's title needs the map's title; an
    // unknown id ends here with no job opened.
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    ScopedJob job(fmt::format(fmt::runtime(fix_texts.job), ctx->entry.title, fix_names(fixes)));
    job_log("", fmt::format(fmt::runtime(fix_texts.map), ctx->entry.path));
    auto made = apply_in_job(lock, *ctx, run, fixes, apply_options(*ctx, daily_upkeep, clip, light_clip));
    // The job is ended with made whether the fixes succeeded or failed, so this comes before the
    // error return. The map-changed event is sent only on success, as a failed run has its files
    // put back.
    end_map_job(id, made);
    if (!made) return fail(std::move(made.error()));
    send_map_changed(*ctx);
    return applied_json(*made);
}

nlohmann::ordered_json test_fix_list() { return fix_list_json(); }

namespace {

// A question mark goes with a std::optional parameter. The list takes no arguments and reads no
// map, so it runs without the lock.
constexpr CommandRow fix_rows[] = {
    command<&test_fix_apply>("test_fix_apply", {"id", "run?", "fixes", "dailyUpkeep?", "clip?", "lightClip?"},
                             Lock::Work),
    command<&test_fix_plan>("test_fix_plan", {"id", "run?", "clip?", "lightClip?"}, Lock::Work),
    command<&test_fix_list>("test_fix_list", {}, Lock::None),
};

}  // namespace

std::span<const CommandRow> fix_commands() { return fix_rows; }

}  // namespace vrn::commands
