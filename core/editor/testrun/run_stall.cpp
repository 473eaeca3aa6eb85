/*
 * Tells from the growth and text of GIANTS Editor's log whether its check script hangs, and then
 * ends the editor the TestRunner is waiting for. The watch, made before the TestRunner starts,
 * carries the state from look to look: the start time, the last size seen and when it changed. A
 * look compares time and size first and reads the log's text only after it has stayed quiet long
 * enough. A hang found there gives the message for the user and closes the editors in the
 * TestRunner's process tree.
 */
#include "core/editor/testrun/run_stall.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/editorlink.hpp"
#include "core/base/pathtext.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the check script writes before each file and when it hangs.
constexpr std::string_view new_file_marker = "NEW_FILE[[";
constexpr std::string_view new_file_end = "]]";
constexpr std::string_view hang_messages[] = {"Running LUA method 'onUpdate'", "Failed to call script listener"};

// What this file says to the user.
constexpr struct {
    // Filled in order with the file name, the error line and a hint; the hints start with a space
    // because they follow the full stop directly.
    std::string_view stall =
        "GIANTS Editor's check script stopped while it looked at {} ({}). The TestRunner would have waited for it "
        "until the time limit, so the app closed GIANTS Editor, and the TestRunner wrote no report.{}";
    std::string_view default_error_line = "a script error";
    std::string_view material_hint =
        " A shape there that is drawn but has no material does this: open the i3d in GIANTS Editor and give that "
        "shape its material back (or restore the i3d from a backup).";
    std::string_view other_hint = " Open the i3d in GIANTS Editor to see what it stops at.";
} testrun_run_stall_texts;

bool names_a_hang(std::string_view tail) {
    for (std::string_view message : hang_messages)
        if (tail.find(message) != std::string_view::npos) return true;
    return false;
}

// Takes "a.lua:7: bad value" but not "a.lua:7: in function f", so a call stack line is not quoted
// as the error.
bool is_error_line(std::string_view line) {
    if (line.starts_with("Script error")) return true;
    return line.find(".lua:") != std::string_view::npos && line.find(": ") != std::string_view::npos &&
           line.find(" function ") == std::string_view::npos;
}

// Gives the first error line, as a view into `tail` that must not outlive it, or the default
// wording when no line qualifies.
std::string_view error_line_of(std::string_view tail) {
    std::size_t from = 0;
    while (from <= tail.size()) {
        const std::size_t end = std::min(tail.find('\n', from), tail.size());
        std::string_view line = tail.substr(from, end - from);
        if (line.ends_with('\r') && end < tail.size()) line.remove_suffix(1);
        line = trim_white_space(line);
        if (is_error_line(line)) return line;
        from = end + 1;
    }
    return testrun_run_stall_texts.default_error_line;
}

struct LogStamp {
    fs::file_time_type written;
    std::uint64_t size = 0;
};

// The write time comes through the platform: std::filesystem reads whole seconds on Windows,
// which puts a log written just after the watch started before its start.
std::optional<LogStamp> log_stamp(const fs::path& log) {
    // Time and size are both needed: if either cannot be read there is no stamp, and the look ends
    // without touching the watch.
    std::int64_t written_ms = 0;
    if (platform::file_write_time_ms(log, written_ms)) return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(log, ec);
    if (ec) return std::nullopt;
    const auto written = std::chrono::file_clock::from_sys(
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(written_ms)));
    return LogStamp{std::chrono::time_point_cast<fs::file_time_type::duration>(written),
                    static_cast<std::uint64_t>(size)};
}

}  // namespace

std::optional<EditorLogWatch> start_editor_watch(const fs::path& editor_exe, std::chrono::seconds quiet_for) {
    // File systems stamp a write with a coarser clock than now(): a log written at once after the
    // start may seem a little older than it. A log from before the run is older by far more.
    constexpr std::chrono::seconds kCoarseStamps{1};
    auto folder = editor_settings_folder(editor_exe);
    if (!folder) return std::nullopt;
    // The size starts at 0, so the first look at a fresh log with text in it counts as a change
    // and restarts the quiet time.
    return EditorLogWatch{*folder / utf8_path(editor_log_file_name), fs::file_time_type::clock::now() - kCoarseStamps,
                          0, std::chrono::steady_clock::now(), quiet_for};
}

std::optional<std::string> stall_message_of_log(std::string_view log_text) {
    // The last marker names the file being checked when the log stopped; hang messages before it
    // belong to files the script got past.
    const std::size_t marker = log_text.rfind(new_file_marker);
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view rest = log_text.substr(marker + new_file_marker.size());
    const std::string_view file_name = trim_white_space(rest.substr(0, rest.find(new_file_end)));
    const std::string_view tail = rest.substr(std::min(file_name.size(), rest.size()));
    if (!names_a_hang(tail)) return std::nullopt;

    const std::string_view error_line = error_line_of(tail);
    // Only the quoted error line decides the hint; "getMaterial" elsewhere in the log does not.
    const bool material = error_line.find("getMaterial") != std::string_view::npos;
    return fmt::format(testrun_run_stall_texts.stall, file_name, error_line,
                       material ? testrun_run_stall_texts.material_hint : testrun_run_stall_texts.other_hint);
}

std::optional<std::string> check_editor_stall(EditorLogWatch& watch, std::uint32_t testrunner_id) {
    const auto stamp = log_stamp(watch.log_path);
    // The start is floored because write times come in whole milliseconds: a start at 250.7 ms
    // would otherwise reject a write stamped 250.
    if (!stamp || stamp->written < std::chrono::floor<std::chrono::milliseconds>(watch.start_time)) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    // Any difference counts, a shrinking log too. The quiet time runs from the look that noticed
    // the change, not from the write itself.
    if (stamp->size != watch.last_size) {
        watch.last_size = stamp->size;
        watch.last_change = now;
        return std::nullopt;
    }
    if (std::chrono::duration_cast<std::chrono::seconds>(now - watch.last_change) < watch.quiet_for)
        return std::nullopt;

    // A quiet log without a hang message gives none and leaves the watch as it is, so the next
    // look reads the log again.
    auto bytes = read_file(watch.log_path);
    if (!bytes) return std::nullopt;
    auto message = stall_message_of_log(utf8_lossy(*bytes));
    if (message) close_stalled_editor(testrunner_id);
    return message;
}

std::vector<std::uint32_t> stalled_editor_ids(const std::vector<ProcessRow>& rows, std::uint32_t testrunner_id) {
    std::vector<std::uint32_t> ids;
    // Id 0 is the system's own parent of its first processes, never a TestRunner.
    if (testrunner_id == 0) return ids;
    const std::vector<std::uint32_t> tree = process_tree(rows, testrunner_id);
    for (const ProcessRow& row : rows) {
        // The name alone is not enough: an editor the user opened outside the TestRunner's tree
        // must stay open.
        if (row.name != stalled_editor_process_name) continue;
        if (std::find(tree.begin(), tree.end(), row.id) != tree.end()) ids.push_back(row.id);
    }
    return ids;
}

void close_stalled_editor(std::uint32_t testrunner_id) {
    const auto rows = list_processes();
    if (!rows) return;
    for (std::uint32_t id : stalled_editor_ids(*rows, testrunner_id)) end_process_tree(id);
}

}  // namespace vrn
