#pragma once
// The live log of the running job, the saved job logs of each map and the three stop flags.
//
// One job runs at a time (every job command holds the work lock); other threads may append to
// its log while it runs and read it at any time. The live log has a lock of its own, taken only
// for one append, replacement, close or copy; the flags need no lock.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"

namespace vrn {

// ---- stop flags (set by commands from other threads, polled by the running work) ----

// Stop the running job. Cleared only by job_start.
extern std::atomic<bool> job_cancel_flag;
// Show the GIANTS Editor window the job drives. Cleared only by job_start.
extern std::atomic<bool> job_reveal_flag;
// Stop the running TestRunner. Cleared by the TestRunner driver when a run starts.
extern std::atomic<bool> test_cancel_flag;

// ---- the live job ----

// The live log never grows beyond this many bytes after an append.
inline constexpr std::size_t job_log_limit = 200000;
// Saved logs kept per map.
inline constexpr std::size_t job_logs_kept = 50;

// Clears job_cancel_flag and job_reveal_flag, replaces the live job with an empty running one
// started now and logs the title as its first line.
void job_start(std::string_view title);
// The same with a given start time (replaying, tests); the title line is stamped 0:00.
void job_start_at(std::string_view title, std::chrono::steady_clock::time_point start);

// Appends one line per line of `text` ("[m:ss] " + prefix + line), all stamped with the same
// time; the oldest whole lines are cut when the log reaches the limit. Text that is not valid
// UTF-8 is repaired with U+FFFD so the log can always be sent as JSON. Does nothing unless a
// job is running.
void job_log(std::string_view prefix, std::string_view text);
void job_log_at(std::string_view prefix, std::string_view text, std::chrono::steady_clock::time_point now);

// Marks the live job as no longer running; later lines are dropped. A rollback problem noted
// for the job and not yet logged is logged first, so it is never lost from the log.
void job_close();

// A copy of the live log; none when no job has run since the program started.
std::optional<std::string> job_live_text();

// Notes that the rollback of the running job's change could not put every file back (`text`
// says which files and where their copies are kept). job_log_failed logs it in place of the
// line that says every file was put back. Does nothing unless a job is running.
void job_note_restore_problem(std::string_view text);

// The last lines of a job: "Finished.", or "Stopped: {}" / "It did not work: {}" (after
// job_cancel_flag) followed by "Every file it changed was put back as it was." - or, when a
// rollback problem was noted, by that problem's text.
void job_log_finished();
void job_log_failed(std::string_view error_text);

// Starts a job and closes it when the scope ends, also when the command fails on the way.
class ScopedJob {
public:
    explicit ScopedJob(std::string_view title) { job_start(title); }
    ~ScopedJob() { job_close(); }
    ScopedJob(const ScopedJob&) = delete;
    ScopedJob& operator=(const ScopedJob&) = delete;
};

// Starts a job for work that tells how far it is, so that the page can show it, unless a job runs
// already: the work's steps then go to that job. Closes only a job it started. The stop flags are
// left as they are: such a job only tells, and work that polls them keeps seeing a stop asked for.
class ScopedJobIfIdle {
public:
    explicit ScopedJobIfIdle(std::string_view title);
    ~ScopedJobIfIdle();
    ScopedJobIfIdle(const ScopedJobIfIdle&) = delete;
    ScopedJobIfIdle& operator=(const ScopedJobIfIdle&) = delete;

    // Whether the work joined a job that was running already.
    bool joined() const { return !started_; }

private:
    bool started_ = false;
};

// ---- how far the running job is ----

// Work that knows how much it has to do tells how much of it is done, in units of its own.
struct JobStep {
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // above 0
    std::string what;         // what it works on now; may be empty
    bool operator==(const JobStep&) const = default;
};

// Notes how far the running job is (`done` capped at `total`). Does nothing unless a job is
// running, or when `total` is 0.
void job_step(std::uint64_t done, std::uint64_t total, std::string_view what);
// How far the running job is; none when no job runs or its work has not told.
std::optional<JobStep> job_step_now();

// A job whose work comes in `count` stages of equal share (the layers a change writes, then the
// zip commit that puts them into the map): each stage's steps tell their own part of one scale,
// so the job's progress never goes back and reaches its end with the last stage. A job starts
// with one stage.
void job_stages(std::uint32_t count);
// The running job's work moves on to its next stage (none past the last).
void job_next_stage();

// ---- saved logs ----

// One saved log as the "Fix logs" list shows it.
struct JobLogEntry {
    std::string name;
    std::string when;   // stamp_to_display of the name
    std::string title;  // the first line after its first "] "
    bool ok = false;
    std::uint64_t bytes = 0;
    bool reverted = false;  // its job's change was undone since (a log that worked, renamed -reverted.log)

    bool operator==(const JobLogEntry&) const = default;
};

struct JobLogList {
    std::string dir;
    std::vector<JobLogEntry> logs;  // newest first
};

// The saved logs of a map: <data folder>/logs/<map id>.
std::filesystem::path job_logs_dir(const std::filesystem::path& data_dir, std::string_view map_id);

// Saves the live log (empty when none) as <stamp>[-n]-ok.log or -failed.log in the folder, which
// is created when missing, then deletes all but the newest `keep` logs (failures ignored).
// Returns the path written.
Result<std::filesystem::path> job_finish(const std::filesystem::path& logs_dir, bool ok, std::size_t keep);

// job_finish with the number kept per map; a failure only goes to standard error as
// "The log could not be kept: {}".
void job_keep_log(const std::filesystem::path& logs_dir, bool ok);

// The saved logs in the folder (names ending "-ok.log", "-reverted.log" or "-failed.log"), newest first; empty
// when the folder cannot be listed.
std::vector<JobLogEntry> list_job_logs(const std::filesystem::path& logs_dir);

// Renames each saved log that worked and holds `line` as a line of its own to <stamp>[-n]-reverted.log:
// the change its job made was undone. Logs that cannot be read or renamed stay as they are.
void job_logs_mark_reverted(const std::filesystem::path& logs_dir, std::string_view line);

// Sort key of a saved log's name: its stamp and its number (1 without one).
std::pair<std::string, std::uint32_t> parse_log_name(std::string_view name);

// One saved log's text. Names with a folder part, "..", or without ".log" at the end are refused
// with "not a log of the app".
Result<std::string> read_job_log(const std::filesystem::path& logs_dir, std::string_view name);

// Compact JSON forms, members in field order.
void to_json(nlohmann::ordered_json& json, const JobStep& step);
void to_json(nlohmann::ordered_json& json, const JobLogEntry& entry);
void to_json(nlohmann::ordered_json& json, const JobLogList& list);

}  // namespace vrn
