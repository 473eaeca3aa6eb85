#include "app/commands/testrunner.hpp"

#include <utility>

#include "app/shell/command.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/testresult/explain.hpp"
#include "core/editor/testrun/store.hpp"
#include "core/store/editordetect.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/settings.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

// What this file says to the user.
constexpr struct { std::string_view map_gone = "That map is no longer in the manager."; } testrunner_texts;

// The map's library entry and its runs folder.
struct MapRuns {
    StoredMap map;
    fs::path runs_folder;
};

Result<MapRuns> find_map_runs(std::string_view id) {
    auto map = find_stored_map(id);
    if (!map) return fail(std::move(map.error()));
    // A library id that could name anything but its own runs folder is not taken.
    if (!is_runs_folder_name(map->entry.id))
        return fail_coded(ErrorCode::MapGone, std::string(testrunner_texts.map_gone));
    fs::path runs = test_runs_folder(map->data_dir, map->entry.id);
    return MapRuns{std::move(*map), std::move(runs)};
}

std::optional<std::string> trimmed_or_none(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

TestRunRequest run_request(const MapRuns& runs) {
    const Settings settings = load_settings(runs.map.data_dir);
    TestRunRequest request;
    request.program = std::string(trim_white_space(settings.testrunner_exe));
    request.map_path = utf8_path(runs.map.entry.path);
    request.game_dir = trimmed_or_none(settings.game_dir);
    request.editor_exe = resolve_editor_exe(settings.editor_exe);
    request.runs_folder = runs.runs_folder;
    request.time_limit = test_time_limit(settings.editor_timeout_secs);
    return request;
}

}  // namespace

Result<TestReport> run_tests(DeferredWorkLock& lock, const std::string& id) {
    // A stop pressed from here on, even while the lock is awaited, belongs to this run.
    test_cancel_flag = false;
    return run_tests_locked(lock.take(), id, TestRunPace{});
}

Result<TestReport> run_tests_locked(const WorkLock&, const std::string& id, const TestRunPace& pace) {
    auto runs = find_map_runs(id);
    if (!runs) return fail(std::move(runs.error()));
    return run_test_runner(run_request(*runs), pace);
}

std::optional<std::string> test_live() {
    const std::optional<fs::path> folder = live_test_run();
    if (!folder) return std::nullopt;
    return read_run_output(*folder);
}

Status test_cancel() {
    test_cancel_flag = true;
    return {};
}

Result<std::vector<TestReport>> test_runs(const WorkLock&, const std::string& id) {
    auto runs = find_map_runs(id);
    if (!runs) return fail(std::move(runs.error()));
    return list_test_runs(runs->runs_folder);
}

Status test_clear(const WorkLock&, const std::string& id) {
    auto runs = find_map_runs(id);
    if (!runs) return fail(std::move(runs.error()));
    return delete_test_run(runs->runs_folder);
}

namespace {

// The map as the run tested it; its files are read from the map folder or a current working copy,
// and not at all when neither is there now.
TestedMap tested_map(const MapRuns& runs) {
    TestedMap map;
    map.tested = utf8_path(runs.map.entry.path);
    if (auto ctx = find_map_unlocked(runs.map.entry.id)) map.files = ctx->work_dir;
    return map;
}

// Why a run wrote no result file: its console output first, its log when that tells nothing.
std::optional<TestFinding> explain_missing_result(const fs::path& run_folder, const TestedMap& map) {
    if (auto finding = explain_test_log(read_run_file(run_folder, run_console_file_name), map)) return finding;
    return explain_test_log(read_run_file(run_folder, run_log_file_name), map);
}

}  // namespace

Result<TestDetail> test_detail(const std::string& id, const std::string& run) {
    auto runs = find_map_runs(id);
    if (!runs) return fail(std::move(runs.error()));
    auto loaded = load_test_run_result(runs->map.data_dir, runs->map.entry.id, run);
    if (!loaded) return fail_msg(std::move(loaded.error()));
    auto& [run_folder, read] = *loaded;

    TestDetail detail;
    switch (read.outcome) {
        case RunResultRead::Outcome::Read: detail.results = std::move(read.result); break;
        case RunResultRead::Outcome::Failed: detail.problem = std::move(read.problem); break;
        case RunResultRead::Outcome::None: detail.fatal = explain_missing_result(run_folder, tested_map(*runs)); break;
    }
    return detail;
}

namespace {

constexpr CommandRow testrunner_rows[] = {
    command<&run_tests>("run_tests", {"id"}, Lock::Deferred),
    command<&test_live>("test_live", {}, Lock::None),
    command<&test_cancel>("test_cancel", {}, Lock::None),
    command<&test_runs>("test_runs", {"id"}, Lock::Work),
    command<&test_clear>("test_clear", {"id"}, Lock::Work),
    command<&test_detail>("test_detail", {"id", "run"}, Lock::None),
};

}  // namespace

std::span<const CommandRow> testrunner_commands() { return testrunner_rows; }

}  // namespace vrn::commands
