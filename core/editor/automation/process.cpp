/*
 * Drives one editor process through a batch of scenes: it starts the editor on the first scene,
 * opens the further ones through Recent Files, saves each, and closes the editor at the end.
 * Progress is learned by polling, from marker files that the editor script writes, and failing
 * those from the window title and the scene's file stamp. The waits share one EditorWatch and run
 * editor_watch_step at their polls, which is where a stop request, a show request or an editor
 * question is noticed. A turn ends as a report, a failure or "not opened", and run_editor_process
 * turns that into outcomes and the number of leading jobs handled. Marker files must be cleared
 * before the command they answer is given, or old ones would count as fresh confirmation.
 */
#include "core/editor/automation/process.hpp"

#include <array>
#include <memory>
#include <thread>
#include <utility>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/filestamp.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/automation/windows.hpp"
#include "core/store/settings.hpp"
#include "platform/launch.hpp"
#include "platform/process.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Marks the editor's own output in the job log; the app's lines go through log_line with an empty
// prefix.
constexpr std::string_view output_prefix = "GE | ";

// Compared with the whole trimmed line, so a longer message that merely contains "onSave" is still
// logged.
constexpr std::array<std::string_view, 8> chatter_lines = {"onSave",         "onFileOpen",      "onStart",
                                                           "Main System",    "Audio System",    "Render System",
                                                           "Physics System", "Hardware Profile"};
// Compared with the beginning of the trimmed line, for messages whose rest varies.
constexpr std::array<std::string_view, 8> chatter_starts = {"onSelectionChanged",
                                                            "Registry index",
                                                            "[DirectStorage]",
                                                            "Successfully created swap chain",
                                                            "Copyright (c)",
                                                            "PID:",
                                                            "Info: lua custom error handler",
                                                            "Started "};

using MaybeStamp = std::optional<FileStamp>;

// The scene comes first, then the expected files in job order. A file without a stamp keeps its
// place as an empty entry, so two results for the same job compare position by position.
std::vector<MaybeStamp> stamps_of(const EditorJob& job) {
    std::vector<MaybeStamp> out{file_stamp(job.i3d)};
    for (const fs::path& file : job.expected) out.push_back(file_stamp(file));
    return out;
}

// The result is dropped on purpose: the file is often not there, and a failed removal does not
// stop the run.
void delete_quietly(const fs::path& path) { (void)file_ops().remove(path); }

