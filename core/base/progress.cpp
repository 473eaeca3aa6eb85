/*
 * Keeps the one job that is running or ran last, with its log and progress, and saves its log as a
 * file. job_start replaces the job, job_log and job_step feed it while it runs, and job_close ends
 * it but leaves its text for job_finish to write out. The public functions that touch the job lock
 * the mutex of live() themselves, so they must not be called with it held; append_lines and
 * start_locked expect it held. A saved log's name carries its time, number and outcome, and the
 * functions for saved logs work from those names.
 */
#include "core/base/progress.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"
#include "platform/console.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Atomics outside LiveJob, so they can be set and read without its mutex. job_start_at clears the
// first two; the third is not touched here.
std::atomic<bool> job_cancel_flag{false};
std::atomic<bool> job_reveal_flag{false};
std::atomic<bool> test_cancel_flag{false};

namespace {

// What this module says to the user: the job log's fixed lines and the saved logs' failures.
constexpr struct {
    std::string_view finished = "Finished.";
    std::string_view failed = "{}: {}";
    std::string_view stopped = "Stopped";
    std::string_view did_not_work = "It did not work";
    std::string_view all_put_back = "Every file it changed was put back as it was.";
    std::string_view log_not_kept = "The log could not be kept: {}\n";
    std::string_view not_a_log = "not a log of the app";
    std::string_view log_not_utf8 = "stream did not contain valid UTF-8";
} progress_texts;

// The job's state, guarded by LiveJob's mutex. running turns false at the end, but the log stays
// readable until the next job replaces it.
struct Job {
    std::string log;
    Clock::time_point start;
    bool running = false;
    // A rollback that could not put every file back, waiting for the job's last lines.
    std::optional<std::string> restore_problem;
    std::optional<JobStep> step;  // how far it is, once its work has told
    std::uint32_t stages = 1;
    std::uint32_t stage = 0;
};

struct LiveJob {
    std::mutex mutex;
    std::optional<Job> job;
};

LiveJob& live() {
    static LiveJob slot;
    return slot;
}

// Adds each line of the text with a stamp and the prefix; the caller holds the mutex and has
// checked that the job runs. Empty text adds nothing, and a final line break adds no empty line.
void append_lines(Job& job, std::string_view prefix, std::string_view text, Clock::time_point now) {
    const auto elapsed = now > job.start ? now - job.start : Clock::duration::zero();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Minutes do not roll over into hours: 3,725 seconds give [62:05].
    const std::string stamp = fmt::format("[{}:{:02}] ", secs / 60, secs % 60);

    // Declared outside the branch because text then points into it until the loop ends.
    std::string repaired;
    if (!is_valid_utf8(text)) {
        repaired = utf8_lossy(text);
        text = repaired;
    }
    std::string_view safe_prefix = prefix;
    std::string repaired_prefix;
    if (!is_valid_utf8(prefix)) {
        repaired_prefix = utf8_lossy(prefix);
        safe_prefix = repaired_prefix;
    }

    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        job.log += stamp;
        job.log += safe_prefix;
        job.log += line;
        job.log += '\n';
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }

    if (job.log.size() >= job_log_limit) {
        // Cuts from the front: the bytes above the limit go, then the rest of the character and of
        // the line cut through, so the log begins at the start of a line.
        std::size_t pos = job.log.size() - job_log_limit;
        while (pos < job.log.size() && (static_cast<unsigned char>(job.log[pos]) & 0xC0) == 0x80) ++pos;
        if (const std::size_t nl = job.log.find('\n', pos); nl != std::string::npos) pos = nl + 1;
        job.log.erase(0, pos);
    }
}

void log_locked_if_running(std::string_view text) {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    if (slot.job && slot.job->running) append_lines(*slot.job, "", text, Clock::now());
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    (void)fs::status(p, ec);
    return !ec;
}

}  // namespace

void job_start(std::string_view title) { job_start_at(title, Clock::now()); }

