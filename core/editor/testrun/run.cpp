#include "core/editor/testrun/run.hpp"

#include "core/base/fileops.hpp"
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/jsonfields.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/testrun/run_stall.hpp"
#include "core/editor/testtext.hpp"
#include "core/store/editordetect.hpp"
#include "core/store/settings.hpp"
#include "core/base/pathtext.hpp"
#include "platform/launch.hpp"
#include "platform/process.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What this file says to the user.
constexpr struct {
    std::string_view not_set_up = "{} is not set up. Set its location in Settings.";
    std::string_view not_started = "Could not start the TestRunner: {}";
    std::string_view editor_version_unknown =
        "The version of GIANTS Editor could not be read from {}, so its log was looked for in the newest GIANTS "
        "Editor settings folder.";
} testrun_run_texts;

constexpr std::uint64_t min_editor_timeout_secs = 60;
constexpr std::uint64_t max_editor_timeout_secs = 3600;
constexpr std::uint64_t time_limit_factor = 6;

}  // namespace

// ---- the report ----

namespace {

// The run's state, what it ran and made, and how it ended are needed; the rest may be missing or null.
constexpr auto test_report_fields = json_object_fields<TestReport>(
    "TestReport", json_optional("id", &TestReport::id), json_optional("created", &TestReport::created),
    json_required("finished", &TestReport::finished), json_optional("exit_code", &TestReport::exit_code),
    json_required("seconds", &TestReport::seconds), json_optional("html", &TestReport::html),
    json_optional("xml", &TestReport::xml), json_optional("log_file", &TestReport::log_file),
    json_required("output", &TestReport::output), json_optional("cancelled", &TestReport::cancelled),
    json_optional("editor_stall", &TestReport::editor_stall), json_optional("notes", &TestReport::notes));

}  // namespace

void to_json(Json& json, const TestReport& report) { json = write_json_fields(report, test_report_fields); }

std::string test_report_file_text(const TestReport& report) {
    return Json(report).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<TestReport> parse_test_report(std::string_view text) {
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    TestReport report;
    if (!read_json_fields(json, report, test_report_fields)) return std::nullopt;
    return report;
}

// ---- folders, ids and the time limit ----

fs::path test_runs_folder(const fs::path& data_dir, std::string_view map_id) {
    return data_dir / utf8_path(test_runs_folder_name) / utf8_path(map_id);
}

std::string choose_run_id(const fs::path& runs_folder, std::string_view stamp) {
    const auto taken = [&](const std::string& name) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(runs_folder / utf8_path(name), ec));
    };
    std::string id(stamp);
    for (unsigned n = 2; taken(id); ++n) id = fmt::format("{}-{}", stamp, n);
    return id;
}

std::chrono::seconds test_time_limit(std::uint64_t editor_timeout_secs) {
    const std::uint64_t base = std::clamp(editor_timeout_secs, min_editor_timeout_secs, max_editor_timeout_secs);
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(base * time_limit_factor));
}

// ---- reading a run's output ----

std::string read_run_file(const fs::path& run_folder, std::string_view file_name) {
    auto bytes = read_file(run_folder / utf8_path(file_name));
    return bytes ? utf8_lossy(*bytes) : std::string();
}

std::string keep_last_bytes(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t from = text.size() - limit;
    // UTF-8 continuation bytes are 10xxxxxx; a character starts at any other byte.
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    return text.substr(from);
}

namespace {

// The TestRunner prints some lines only to its console and writes others only to its log, so the
// output holds both: the log, then the console, so that a cut from the front keeps the console's
// last lines. A text that the other holds whole is not repeated.
std::string console_after_log(std::string console, std::string log) {
    if (trim_white_space(log).empty() || console.contains(log)) return console;
    if (trim_white_space(console).empty() || log.contains(console)) return log;
    if (!log.ends_with('\n')) log += '\n';
    return log + console;
}

}  // namespace