// Cuts off fractions instead of rounding, so 2.9 seconds gives "2".
std::string whole_seconds(Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

void log_line(std::string_view text) { job_log("", text); }

// Sleeps the interval; the watch steps run between sleeps.
void pause(std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }

// A job's failure text, already logged where the log needs more than the failure itself.
struct Failure {
    // Becomes the job's error message in run_editor_process, so it must read as a complete message
    // to the user.
    std::string text;
};

// The state of one editor process between polls.
struct EditorWatch {
    // Held by reference: the context must outlive the watch.
    const EditorProcessContext& context;
    std::unique_ptr<StartedProcess> process;
    // Stays 0 until run_editor_process fills it in from the started process; the window calls
    // depend on it.
    std::uint32_t pid = 0;
    Clock::time_point editor_start;
    // The question logged last, so that a dialog staying open over many polls is logged once.
    std::optional<std::string> last_question;
    // Set only when showing the windows succeeded, so a reveal request is tried again at each poll
    // until then.
    bool shown = false;
    // Never goes back to false. It selects the slower or faster load poll and tells whether
    // main_window may be used.
    bool main_seen = false;
    // Meaningful only once main_seen is set; wait_for_load refreshes it whenever it finds the
    // window.
    platform::WindowHandle main_window = 0;
};

bool windowless() { return !platform::other_programs_windows_exist(); }

// The main window and its title; where other programs' windows cannot be seen, the running
// process stands for a main window without title or menu.
std::optional<EditorMainWindow> find_main_window(EditorWatch& w) {
    if (windowless()) {
        if (!w.process->running()) return std::nullopt;
        // With no title to match, only the opened marker can confirm a load in this mode.
        return EditorMainWindow{};
    }
    return editor_main_window(w.pid);
}

// Must be asked for while the editor still runs, since the dialog goes away with the process; the
// timeout paths therefore build their text before ending it.
std::string dialog_note(const EditorWatch& w) {
    return editor_dialog_note(w.pid, windowless_question_report(w.context.markers));
}

// Returns only when the process is reported as ended, repeating the kill after each second of
// waiting, with no upper limit.
void end_by_force(EditorWatch& w) {
    w.process->kill_group();
    while (!w.process->wait_for(std::chrono::milliseconds(1000))) w.process->kill_group();
}

// The log and the job get different endings. The restoring named in the returned text is not done
// here; it is left to the caller's backup.
Failure end_editor_with_failure(EditorWatch& w, const std::string& text) {
    end_by_force(w);
    log_line(text + " GIANTS Editor was closed.");
    return {text + " The editor was closed and the files were restored."};
}

// Run at every poll of the waits: the stop and show requests, hiding, focus and questions.
std::optional<Failure> editor_watch_step(EditorWatch& w) {
    // Checked first, so a stop request also works while the editor is being shown.
    if (job_cancel_flag.load()) return end_editor_with_failure(w, "Stopped.");
    // While a reveal is requested, hiding, focus and question handling are all skipped, because
    // the user can see the windows.
    if (job_reveal_flag.load()) {
        if (!w.shown && platform::show_process_windows(w.pid)) {
            w.shown = true;
            log_line("GIANTS Editor is shown. Leave it alone; the app still drives it.");
        }
        return std::nullopt;
    }
    const auto question = platform::hide_process_windows(w.pid, windowless_question_report(w.context.markers));
    if (!question) {
        // Focus goes back only when no question is open; otherwise the user could not answer the
        // dialog.
        platform::return_focus(w.pid, w.context.focus_window);
        // Forgetting the question lets the same text be logged again if the editor asks it a
        // second time.
        w.last_question.reset();
    } else if (question != w.last_question) {
        log_line("GIANTS Editor asks \"" + *question + "\". Answer it in the window in the middle of the screen.");
        w.last_question = question;
    }
    return std::nullopt;
}

// Waits out a fixed time in short steps instead of one long sleep, so a stop request or a question
// is noticed within about one step.
std::optional<Failure> settle(EditorWatch& w) {
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < w.context.timings.settle) {
        if (auto failure = editor_watch_step(w)) return failure;
        pause(w.context.timings.settle_step);
    }
    return std::nullopt;
}

// What each turn knows about its scene.
struct SceneFacts {
    std::string name;
    // Absolute and normalized, the form in which titles, menu items and marker contents are
    // compared.
    std::string path_text;
    std::string file_name_text;
    // The load and the save share one time limit counted from here. With a timeout of 600 s and a
    // scene confirmed and settled after 500 s, about 100 s remain for the save.
    Clock::time_point wait_start;
};

SceneFacts scene_facts(const EditorProcessContext& context, const EditorJob& job, Clock::time_point wait_start) {
    std::error_code ec;
    fs::path absolute = fs::absolute(job.i3d, ec);
    // If no absolute path can be formed, the path is used as given.
    if (ec) absolute = job.i3d;
    return {context.display_name ? context.display_name(job.i3d) : path_display(job.i3d),
            normalize_path_text(path_display(absolute)), to_lower_unicode(path_display(job.i3d.filename())),
            wait_start};
}

// The full path may stand anywhere in the title. The bare file name counts only when the title
// shows no path at all: for "a/map.i3d", a title holding "b/map.i3d" has a slash and is refused,
// while one with just "map.i3d" is accepted.
bool title_names_scene(std::string_view title, const SceneFacts& scene) {
    const std::string text = normalize_path_text(title);
    if (text.find(scene.path_text) != std::string::npos) return true;
    return text.find('/') == std::string::npos && text.find(scene.file_name_text) != std::string::npos;
}

struct Loaded {
    std::string note;
    EditorMainWindow main;
};