namespace {

// The caller holds the mutex. emplace drops all of the last job: its log, step, stages and pending
// restore problem. The title becomes the log's first line, where list_job_logs looks for it.
void start_locked(LiveJob& slot, std::string_view title, Clock::time_point start) {
    slot.job.emplace();
    slot.job->start = start;
    slot.job->running = true;
    append_lines(*slot.job, "", title, start);
}

}  // namespace

void job_start_at(std::string_view title, Clock::time_point start) {
    // A stop asked of the last job must not carry over to this one.
    job_cancel_flag.store(false);
    job_reveal_flag.store(false);
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    start_locked(slot, title, start);
}

// The test and the start share one lock, so two threads cannot both find the job idle. Unlike
// job_start_at, this leaves the cancel and reveal flags as they are.
ScopedJobIfIdle::ScopedJobIfIdle(std::string_view title) {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    if (slot.job && slot.job->running) return;
    start_locked(slot, title, Clock::now());
    started_ = true;
}

ScopedJobIfIdle::~ScopedJobIfIdle() {
    if (started_) job_close();
}

void job_log(std::string_view prefix, std::string_view text) { job_log_at(prefix, text, Clock::now()); }

void job_log_at(std::string_view prefix, std::string_view text, Clock::time_point now) {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    if (!slot.job || !slot.job->running) return;
    append_lines(*slot.job, prefix, text, now);
}

void job_close() {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    if (!slot.job) return;
    // job_log_failed clears the problem once it has written it, so this adds it only if the job
    // did not end through there or the problem came later.
    if (slot.job->running && slot.job->restore_problem) {
        append_lines(*slot.job, "", *slot.job->restore_problem, Clock::now());
        slot.job->restore_problem.reset();
    }
    slot.job->running = false;
}

void job_step(std::uint64_t done, std::uint64_t total, std::string_view what) {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    // A total of 0 gives no fraction and would divide by zero below.
    if (!slot.job || !slot.job->running || total == 0) return;
    Job& job = *slot.job;
    const std::uint64_t part = std::min(done, total);
    if (job.stages <= 1) {
        job.step = JobStep{part, total, std::string(what)};
        return;
    }
    // One scale for every stage: each stage's share is split in a thousand.
    constexpr std::uint64_t share = 1000;
    // In stage 1 of 3 (stages count from 0), 5 of 10 gives 1 * 1000 + 5 * 1000 / 10, so 1500 of
    // 3000.
    job.step = JobStep{job.stage * share + part * share / total, job.stages * share, std::string(what)};
}

void job_stages(std::uint32_t count) {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    if (!slot.job || !slot.job->running || count == 0) return;
    slot.job->stages = count;
    slot.job->stage = 0;
}

void job_next_stage() {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    // The last stage stays the last: further calls change nothing.
    if (!slot.job || !slot.job->running || slot.job->stage + 1 >= slot.job->stages) return;
    ++slot.job->stage;
}

std::optional<JobStep> job_step_now() {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    if (!slot.job || !slot.job->running) return std::nullopt;
    return slot.job->step;
}

std::optional<std::string> job_live_text() {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    if (!slot.job) return std::nullopt;
    return slot.job->log;
}

// Only stored here; job_log_failed or job_close writes it, so that it stands among the job's last
// lines.
void job_note_restore_problem(std::string_view text) {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    if (!slot.job || !slot.job->running) return;
    // Two failed rollbacks in one job: keep both.
    if (slot.job->restore_problem)
        *slot.job->restore_problem += "\n" + std::string(text);
    else
        slot.job->restore_problem = std::string(text);
}

void job_log_finished() { log_locked_if_running(progress_texts.finished); }

void job_log_failed(std::string_view error_text) {
    auto& slot = live();
    std::lock_guard lock(slot.mutex);
    if (!slot.job || !slot.job->running) return;
    const auto now = Clock::now();
    // An error that comes after a stop was asked for is put down to the stop, whatever its text.
    const std::string_view how = job_cancel_flag.load() ? progress_texts.stopped : progress_texts.did_not_work;
    append_lines(*slot.job, "", fmt::format(progress_texts.failed, how, error_text), now);
    // The two endings exclude each other: the log says that everything was put back only when no
    // rollback has reported a problem.
    if (slot.job->restore_problem) {
        append_lines(*slot.job, "", *slot.job->restore_problem, now);
        slot.job->restore_problem.reset();
    } else {
        append_lines(*slot.job, "", progress_texts.all_put_back, now);
    }
}