std::string read_run_output(const fs::path& run_folder) {
    std::string console = clean_console_text(read_run_file(run_folder, run_console_file_name));
    std::string log = clean_console_text(read_run_file(run_folder, run_log_file_name));
    return keep_last_bytes(console_after_log(std::move(console), std::move(log)), run_output_limit);
}

std::optional<std::string> find_run_output(const fs::path& run_folder, std::string_view extension) {
    std::error_code ec;
    fs::directory_iterator it(run_folder, ec);
    if (ec) return std::nullopt;
    const std::string wanted = "." + std::string(extension);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (iequals_ascii(path_display(it->path().extension()), wanted)) return path_display(it->path());
    }
    return std::nullopt;
}

// ---- the run going on ----

namespace {

std::mutex live_run_mutex;
std::optional<fs::path> live_run_folder;

void set_live_test_run(std::optional<fs::path> folder) {
    const std::lock_guard lock(live_run_mutex);
    live_run_folder = std::move(folder);
}

}  // namespace

std::optional<fs::path> live_test_run() {
    const std::lock_guard lock(live_run_mutex);
    return live_run_folder;
}

std::vector<std::string> testrunner_arguments(const TestRunRequest& request, const fs::path& run_folder) {
    std::vector<std::string> args = {path_utf8(request.map_path), "--outputPath", path_utf8(run_folder), "--logPath",
                                     path_utf8(run_folder),       "--noPause",    "--disableAutoOpen"};
    if (request.game_dir) {
        args.push_back("-g");
        args.push_back(*request.game_dir);
    }
    if (request.editor_exe) {
        args.push_back("-e");
        args.push_back(path_utf8(*request.editor_exe));
    }
    return args;
}