// Polls until the opened marker names the scene or the title has named it long enough. A process
// that exits, a stop request and the time limit each end the wait with a failure.
std::variant<Loaded, Failure> wait_for_load(EditorWatch& w, const SceneFacts& scene) {
    const EditorTimings& t = w.context.timings;
    // When the title first named the scene; a plain time point and a flag (an optional time point
    // trips a false maybe-uninitialized warning of the optimised build).
    Clock::time_point title_match_start{};
    bool title_matching = false;
    for (;;) {
        if (!w.process->running()) {
            log_line("GIANTS Editor closed before the i3d finished loading.");
            return Failure{"GIANTS Editor closed before the i3d finished loading. Nothing was changed."};
        }
        if (auto failure = editor_watch_step(w)) return *failure;
        if (Clock::now() - scene.wait_start > w.context.timeout) {
            const std::string text = "GIANTS Editor did not finish loading " + scene.name + " within " +
                                     whole_seconds(w.context.timeout) + " seconds." + dialog_note(w);
            return end_editor_with_failure(w, text);
        }
        const auto main = find_main_window(w);
        if (main) {
            if (!w.main_seen) log_line("GIANTS Editor is up; loading " + scene.name + "…");
            w.main_seen = true;
            w.main_window = main->window;
            // Looked at only once a main window is found, because the save command that follows
            // needs that window. The marker is conclusive, so no further delay is applied.
            if (marker_names_scene(w.context.markers.opened, scene.path_text))
                return Loaded{"Scene load confirmed by the editor script.", *main};
        }
        if (main && title_names_scene(main->title, scene)) {
            if (!title_matching) title_match_start = Clock::now();
            title_matching = true;
            if (Clock::now() - title_match_start > t.title_names_scene_for)
                return Loaded{"Scene load assumed from the window title (the editor script did not report in).", *main};
        } else {
            // The title must name the scene without a break. If 5 s were required and the match
            // broke off after 3 s, the count would start again from zero.
            title_matching = false;
        }
        pause(w.main_seen ? t.load_poll : t.load_poll_before_window);
    }
}

// True means only that the request was delivered; wait_for_save finds out whether the scene was
// written. False covers both a missing menu command and one that could not be posted.
bool send_save_command(EditorWatch& w, const EditorMainWindow& main) {
    if (windowless()) return platform::ask_windowless_program_to_save(windowless_save_request(w.context.markers));
    const auto id = find_save_command(main.window);
    return id && platform::post_menu_command(main.window, *id);
}

struct Saved {
    std::string note;
};

// Both confirmations are checked before the process state, so an editor that saved and then exited
// still counts as saved. `before` has to be taken before the Save command is sent, or a quick save
// would already be part of it and no change would show.
std::variant<Saved, Failure> wait_for_save(EditorWatch& w, const EditorJob& job, const SceneFacts& scene,
                                           const MaybeStamp& before, Clock::time_point save_start) {
    const EditorTimings& t = w.context.timings;
    for (;;) {
        if (marker_names_scene(w.context.markers.saved, scene.path_text))
            return Saved{"Save confirmed by the editor script."};
        // The changed stamp alone is not enough: the delay gives the script's marker, the stronger
        // evidence, time to arrive first.
        if (file_stamp(job.i3d) != before && Clock::now() - save_start > t.save_assumed_after)
            return Saved{"Save confirmed by the i3d file changing."};
        if (!w.process->running()) {
            log_line("GIANTS Editor closed before the save was confirmed.");
            return Failure{"GIANTS Editor closed before the save was confirmed. The files were restored."};
        }
        if (auto failure = editor_watch_step(w)) return *failure;
        if (Clock::now() - scene.wait_start > w.context.timeout) {
            const std::string text =
                "GIANTS Editor did not confirm the save of " + scene.name + " in time." + dialog_note(w);
            return end_editor_with_failure(w, text);
        }
        pause(t.save_poll);
    }
}

// A later scene that could not be opened in this editor; it gets an editor of its own.
struct NotOpened {};

// Opens a later scene through File > Recent Files; false (logged) when it is not there or the
// editor does not take the command.
bool open_from_recent_files(EditorWatch& w, const SceneFacts& scene) {
    // Stays empty when no main window was seen, its menu could not be read or the scene is not
    // listed; all of these lead to the same fallback.
    std::optional<std::uint32_t> item;
    if (w.main_seen) {
        if (auto menu = platform::window_menu(w.main_window, recent_files_text_units))
            item = find_menu_item(*menu, scene.path_text, 0);
    }
    if (!item) {
        log_line("It is not in GIANTS Editor's Recent Files; it gets a run of the editor of its own.");
        return false;
    }
    // Cleared before the command is posted. Left in place, they could confirm a scene that comes
    // twice in the batch; deleted afterwards, the new scene's own marker could be lost.
    delete_quietly(w.context.markers.opened);
    delete_quietly(w.context.markers.saved);
    log_line("Opening it (File > Recent Files)…");
    if (!platform::post_menu_command(w.main_window, *item)) {
        log_line("GIANTS Editor did not take the command; it gets a run of the editor of its own.");
        return false;
    }
    return true;
}

