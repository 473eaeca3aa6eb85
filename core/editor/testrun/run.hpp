#pragma once
// A run of GIANTS' TestRunner on one map: its run folder in the data folder, the program started
// with its output going into the run's "console.txt", watched until it ends or is stopped (by the
// user, at its time limit, or after GIANTS Editor's check script stalled), and the run's report
// stored as "report.json". Also what the stored runs and the live view read of a run's output.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/progress.hpp"

namespace vrn {

inline constexpr std::string_view test_runs_folder_name = "testrunner";
inline constexpr std::string_view run_report_file_name = "report.json";
inline constexpr std::string_view run_console_file_name = "console.txt";
inline constexpr std::string_view run_log_file_name = "TestRunner.log";
// Output shown or stored is cut to its last this many bytes.
inline constexpr std::size_t run_output_limit = 200000;

// One run; the fields in the order of the keys of "report.json" and of the command results.
struct TestReport {
    std::string id;         // the run id: a UTC stamp, "-2", "-3", ... added when taken
    std::string created;    // the stamp in display form
    bool finished = false;  // the TestRunner ended by itself and its exit code was read
    std::optional<std::int32_t> exit_code;
    std::uint64_t seconds = 0;
    std::optional<std::string> html;
    std::optional<std::string> xml;
    std::optional<std::string> log_file;
    std::string output;
    bool cancelled = false;
    std::optional<std::string> editor_stall;
    std::vector<std::string> notes;  // what the user should know about how the run was watched

    bool operator==(const TestReport&) const = default;
};

void to_json(nlohmann::ordered_json& json, const TestReport& report);
// The text of "report.json": pretty JSON, two-space indent, no final line break.
std::string test_report_file_text(const TestReport& report);
// Reads "report.json": "finished", "seconds" and "output" must be there; a missing "id" or
// "created" reads as empty, a missing "cancelled" as false, missing "notes" as none, other missing fields as null, and
// unknown keys are skipped. None when the text is no such object.
std::optional<TestReport> parse_test_report(std::string_view text);

// <data folder>/testrunner/<map id>.
std::filesystem::path test_runs_folder(const std::filesystem::path& data_dir, std::string_view map_id);

// The stamp, or the stamp followed by "-2", "-3", ...: the first name not taken in the runs folder.
std::string choose_run_id(const std::filesystem::path& runs_folder, std::string_view stamp);

// The run's time limit: GIANTS Editor's time limit clamped to 60..3600 seconds, six times over.
std::chrono::seconds test_time_limit(std::uint64_t editor_timeout_secs);

// ---- reading a run's output ----

// The file's bytes as UTF-8 (invalid sequences replaced); empty when missing or unreadable.
std::string read_run_file(const std::filesystem::path& run_folder, std::string_view file_name);
// The cleaned TestRunner log followed by the cleaned console output (only one of them when the
// other is empty or held in it whole), cut to its last `run_output_limit` bytes at a character
// start.
std::string read_run_output(const std::filesystem::path& run_folder);
// The full path of the first entry of the run folder whose extension is `extension` (any ASCII
// case); none when there is none or the folder cannot be listed.
std::optional<std::string> find_run_output(const std::filesystem::path& run_folder, std::string_view extension);

// The end of the text: its last `limit` bytes, moved forward to the next character start.
std::string keep_last_bytes(std::string text, std::size_t limit);

// ---- the run going on ----

// The user's stop is `test_cancel_flag` (core/base/progress.hpp), read at every look at the
// TestRunner and cleared when a run is asked for.

// The run folder of the run going on; none before the TestRunner started and after it ended.
std::optional<std::filesystem::path> live_test_run();

// The pace of the watch; tests shorten it.
struct TestRunPace {
    std::chrono::milliseconds poll{300};
    unsigned stall_check_every = 16;             // passes between looks at GIANTS Editor's log
    std::chrono::seconds stop_after_stall{180};  // the TestRunner gets this long to end by itself
    std::chrono::seconds log_quiet_for{90};      // GIANTS Editor's log unchanged this long
};

// What one run is given; paths as they are used, settings already trimmed.
struct TestRunRequest {
    std::string program;             // the TestRunner program
    std::filesystem::path map_path;  // the map's zip file or folder
    std::optional<std::string> game_dir;
    std::optional<std::filesystem::path> editor_exe;  // passed on and watched for stalls
    std::filesystem::path runs_folder;
    std::chrono::seconds time_limit{3600};
};

inline constexpr std::string_view testrunner_display_name = "The GIANTS TestRunner";

// Runs the TestRunner and stores its report. Fails before anything starts when the program is no
// file ("The GIANTS TestRunner is not set up. Set its location in Settings."), and when the run
// folder, "console.txt" or "report.json" cannot be written or the program cannot be started; a
// run that fails after its folder was made leaves no folder behind. A stop asked for before the
// program starts stops the run before it starts.
Result<TestReport> run_test_runner(const TestRunRequest& request, const TestRunPace& pace = {});

// The TestRunner's arguments, in their order.
std::vector<std::string> testrunner_arguments(const TestRunRequest& request, const std::filesystem::path& run_folder);

}  // namespace vrn
