#pragma once
// One GIANTS Editor process for a batch of i3d scenes: started out of sight on the first, each
// scene loaded, saved through the editor's menu and confirmed, later scenes opened through its
// Recent Files, then the editor closed, or ended by force at its time limit or on a stop.
// Backing up, comparing and restoring files is the caller's work.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/editorlink.hpp"
#include "platform/windows.hpp"

namespace vrn {

// One scene for the editor to open and save, and every file it is expected to rewrite for it
// (normally the scene first).
struct EditorJob {
    std::filesystem::path i3d;
    std::vector<std::filesystem::path> expected;
};

// What one saved scene reports. `changed` is filled in by the caller after comparing.
struct EditorRunReport {
    std::vector<std::string> changed;
    std::uint64_t seconds = 0;
    std::vector<std::string> notes;
};

// Pending at the start; done with a report, or failed. Set at most once.
struct EditorJobOutcome {
    std::variant<std::monostate, EditorRunReport, CoreError> state;

    bool pending() const { return std::holds_alternative<std::monostate>(state); }
    bool done() const { return std::holds_alternative<EditorRunReport>(state); }
    bool failed() const { return std::holds_alternative<CoreError>(state); }
};

// The waits of one editor process; the defaults are the editor's real pace, tests pass shorter ones.
struct EditorTimings {
    std::chrono::milliseconds load_poll_before_window{40};
    std::chrono::milliseconds load_poll{400};
    std::chrono::milliseconds title_names_scene_for{45000};  // load assumed from the title after this
    std::chrono::milliseconds settle{3000};
    std::chrono::milliseconds settle_step{200};
    std::chrono::milliseconds save_poll{400};
    std::chrono::milliseconds save_assumed_after{5000};  // save assumed from the i3d changing after this
    std::chrono::milliseconds close_poll{300};
    std::chrono::milliseconds close_message_after{10000};
    std::chrono::milliseconds kill_after{30000};
};

// Shared by every editor process of one run; read only here.
struct EditorProcessContext {
    std::string version_text;  // "10.0.3", or empty when unknown
    EditorMarkers markers;
    std::chrono::milliseconds timeout{600000};  // loading and saving one scene
    std::filesystem::path exe;
    std::function<std::string(const std::filesystem::path&)> display_name;
    std::size_t total = 1;  // jobs of the whole run
    platform::WindowHandle focus_window = 0;
    EditorTimings timings;
};

// Runs one editor process for the batch (non-empty; job k is number first_index + k + 1 of the run)
// and returns how many leading jobs got an outcome, at least 1. Jobs after those stay pending.
std::size_t run_editor_process(const EditorProcessContext& context, std::span<const EditorJob> jobs,
                               std::size_t first_index, const std::optional<std::filesystem::path>& config_xml,
                               std::span<EditorJobOutcome> outcomes);

// The job log's line that the batch's editor is starting (jobs not empty).
std::string editor_start_line(const EditorProcessContext& context, std::span<const EditorJob> jobs);

// Whether a line the editor printed is worth the job log (its start-up chatter is not).
bool editor_line_worth_logging(std::string_view line);

// Whether the marker file names the scene of the path text (case and surrounding space ignored).
bool marker_names_scene(const std::filesystem::path& marker, std::string_view path_text);

// Where an editor without windows (the stand-in on this system) takes its save request and
// reports an open question, beside the other link files.
std::filesystem::path windowless_save_request(const EditorMarkers& markers);
std::filesystem::path windowless_question_report(const EditorMarkers& markers);

}  // namespace vrn