using TurnEnd = std::variant<EditorRunReport, Failure, NotOpened>;

// Loads, saves and settles one scene of the batch.
TurnEnd run_turn(EditorWatch& w, const EditorJob& job, std::size_t k, std::size_t number) {
    // `k` is the place in this batch and `number` the place in the whole run, used for the log
    // only: with a first index of 9 and k = 2, the line says "i3d 12".
    const Clock::time_point turn_start = Clock::now();
    // The first scene is opened by the editor's start, so its wait includes the start-up time;
    // later ones count from their own turn.
    SceneFacts scene = scene_facts(w.context, job, k == 0 ? w.editor_start : turn_start);
    if (w.context.total > 1)
        log_line("i3d " + std::to_string(number) + " of " + std::to_string(w.context.total) + ": " + scene.name);
    if (k > 0 && !open_from_recent_files(w, scene)) return NotOpened{};
    const MaybeStamp before = file_stamp(job.i3d);

    auto loaded = wait_for_load(w, scene);
    if (auto* failure = std::get_if<Failure>(&loaded)) return *failure;
    const Loaded load = std::get<Loaded>(std::move(loaded));
    log_line("Loaded after " + whole_seconds(Clock::now() - scene.wait_start) + " s.");
    // Keeps a pause between the confirmed load and the Save command; the one after the save does
    // the same before the next scene is opened or the editor closed.
    if (auto failure = settle(w)) return *failure;

    log_line("Saving (File > Save)…");
    if (!send_save_command(w, load.main))
        return end_editor_with_failure(w, "The Save command was not found in GIANTS Editor's menu.");
    const Clock::time_point save_start = Clock::now();
    auto saved = wait_for_save(w, job, scene, before, save_start);
    if (auto* failure = std::get_if<Failure>(&saved)) return *failure;
    log_line("Saved after " + whole_seconds(Clock::now() - save_start) + " s.");
    if (auto failure = settle(w)) return *failure;

    EditorRunReport report;
    // The order matters: settle_last_outcome reads the save note at index 1 and compares its exact
    // text.
    report.notes = {load.note, std::get<Saved>(saved).note};
    // Counted from the start of the turn, so for the first scene this can be less than the logged
    // load time suggests, which starts before the process does.
    report.seconds =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - turn_start).count());
    return report;
}

// How the editor ended after the close request.
struct Closed {
    std::vector<std::string> notes;
    bool killed = false;
    bool files_settled = true;  // the last scene's files held still over the last polls before a kill
};

// Asks in three steps, each after a longer wait: the close marker for the editor script, one close
// message to the window, then a kill. The stop flag is not looked at here, since the scenes are
// already saved and the kill limits the wait.
Closed close_editor(EditorWatch& w, const EditorJob& last_job) {
    const EditorTimings& t = w.context.timings;
    Closed closed;
    log_line("Closing GIANTS Editor…");
    // A failed write is only noted, because the window message and the kill still follow.
    if (auto written = write_file(w.context.markers.close, "1"); !written)
        closed.notes.push_back("Could not ask the editor script to close the editor: " + written.error().io_text());
    const Clock::time_point close_start = Clock::now();
    bool close_message_sent = false, close_message_tried = false;
    std::optional<std::vector<MaybeStamp>> previous, latest;
    while (w.process->running()) {
        if (!job_reveal_flag.load() &&
            !platform::hide_process_windows(w.pid, windowless_question_report(w.context.markers)))
            platform::return_focus(w.pid, w.context.focus_window);
        if (auto main = find_main_window(w); main && !windowless()) platform::redraw_window(main->window);
        if (!close_message_tried && Clock::now() - close_start > t.close_message_after) {
            // Set whether or not the message could be posted, so it is tried only once.
            close_message_tried = true;
            close_message_sent = w.main_seen && !windowless() && platform::post_close(w.main_window);
        }
        // Moves the last poll's stamps to `previous` and takes new ones, which leaves two
        // successive polls to compare at the kill.
        previous = std::exchange(latest, stamps_of(last_job));
        if (Clock::now() - close_start > t.kill_after) {
            end_by_force(w);
            closed.killed = true;
            // Three equal samples are needed: the last two polls and one taken after the kill.
            // Stamps A, B, B and then B count as settled; A, B and then B do not. A kill at the
            // very first poll has no previous sample and counts as unsettled.
            closed.files_settled = previous && previous == latest && stamps_of(last_job) == *latest;
            closed.notes.push_back("The editor did not close on its own and was ended after the save.");
            break;
        }
        pause(t.close_poll);
    }
    std::error_code ec;
    // The script's own marker takes precedence over the window message, as both may have happened.
    if (fs::is_regular_file(w.context.markers.closing, ec))
        closed.notes.push_back("Closed by the editor script (editorExit).");
    else if (close_message_sent)
        closed.notes.push_back("Closed through the editor window.");
    return closed;
}