// ---- saved logs ----

fs::path job_logs_dir(const fs::path& data_dir, std::string_view map_id) {
    return data_dir / "logs" / utf8_path(map_id);
}

// Writes the live log under a name not yet taken, then deletes the logs beyond the first `keep` of
// the sorted list. Only a failure to make the folder or write the file is returned; a deletion
// that fails is ignored.
Result<fs::path> job_finish(const fs::path& logs_dir, bool ok, std::size_t keep) {
    const std::string text = job_live_text().value_or(std::string());
    const FileOps& ops = file_ops();
    if (std::error_code ec = ops.create_directories(logs_dir)) return fail(io_error(logs_dir, ec));

    const std::string stamp = utc_now_stamp();
    std::string base = stamp;
    const auto taken = [&](const std::string& name) {
        return path_exists(logs_dir / utf8_path(name + "-ok.log")) ||
               path_exists(logs_dir / utf8_path(name + "-failed.log")) ||
               path_exists(logs_dir / utf8_path(name + "-reverted.log"));
    };
    // A second log with the same stamp gets "-2", the next "-3". All three endings count, since
    // job_logs_mark_reverted may have renamed an "-ok" log.
    for (unsigned n = 2; taken(base); ++n) base = fmt::format("{}-{}", stamp, n);

    const fs::path target = logs_dir / utf8_path(base + (ok ? "-ok.log" : "-failed.log"));
    if (std::error_code ec = ops.write_file(target, text)) return fail(io_error(target, ec));

    const std::vector<JobLogEntry> logs = list_job_logs(logs_dir);
    for (std::size_t i = keep; i < logs.size(); ++i) (void)ops.remove(logs_dir / utf8_path(logs[i].name));
    return target;
}

void job_keep_log(const fs::path& logs_dir, bool ok) {
    if (auto saved = job_finish(logs_dir, ok, job_logs_kept); !saved)
        platform::write_text(stderr, fmt::format(progress_texts.log_not_kept, saved.error().message()));
}

// A folder that cannot be opened gives an empty list. A log that cannot be read, or is not UTF-8,
// is still listed, but without a title.
std::vector<JobLogEntry> list_job_logs(const fs::path& logs_dir) {
    std::vector<JobLogEntry> logs;
    std::error_code ec;
    fs::directory_iterator it(logs_dir, ec);
    if (ec) return logs;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::string name = utf8_lossy(path_utf8(entry.path().filename()));
        const bool reverted = ends_with(name, "-reverted.log");
        const bool ok = reverted || ends_with(name, "-ok.log");
        if (!ok && !ends_with(name, "-failed.log")) continue;

        JobLogEntry log;
        log.when = stamp_to_display(name);
        log.ok = ok;
        log.reverted = reverted;
        std::error_code size_ec;
        const auto size = entry.file_size(size_ec);
        log.bytes = size_ec ? 0 : size;
        if (auto bytes = read_file(entry.path()); bytes && is_valid_utf8(*bytes)) {
            std::string_view first = *bytes;
            first = first.substr(0, first.find('\n'));
            if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
            // Cuts the stamp off: "[0:00] Import" gives "Import".
            if (const std::size_t mark = first.find("] "); mark != std::string_view::npos)
                first.remove_prefix(mark + 2);
            log.title = std::string(first);
        }
        log.name = std::move(name);
        logs.push_back(std::move(log));
    }
    // Sorted by stamp and then by number, highest first. The number is compared as a number: as
    // text, "-10" would sort below "-2".
    std::vector<std::pair<std::pair<std::string, std::uint32_t>, JobLogEntry>> keyed;
    keyed.reserve(logs.size());
    for (JobLogEntry& log : logs) {
        auto key = parse_log_name(log.name);
        keyed.emplace_back(std::move(key), std::move(log));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    logs.clear();
    for (auto& [key, log] : keyed) logs.push_back(std::move(log));
    return logs;
}