namespace {

using Clock = std::chrono::steady_clock;

// How the watch ended.
struct WatchEnd {
    bool finished = false;
    std::optional<std::int32_t> exit_code;
    bool cancelled = false;
    std::optional<std::string> editor_stall;
    std::vector<std::string> notes;
};

// Ends the TestRunner and everything it started, and collects it.
void stop_testrunner(StartedProcess& process) {
    end_process_tree(process.id());
    process.kill_group();
    while (!process.wait_for(std::chrono::seconds(1))) process.kill_group();
}

// Looks at the TestRunner every poll until it ends by itself or is stopped: by the user, at the
// time limit, some time after a stall, or when its state cannot be asked (then nothing it started
// may outlive the run).
WatchEnd watch_testrunner(StartedProcess& process, std::optional<EditorLogWatch> editor_watch, Clock::time_point start,
                          const TestRunRequest& request, const TestRunPace& pace) {
    WatchEnd end;
    std::optional<Clock::time_point> stall_time;
    for (unsigned pass = 1;; ++pass) {
        const ProcessState state = process.state();
        if (state == ProcessState::Ended) {
            end.exit_code = process.exit_code();
            end.finished = end.exit_code.has_value();
            return end;
        }
        end.cancelled = test_cancel_flag.load();
        const Clock::time_point now = Clock::now();
        const bool stall_waited_out = stall_time && now - *stall_time > pace.stop_after_stall;
        if (state == ProcessState::Unknown || end.cancelled || stall_waited_out || now - start > request.time_limit) {
            stop_testrunner(process);
            return end;
        }
        if (pace.stall_check_every > 0 && pass % pace.stall_check_every == 0 && !end.editor_stall && editor_watch) {
            end.editor_stall = check_editor_stall(*editor_watch, process.id());
            if (end.editor_stall) stall_time = Clock::now();
        }
        std::this_thread::sleep_for(pace.poll);
    }
}

// Deletes the run folder on the way out unless the run was stored.
struct RunFolderKept {
    fs::path folder;
    bool stored = false;
    ~RunFolderKept() {
        if (!stored) (void)file_ops().remove_all(folder);
    }
};

Result<ProcessSpec> testrunner_spec(const TestRunRequest& request, const fs::path& run_folder) {
    const fs::path program = utf8_path(request.program);
    auto line = platform::launch_line(program, testrunner_arguments(request, run_folder));
    if (!line) return fail_msg(std::string(testrunner_needs_wine_text));
    ProcessSpec spec{std::move(line->program), std::move(line->args), program.parent_path(), {}, std::nullopt};
    if (spec.working_dir->empty()) spec.working_dir.reset();
    return spec;
}

// The stall watch of the run's GIANTS Editor, when there is one and its settings folder is found.
std::optional<EditorLogWatch> testrun_editor_watch(const TestRunRequest& request, const TestRunPace& pace,
                                                   std::vector<std::string>& notes) {
    if (!request.editor_exe) return std::nullopt;
    // Without its version the editor's own settings folder cannot be told apart: the newest is watched.
    if (editor_version(*request.editor_exe).empty())
        notes.push_back(fmt::format(testrun_run_texts.editor_version_unknown, path_display(*request.editor_exe)));
    return start_editor_watch(*request.editor_exe, pace.log_quiet_for);
}

Result<WatchEnd> run_and_watch(const TestRunRequest& request, const TestRunPace& pace, const fs::path& run_folder,
                               Clock::time_point& start) {
    const fs::path console = run_folder / utf8_path(run_console_file_name);
    start = Clock::now();
    // A stop asked for since the run was asked for holds: nothing is started.
    if (test_cancel_flag.load()) {
        WatchEnd stopped;
        stopped.cancelled = true;
        return stopped;
    }
    auto spec = testrunner_spec(request, run_folder);
    if (!spec) return fail(std::move(spec.error()));
    // The watch is set up before the TestRunner starts, so that nothing its editor writes comes
    // before the watch's start.
    std::vector<std::string> notes;
    std::optional<EditorLogWatch> editor_watch = testrun_editor_watch(request, pace, notes);
    auto started = StartedProcess::start_with_output_file(*spec, console);
    if (!started) {
        if (started.error().stage == StartFailure::Stage::OutputFile)
            return fail(io_error(console, started.error().code));
        return fail_msg(fmt::format(testrun_run_texts.not_started, started.error().code.message()));
    }
    set_live_test_run(run_folder);
    WatchEnd end = watch_testrunner(**started, std::move(editor_watch), start, request, pace);
    end.notes = std::move(notes);
    set_live_test_run(std::nullopt);
    return end;
}

TestReport assemble_report(const std::string& id, const fs::path& run_folder, WatchEnd end, Clock::duration took) {
    TestReport report;
    report.id = id;
    report.created = stamp_to_display(id);
    report.finished = end.finished;
    report.exit_code = end.exit_code;
    report.seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(took).count());
    report.html = find_run_output(run_folder, "html");
    report.xml = find_run_output(run_folder, "xml");
    report.log_file = find_run_output(run_folder, "log");
    report.output = read_run_output(run_folder);
    report.cancelled = end.cancelled;
    report.editor_stall = std::move(end.editor_stall);
    report.notes = std::move(end.notes);
    return report;
}

}  // namespace

Result<TestReport> run_test_runner(const TestRunRequest& request, const TestRunPace& pace) {
    if (request.program.empty() || !path_is_file(utf8_path(request.program)))
        return fail_msg(fmt::format(testrun_run_texts.not_set_up, testrunner_display_name));

    const std::string id = choose_run_id(request.runs_folder, utc_now_stamp());
    RunFolderKept run{request.runs_folder / utf8_path(id)};
    const FileOps& ops = file_ops();
    if (std::error_code ec = ops.create_directories(run.folder)) return fail(io_error(run.folder, ec));
    const fs::path console = run.folder / utf8_path(run_console_file_name);
    if (std::error_code ec = ops.write_file(console, "")) return fail(io_error(console, ec));

    Clock::time_point start;
    auto end = run_and_watch(request, pace, run.folder, start);
    if (!end) return fail(std::move(end.error()));
    TestReport report = assemble_report(id, run.folder, std::move(*end), Clock::now() - start);

    const fs::path stored_report = run.folder / utf8_path(run_report_file_name);
    if (std::error_code ec = file_ops().write_file(stored_report, test_report_file_text(report)))
        return fail(io_error(stored_report, ec));
    run.stored = true;
    return report;
}

}  // namespace vrn