// A save only assumed from the file's stamp is trusted after a kill when the files held still.
void settle_last_outcome(EditorJobOutcome& outcome, Closed closed, const std::string& name) {
    auto* report = std::get_if<EditorRunReport>(&outcome.state);
    if (report == nullptr) return;
    // Relies on the exact wording in wait_for_save; if the two texts drift apart, a half-written
    // file would pass as saved.
    const bool assumed = report->notes.size() > 1 && report->notes[1] == "Save confirmed by the i3d file changing.";
    if (closed.killed && assumed && !closed.files_settled) {
        const std::string text = "GIANTS Editor was ended while it may still have been writing " + name + ".";
        log_line(text);
        outcome.state = CoreError::msg(text + " The editor was closed and the files were restored.");
        return;
    }
    // The closing notes go into the last scene's report only; the earlier reports stay as their
    // turns left them.
    for (std::string& note : closed.notes) report->notes.push_back(std::move(note));
}

void log_editor_output(std::string_view line) {
    // Filtered before the line is trimmed, because leading white space is one of the reasons to
    // drop a line.
    if (!editor_line_worth_logging(line)) return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    job_log(output_prefix, utf8_lossy(line));
}

Result<std::unique_ptr<StartedProcess>> start_editor(const EditorProcessContext& context, const EditorJob& first,
                                                     const std::optional<fs::path>& config_xml) {
    std::error_code ec;
    // The editor starts in its own program folder, so a relative scene path would be looked up
    // there.
    fs::path scene = fs::absolute(first.i3d, ec);
    if (ec) scene = first.i3d;
    std::vector<std::string> args = {path_utf8(scene), "-noVersionSelection", "-supressChangelog"};
    if (config_xml) {
        args.push_back("-configXML");
        args.push_back(path_utf8(*config_xml));
    }
    auto line = platform::launch_line(context.exe, std::move(args));
    if (!line) return fail_msg(std::string(editor_needs_wine_text));
    ProcessSpec spec;
    spec.program = std::move(line->program);
    spec.args = std::move(line->args);
    spec.working_dir = context.exe.parent_path();
    // A program given as a bare name has no parent folder, and the working directory is then left
    // unset rather than empty.
    if (spec.working_dir->empty()) spec.working_dir.reset();
    auto started = StartedProcess::start(spec, log_editor_output, log_editor_output);
    if (!started) return fail(io_error(context.exe, started.error()));
    return std::move(*started);
}

// Leftovers would mislead the new process's run: an old opened or saved marker could confirm a
// scene too early, an old close marker is a request to close, and an old closing marker would give
// a false closing note.
void delete_link_files_of_a_process(const EditorMarkers& markers) {
    for (const fs::path* marker : {&markers.opened, &markers.saved, &markers.close, &markers.closing})
        delete_quietly(*marker);
}

// The request and report files of a windowless editor belong to one process only; they are gone
// before it starts and after it ended, so no later run mistakes them for its own.
struct WindowlessFilesRemoved {
    // A reference, so the markers must outlive this object.
    const EditorMarkers& markers;
    explicit WindowlessFilesRemoved(const EditorMarkers& m) : markers(m) { remove(); }
    ~WindowlessFilesRemoved() { remove(); }
    // Not copyable, because the destructor of a copy would delete the files while the process
    // still uses them.
    WindowlessFilesRemoved(const WindowlessFilesRemoved&) = delete;
    WindowlessFilesRemoved& operator=(const WindowlessFilesRemoved&) = delete;
    void remove() const {
        delete_quietly(windowless_save_request(markers));
        delete_quietly(windowless_question_report(markers));
    }
};

}  // namespace