namespace {

// Looks for the text at the end of a line, not as a whole line, because a stamp and perhaps a
// prefix stand before it: "Finished." is found in "[0:07] Finished.".
bool holds_line(std::string_view text, std::string_view line) {
    for (std::size_t at = text.find(line); at != std::string_view::npos; at = text.find(line, at + 1)) {
        const std::size_t end = at + line.size();
        if (end == text.size() || text[end] == '\n' || text[end] == '\r') return true;
    }
    return false;
}

}  // namespace

// The list is complete before the first rename, so renaming does not disturb the reading of the
// folder. A log that cannot be read or renamed keeps its name, and nothing is reported.
void job_logs_mark_reverted(const fs::path& logs_dir, std::string_view line) {
    for (const JobLogEntry& log : list_job_logs(logs_dir)) {
        if (!log.ok || log.reverted || !ends_with(log.name, "-ok.log")) continue;
        const fs::path path = logs_dir / utf8_path(log.name);
        const auto text = read_file(path);
        if (!text || !holds_line(*text, line)) continue;
        const std::string renamed = log.name.substr(0, log.name.size() - 7) + "-reverted.log";
        (void)file_ops().rename(path, logs_dir / utf8_path(renamed));
    }
}

// Splits a name into stamp and number: the first 15 characters, then what follows one separator. A
// name without a number counts as 1, below the "-2" that job_finish gives next.
std::pair<std::string, std::uint32_t> parse_log_name(std::string_view name) {
    std::string_view base = name;
    while (ends_with(base, "-ok.log")) base.remove_suffix(7);
    while (ends_with(base, "-reverted.log")) base.remove_suffix(13);
    while (ends_with(base, "-failed.log")) base.remove_suffix(11);
    std::string stamp(base.substr(0, std::min<std::size_t>(15, base.size())));
    std::uint32_t number = 1;
    if (base.size() > 16) {
        std::string_view digits = base.substr(16);
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::uint32_t value = 0;
        auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Text that is not wholly a number, or is too large for 32 bits, leaves the number at 1.
        if (!digits.empty() && err == std::errc() && end == digits.data() + digits.size()) number = value;
    }
    return {std::move(stamp), number};
}

Result<std::string> read_job_log(const fs::path& logs_dir, std::string_view name) {
    // A bare name is wanted: either separator, "..", a zero byte or another ending is refused
    // before a path is built from it.
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos ||
        !ends_with(name, ".log"))
        return fail_msg(std::string(progress_texts.not_a_log));
    const fs::path path = logs_dir / utf8_path(name);
    auto bytes = read_file(path);
    if (!bytes) return fail(std::move(bytes.error()));
    if (!is_valid_utf8(*bytes)) return fail(io_error(path, std::string(progress_texts.log_not_utf8)));
    return std::move(*bytes);
}

// nlohmann finds these to_json overloads by the argument's type, and ordered_json keeps the keys
// in the order they are set.
void to_json(nlohmann::ordered_json& json, const JobStep& step) {
    json = nlohmann::ordered_json::object();
    json["done"] = step.done;
    json["total"] = step.total;
    json["what"] = step.what;
}

void to_json(nlohmann::ordered_json& json, const JobLogEntry& entry) {
    json = nlohmann::ordered_json::object();
    json["name"] = entry.name;
    json["when"] = entry.when;
    json["title"] = entry.title;
    json["ok"] = entry.ok;
    json["reverted"] = entry.reverted;
    json["bytes"] = entry.bytes;
}

void to_json(nlohmann::ordered_json& json, const JobLogList& list) {
    json = nlohmann::ordered_json::object();
    json["dir"] = list.dir;
    // Set before the loop, so that an empty list gives [] and not null.
    json["logs"] = nlohmann::ordered_json::array();
    for (const JobLogEntry& entry : list.logs) json["logs"].push_back(entry);
}

}  // namespace vrn
