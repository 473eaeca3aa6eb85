#pragma once
// GIANTS Editor's check script stalling during a TestRunner run: the editor's own log stands still
// after it began a file and reported a hang, the TestRunner would wait for it until its time
// limit, so the editors the TestRunner started are closed and the user is told which file and
// which script error it stopped at.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace vrn {

inline constexpr std::string_view editor_log_file_name = "editor_log.txt";
// The GIANTS Editor processes a stall closes, by exact name.
inline constexpr std::string_view stalled_editor_process_name = "editor.exe";

// One run's look at GIANTS Editor's log.
struct EditorLogWatch {
    std::filesystem::path log_path;
    std::filesystem::file_time_type start_time;  // when the watch was set up
    std::uint64_t last_size = 0;
    std::chrono::steady_clock::time_point last_change;  // when the size was last seen to change
    std::chrono::seconds quiet_for{90};                 // how long the log must stand still before it is read
};

// The watch of the editor's log in its settings folder; none when the folder is not found.
std::optional<EditorLogWatch> start_editor_watch(const std::filesystem::path& editor_exe,
                                                 std::chrono::seconds quiet_for = std::chrono::seconds(90));

// A look at the log. When it finds the check script stalled, it closes the GIANTS Editor processes
// below the TestRunner and answers the message for the user.
std::optional<std::string> check_editor_stall(EditorLogWatch& watch, std::uint32_t testrunner_id);

// The stall message of the log's text, when its last file names a hang.
std::optional<std::string> stall_message_of_log(std::string_view log_text);

// The processes named exactly "editor.exe" below the TestRunner, in the order of the rows.
std::vector<std::uint32_t> stalled_editor_ids(const std::vector<ProcessRow>& rows, std::uint32_t testrunner_id);

// Ends every process named "editor.exe" below the TestRunner with all it started; nothing when
// the processes cannot be listed.
void close_stalled_editor(std::uint32_t testrunner_id);

}  // namespace vrn