// Needs at least one job, as it reads the first without a check. Three jobs give "Starting GIANTS
// Editor for 3 i3d files, a.i3d first (it works out of sight)" when no version is known.
std::string editor_start_line(const EditorProcessContext& context, std::span<const EditorJob> jobs) {
    const std::string first = context.display_name ? context.display_name(jobs[0].i3d) : path_display(jobs[0].i3d);
    // An editor whose version cannot be read is named without one.
    const std::string editor =
        context.version_text.empty() ? std::string("GIANTS Editor") : "GIANTS Editor " + context.version_text;
    if (jobs.size() == 1) return "Starting " + editor + " on " + first + " (it works out of sight)";
    return "Starting " + editor + " for " + std::to_string(jobs.size()) + " i3d files, " + first +
           " first (it works out of sight)";
}

// The answer counts the leading jobs whose outcome was filled in: 0 for an empty batch or too few
// outcome slots, 1 when the editor could not be started, and otherwise up to the failed or last
// handled job. The jobs after that are untouched and left to the caller.
std::size_t run_editor_process(const EditorProcessContext& context, std::span<const EditorJob> jobs,
                               std::size_t first_index, const std::optional<fs::path>& config_xml,
                               std::span<EditorJobOutcome> outcomes) {
    if (jobs.empty() || outcomes.size() < jobs.size()) return 0;
    delete_link_files_of_a_process(context.markers);
    // Declared before the process handle, so it is destroyed after it, and its clean-up also runs
    // on the early returns.
    const WindowlessFilesRemoved windowless_files(context.markers);
    const Clock::time_point editor_start = Clock::now();
    log_line(editor_start_line(context, jobs));
    auto started = start_editor(context, jobs[0], config_xml);
    if (!started) {
        outcomes[0].state = std::move(started.error());
        return 1;
    }
    EditorWatch w{context, std::move(*started), 0, editor_start, {}, false, false, 0};
    w.pid = w.process->id();

    std::size_t handled = 0;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        TurnEnd end = run_turn(w, jobs[k], k, first_index + k + 1);
        // Only a later scene can end this way, so at least one job is handled by then. If the
        // third of four is not opened, `handled` is 2, the editor closes after the second, and the
        // answer is 2.
        if (std::holds_alternative<NotOpened>(end)) break;
        if (auto* failure = std::get_if<Failure>(&end)) {
            // Some failures arrive with the editor already ended and others may not, so the end is
            // made certain before returning.
            end_by_force(w);
            outcomes[k].state = CoreError::msg(std::move(failure->text));
            log_line("GIANTS Editor ran " + whole_seconds(Clock::now() - editor_start) + " s.");
            return k + 1;
        }
        outcomes[k].state = std::get<EditorRunReport>(std::move(end));
        handled = k + 1;
    }
    const EditorJob& last = jobs[handled - 1];
    // The editor is closed before the outcome is judged, because a kill can still turn an assumed
    // save into a failure.
    settle_last_outcome(outcomes[handled - 1], close_editor(w, last),
                        context.display_name ? context.display_name(last.i3d) : path_display(last.i3d));
    log_line("GIANTS Editor closed. " + whole_seconds(Clock::now() - editor_start) + " s in all.");
    return handled;
}

// Drops blank lines, indented lines and known chatter. Reading the first character is possible
// because a line with visible text cannot be empty.
bool editor_line_worth_logging(std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty() || line.front() == '\t' || line.front() == ' ') return false;
    for (std::string_view exact : chatter_lines)
        if (trimmed == exact) return false;
    for (std::string_view start : chatter_starts)
        if (trimmed.starts_with(start)) return false;
    return trimmed.find("XBTC") == std::string_view::npos;
}

// A marker that is missing or cannot be read means "not yet", and the polls simply try again. The
// content must equal the whole path, so a partly written one does not match; `path_text` must
// already be normalized.
bool marker_names_scene(const fs::path& marker, std::string_view path_text) {
    auto bytes = read_file(marker);
    if (!bytes) return false;
    return normalize_path_text(utf8_lossy(*bytes)) == path_text;
}

// Placed beside the close marker, so both sides find it without a further setting.
fs::path windowless_save_request(const EditorMarkers& markers) { return markers.close.parent_path() / "ge_save.txt"; }

fs::path windowless_question_report(const EditorMarkers& markers) {
    return markers.close.parent_path() / "ge_question.txt";
}

}  // namespace vrn
