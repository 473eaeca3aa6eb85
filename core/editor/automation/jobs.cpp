/*
 * Runs GIANTS Editor over a list of i3d scenes and reports, for each scene, which files really
 * changed. A run first saves the scenes that read a job's shapes file, through a nested run of its
 * own. It then records every expected file in the backup, installs a script and marker files for
 * the editor, and starts editor processes batch by batch. Afterwards the files are compared with
 * their earlier stamps and their backup to build the reports. The order matters: nothing is opened
 * in the editor before its files are recorded, and the nested run is over before the outer one
 * installs its link files.
 */
#include "core/editor/automation/jobs.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/formats/xml/xmledit.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/editorlink.hpp"
#include "core/editor/automation/i3dside.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/editordetect.hpp"
#include "core/base/pathtext.hpp"
#include "platform/windows.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this file says to the user.
constexpr struct {
    std::string_view editor_missing = "GIANTS Editor not found at {}. Check Settings.";
    std::string_view saving_sharer_first =
        "{} reads the shapes file of {}: saving it first, so it gets a shapes file of its own.";
    std::string_view sharer_not_saved =
        "{} reads the same shapes file and could not be saved first ({}), so this i3d was not saved: saving it "
        "would leave the other one with the wrong shapes.";
    std::string_view comparing = "Comparing the files with their backup\u2026";
    std::string_view stopped = "Stopped.";
    std::string_view not_reached = "GIANTS Editor did not get to it.";
    std::string_view written_unchanged = "{} {} written again unchanged.";
    std::string_view more_file = "more file";
    std::string_view saved_nothing = "GIANTS Editor saved nothing.";
} editorjobs_texts;

constexpr std::string_view editor_config_name = "editor.xml";
constexpr std::string_view job_marker_text = "1";

// ---- paths compared component by component, "/" and "\" alike, letter case counting ----

fs::path path_key(const fs::path& path) {
    std::string text = generic_path_utf8(path);
    std::ranges::replace(text, '\\', '/');
    return utf8_path(text);
}

// Compares text alone, without asking the disk: a relative and an absolute path to one file count
// as different, and so do "Maps/a.i3d" and "maps/a.i3d".
bool same_path(const fs::path& a, const fs::path& b) { return path_key(a) == path_key(b); }

bool holds_path(const std::vector<fs::path>& list, const fs::path& path) {
    return std::ranges::any_of(list, [&](const fs::path& p) { return same_path(p, path); });
}

// A path that cannot be made absolute goes on as given instead of stopping the run.
fs::path absolute_or_given(const fs::path& path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    return ec ? path : full;
}

// ---- the Recent Files list of the editor's configuration ----

// RE2's \s knows ASCII only: the white space is spelled out as Unicode White_Space.
#define VRN_RECENT_WS \
    R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])"
// Matches only a self-closing element whose single attribute is files. An element with a further
// attribute is not found, and the caller then works without the list.
constexpr std::string_view recent_files_pattern = "<file_recent" VRN_RECENT_WS "+files=\"[^\"]*\"" VRN_RECENT_WS "*/>";
#undef VRN_RECENT_WS

// The byte range of the one file_recent element; none when there is not exactly one.
std::optional<std::pair<std::size_t, std::size_t>> single_recent_files_element(std::string_view text) {
    // Compiled once, on the first call, and reused by later ones.
    static const RE2 pattern = [] {
        RE2::Options options;
        options.set_log_errors(false);
        return RE2(re2::StringPiece(recent_files_pattern.data(), recent_files_pattern.size()), options);
    }();
    const re2::StringPiece input(text.data(), text.size());
    std::optional<std::pair<std::size_t, std::size_t>> found;
    std::size_t from = 0;
    re2::StringPiece match;
    while (from <= text.size() && pattern.Match(input, from, text.size(), RE2::UNANCHORED, &match, 1)) {
        // With two elements it is unclear which one the editor reads, so neither is replaced.
        if (found) return std::nullopt;  // a second one
        // The match points into the text itself, so the pointer difference is the byte offset of
        // the element.
        const auto start = static_cast<std::size_t>(match.data() - text.data());
        found = std::pair(start, start + match.size());
        from = found->second;  // a match is never empty
    }
    return found;
}

// A path as the list writes it: "/" separators, escaped as an attribute value.
std::string xml_attribute_text(std::string_view path) {
    std::string slashed(path);
    std::ranges::replace(slashed, '\\', '/');
    return escape_attr_value(slashed);
}

// ---- the state of one run ----

struct BeforeState {
    fs::path path;
    std::optional<FileStamp> stamp;
};

// Holds references to the arguments of run_editor_jobs, so it must not outlive that call. Nested
// runs receive the same object, and with it the same backup and scratch folder.
struct RunArgs {
    const DisplayName& display_name;
    Backup& backup;
    const fs::path& exe;
    const fs::path& scratch_dir;
    std::chrono::seconds timeout;
    const EditorDriver& driver;
};

struct RunState {
    std::vector<BeforeState> before;
    // Expected files that had no backup record until this run made one. Only their records may be
    // dropped again; an older record belongs to an earlier change that may still have to be
    // undone.
    std::vector<fs::path> fresh;
};

const BeforeState* before_state_of(const RunState& state, const fs::path& path) {
    for (const BeforeState& b : state.before)
        if (same_path(b.path, path)) return &b;
    return nullptr;
}

// Removes the user script and the link files when the run ends, however it ends.
struct LinkInstalled {
    fs::path script;
    EditorMarkers markers;
    bool active = false;

    // Failures are ignored: a file left over is deleted by the next run.
    void remove() {
        if (!active) return;
        // Cleared before the deletions, so the destructor does nothing after an explicit remove().
        active = false;
        const FileOps& ops = file_ops();
        for (const fs::path* p : {&script, &markers.job, &markers.opened, &markers.saved, &markers.close,
                                  &markers.closing, &markers.editor_xml})
            (void)ops.remove(*p);
    }
    ~LinkInstalled() { remove(); }
};

// Declared ahead because save_sharers_first and run_jobs call each other.
Result<EditorJobResults> run_jobs(const std::vector<EditorJob>& jobs, const RunArgs& args,
                                  const std::vector<fs::path>& enclosing);

// ---- scenes that read another scene's shapes file ----

std::vector<fs::path> sharer_expected_files(const fs::path& scene) {
    std::vector<fs::path> expected{scene};
    for (fs::path& sibling : i3d_sibling_files(scene)) expected.push_back(std::move(sibling));
    // Listed even when it does not exist yet: a scene that borrows another's shapes gets a shapes
    // file of its own from this save, and the backup has to know about it beforehand.
    expected.push_back(fs::path(scene) += ".shapes");
    // A shapes file already listed as a sibling is not listed twice in a row.
    std::vector<fs::path> out;
    for (fs::path& p : expected)
        if (out.empty() || !same_path(out.back(), p)) out.push_back(std::move(p));
    return out;
}

// The pre jobs of the scenes that read a job's shapes file. A scene that an enclosing run saves
// (or one of this run's jobs before it) gets none, so scenes that read each other's shapes
// files cannot start runs without end.
std::vector<EditorJob> sharer_jobs(const std::vector<EditorJob>& jobs, const RunArgs& args,
                                   const std::vector<fs::path>& enclosing) {
    std::vector<EditorJob> pre;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        for (const fs::path& sharer : i3ds_sharing_shapes(jobs[j].i3d)) {
            if (std::ranges::any_of(pre, [&](const EditorJob& p) { return same_path(p.i3d, sharer); })) continue;
            // With jobs B, A where B reads A's shapes file, B's own job already comes first and no
            // pre job is needed. With A, B it would come too late, so B gets one.
            const auto earlier = std::span(jobs).first(j);
            if (std::ranges::any_of(earlier, [&](const EditorJob& e) { return same_path(e.i3d, sharer); })) continue;
            // If A and B read each other's shapes files, the run for A starts a nested run for B.
            // There A turns up as a sharer of B, but it is in the enclosing list and is skipped,
            // which ends the recursion.
            if (holds_path(enclosing, sharer)) continue;
            pre.push_back({sharer, sharer_expected_files(sharer)});
            job_log("", fmt::format(editorjobs_texts.saving_sharer_first, args.display_name(sharer),
                                    args.display_name(jobs[j].i3d)));
        }
    }
    return pre;
}

// Saves the scenes that read the jobs' shapes files first. Answers the results to return in
// place of running the jobs when one of them could not be saved; none to go on.
Result<std::optional<EditorJobResults>> save_sharers_first(const std::vector<EditorJob>& jobs, const RunArgs& args,
                                                           const std::vector<fs::path>& enclosing) {
    const std::vector<EditorJob> pre = sharer_jobs(jobs, args, enclosing);
    if (pre.empty()) return std::optional<EditorJobResults>();
    std::vector<fs::path> inner = enclosing;
    // All jobs of this run are added, not just the one being shared, so the nested run starts none
    // of them again.
    for (const EditorJob& job : jobs) inner.push_back(job.i3d);
    auto results = run_jobs(pre, args, inner);
    if (!results) return fail(std::move(results.error()));
    // One unsaved scene is enough to hold back the whole run, since saving the jobs would rewrite
    // shapes it still reads.
    const auto failed = std::ranges::find_if(*results, [](const auto& r) { return !r.has_value(); });
    if (failed == results->end()) return std::optional<EditorJobResults>();

    std::vector<std::string> names;
    for (const EditorJob& p : pre) names.push_back(args.display_name(p.i3d));
    const std::string text =
        fmt::format(editorjobs_texts.sharer_not_saved, fmt::join(names, ", "), failed->error().message());
    // The same error is repeated once per job, so the results still line up with the jobs by
    // index.
    return std::optional<EditorJobResults>(EditorJobResults(jobs.size(), fail_msg(text)));
}

// ---- before the editor starts ----

Status create_folder(const fs::path& folder) {
    if (std::error_code ec = file_ops().create_directories(folder)) return fail(io_error(folder, ec));
    return {};
}

// Records every expected file in the backup, noting which records this run adds and each file's
// state before the editor.
Status back_up_expected(const std::vector<EditorJob>& jobs, Backup& backup, RunState& state) {
    for (const EditorJob& job : jobs) {
        for (const fs::path& file : job.expected) {
            // Has to be asked before the next line records the file; afterwards the answer would
            // be yes for every file.
            if (!is_backed_up(backup, file)) state.fresh.push_back(file);
            if (Status saved = record_before_change(backup, file); !saved) return saved;
            // A file expected by two jobs keeps its first stamp. All stamps are taken before the
            // editor starts, so they show the state before the whole run.
            if (!before_state_of(state, file)) state.before.push_back({file, file_stamp(file)});
        }
    }
    return {};
}

Status install_link(LinkInstalled& link) {
    const FileOps& ops = file_ops();
    // Set before the first write, so that a failure halfway still has the destructor remove what
    // was already written.
    link.active = true;
    if (std::error_code ec = ops.write_file(link.script, editor_script_text(link.markers)))
        return fail(io_error(link.script, ec));
    if (std::error_code ec = ops.write_file(link.markers.job, job_marker_text))
        return fail(io_error(link.markers.job, ec));
    return {};
}

// Joins the version parts with dots: 10, 0 and 5 become "10.0.5".
std::string version_text_of(const fs::path& exe) { return fmt::format("{}", fmt::join(editor_version(exe), ".")); }

// ---- the editor processes ----

void run_batches(const std::vector<EditorJob>& jobs, const fs::path& settings_folder,
                 const EditorProcessContext& context, const EditorProcessRunner& process,
                 std::vector<EditorJobOutcome>& outcomes) {
    std::size_t i = 0;
    // Cancelling is noticed here between two processes. Jobs not reached keep their initial
    // outcome, which results_of turns into an error.
    while (i < jobs.size() && !job_cancel_flag.load()) {
        std::size_t end = editor_batch_end(jobs, i);
        std::vector<fs::path> scenes;
        for (std::size_t k = i; k < end; ++k) scenes.push_back(absolute_or_given(jobs[k].i3d));
        // The changed configuration goes to a marker path of this run; the editor's own editor.xml
        // is only read.
        const auto config = set_editor_recent_files(settings_folder, scenes, context.markers.editor_xml);
        if (!config) end = i + 1;  // without the list the editor can open only the scene it starts on
        const auto batch = std::span(jobs).subspan(i, end - i);
        // The runner gets the slice of outcomes that matches its batch, and i as the position of
        // the batch's first job in the whole run.
        const std::size_t handled = process(context, batch, i, config, std::span(outcomes).subspan(i, end - i));
        // The runner may finish fewer jobs than it was given: with a batch of three from 0 and two
        // handled, the next process starts at job 2. Counting at least one keeps the loop moving
        // when it reports none.
        i += std::max<std::size_t>(handled, 1);
    }
}

// ---- after the editor ----

// Completes a saved job's report: the expected files that really changed, the files the editor
// created, and the records this run needs no longer dropped from the backup.
void compare_with_backup(const EditorJob& job, const RunState& state, const RunArgs& args, EditorRunReport& report) {
    std::size_t unchanged = 0;
    for (const fs::path& file : job.expected) {
        const BeforeState* before = before_state_of(state, file);
        const std::optional<FileStamp> now = file_stamp(file);
        // Two empty stamps are equal, so a file that had none before and has none now counts as
        // untouched.
        bool untouched = before && before->stamp == now;
        bool same_bytes = false;
        if (!untouched) {
            // Asked only when the stamp differs. The editor often writes a file again with the
            // same content, and such a file is counted for the note instead of being listed as
            // changed.
            same_bytes = unchanged_since_backup(args.backup, file);
            if (same_bytes)
                ++unchanged;
            else
                report.changed.push_back(args.display_name(file));
        }
        // The record is dropped only if this run added it and the content is still the same, so
        // the backup does not fill up with files nobody changed.
        if ((untouched || same_bytes) && holds_path(state.fresh, file)) forget_backup_file(args.backup, file);
    }
    if (unchanged > 0)
        report.notes.push_back(fmt::format(editorjobs_texts.written_unchanged,
                                           plural_count(unchanged, editorjobs_texts.more_file),
                                           unchanged == 1 ? "was" : "were"));
    // The folder is listed again, and a sibling without an earlier state is taken as created by
    // the editor. This relies on each job's expected list holding the siblings that were there
    // before the run.
    for (const fs::path& created : i3d_sibling_files(job.i3d)) {
        if (before_state_of(state, created)) continue;
        note_new_file(args.backup, created);
        report.changed.push_back(args.display_name(created));
    }
    std::ranges::sort(report.changed);
}

// Gives exactly one result per job, in job order. The errors and reports are moved out of the
// outcomes, which are spent afterwards.
EditorJobResults results_of(const std::vector<EditorJob>& jobs, std::vector<EditorJobOutcome>& outcomes,
                            const RunState& state, const RunArgs& args) {
    EditorJobResults results;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        EditorJobOutcome& outcome = outcomes[k];
        if (auto* error = std::get_if<CoreError>(&outcome.state)) {
            results.push_back(fail(std::move(*error)));
        } else if (auto* report = std::get_if<EditorRunReport>(&outcome.state)) {
            compare_with_backup(jobs[k], state, args, *report);
            results.push_back(std::move(*report));
        } else {
            // Neither an error nor a report means no process settled this job; the cancel flag
            // decides which of the two reasons is given.
            results.push_back(fail_msg(
                std::string(job_cancel_flag.load() ? editorjobs_texts.stopped : editorjobs_texts.not_reached)));
        }
    }
    return results;
}

Result<EditorJobResults> run_jobs(const std::vector<EditorJob>& jobs, const RunArgs& args,
                                  const std::vector<fs::path>& enclosing) {
    // Checked before anything else, so a wrong editor path leaves the backup and the folders
    // untouched.
    std::error_code ec;
    const fs::file_status exe_status = fs::status(args.exe, ec);
    if (ec || !fs::exists(exe_status) || fs::is_directory(exe_status))
        return fail_msg(fmt::format(editorjobs_texts.editor_missing, path_display(args.exe)));

    // Must come before this run's own link files are installed: the nested run uses the same
    // script and scratch paths and deletes them when it ends.
    auto early = save_sharers_first(jobs, args, enclosing);
    if (!early) return fail(std::move(early.error()));
    if (*early) return std::move(**early);

    auto settings = editor_settings_folder(args.exe);
    if (!settings) return fail(std::move(settings.error()));
    const fs::path scripts = *settings / "scripts";
    if (Status made = create_folder(scripts); !made) return fail(std::move(made.error()));
    if (Status made = create_folder(args.scratch_dir); !made) return fail(std::move(made.error()));
    // Still inactive here, so a return before install_link deletes nothing.
    LinkInstalled link{scripts / utf8_path(editor_script_file_name), editor_marker_paths(args.scratch_dir)};
    (void)file_ops().remove(scripts / utf8_path(former_editor_script_file_name));

    RunState state;
    // Once this succeeds every expected file has its record, and only then is the script put where
    // the editor finds it.
    if (Status saved = back_up_expected(jobs, args.backup, state); !saved) return fail(std::move(saved.error()));
    if (Status installed = install_link(link); !installed) return fail(std::move(installed.error()));

    // The foreground window is read here, while no editor of this run has started yet.
    const EditorProcessContext context{
        version_text_of(args.exe),     link.markers,       args.timeout, args.exe, args.display_name, jobs.size(),
        platform::foreground_window(), args.driver.timings};
    std::vector<EditorJobOutcome> outcomes(jobs.size());
    run_batches(jobs, *settings, context, args.driver.process, outcomes);
    // The editor is done with the link files, so they go before the comparison instead of staying
    // until the function returns.
    link.remove();
    job_log("", editorjobs_texts.comparing);
    return results_of(jobs, outcomes, state, args);
}

}  // namespace

// The result is always past first, so a batch is never empty, even when the first path itself
// holds a ";". Such a path can still be joined by later ones here; set_editor_recent_files then
// refuses the list and run_batches cuts the batch to that one scene.
std::size_t editor_batch_end(std::span<const EditorJob> jobs, std::size_t first) {
    std::size_t end = first + 1;
    while (end < jobs.size() && end - first < editor_batch_limit &&
           utf8_lossy(path_utf8(jobs[end].i3d)).find(';') == std::string::npos)
        ++end;
    return end;
}

std::optional<fs::path> set_editor_recent_files(const fs::path& settings_folder, std::span<const fs::path> i3ds,
                                                const fs::path& target) {
    std::vector<std::string> texts_of_paths;
    for (const fs::path& i3d : i3ds) texts_of_paths.push_back(utf8_lossy(path_utf8(i3d)));
    // The list separates its paths with ";", so a path holding one would be read as two. This
    // looks at absolute paths, where a parent folder can bring in a ";" that the job's own path
    // did not show.
    if (std::ranges::any_of(texts_of_paths, [](const std::string& t) { return t.find(';') != std::string::npos; }))
        return std::nullopt;

    auto bytes = read_file(settings_folder / utf8_path(editor_config_name));
    // The pattern works on UTF-8 text, so a configuration in another encoding is left alone and
    // the scenes are opened one at a time.
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    const auto element = single_recent_files_element(*bytes);
    if (!element) return std::nullopt;

    std::string list;
    // Two scenes C:\m\a.i3d and C:\m\b.i3d become "C:/m/a.i3d;C:/m/b.i3d".
    for (const std::string& text : texts_of_paths) {
        if (!list.empty()) list += ';';
        list += xml_attribute_text(text);
    }
    // Everything before and after the element is copied byte for byte, so the user's other editor
    // settings stay in force.
    std::string out = bytes->substr(0, element->first);
    out += "<file_recent files=\"" + list + "\"/>";
    out += std::string_view(*bytes).substr(element->second);
    if (std::error_code ec = file_ops().write_file(target, out)) return std::nullopt;
    return target;
}

Result<EditorJobResults> run_editor_jobs(const std::vector<EditorJob>& jobs, const DisplayName& display_name,
                                         Backup& backup, const fs::path& exe, const fs::path& scratch_dir,
                                         std::chrono::seconds timeout, const EditorDriver& driver) {
    const RunArgs args{display_name, backup, exe, scratch_dir, timeout, driver};
    // The outermost run has no enclosing scenes; nested runs build their list from here.
    return run_jobs(jobs, args, {});
}

Result<EditorJobResults> resave_i3ds_in_editor(const fs::path& map_dir, const std::vector<fs::path>& i3ds,
                                               Backup& backup, const EditorRun& run, const EditorDriver& driver) {
    std::vector<EditorJob> jobs;
    for (const fs::path& i3d : i3ds) {
        // Expects the scene and the files named after it. Layers the scene refers to are not in
        // this list, unlike the one refresh_map_caches builds.
        EditorJob job{i3d, {i3d}};
        for (fs::path& sibling : i3d_sibling_files(i3d)) job.expected.push_back(std::move(sibling));
        jobs.push_back(std::move(job));
    }
    const DisplayName name = [map_dir](const fs::path& p) { return rel_path(map_dir, p); };
    return run_editor_jobs(jobs, name, backup, run.exe, run.scratch_dir, std::chrono::seconds(run.timeout_secs),
                           driver);
}

Result<EditorRunReport> last_editor_report(Result<EditorJobResults> results) {
    if (!results) return fail(std::move(results.error()));
    if (results->empty()) return fail_msg(std::string(editorjobs_texts.saved_nothing));
    // The last job may itself have failed, in which case its error is what the caller gets.
    return std::move(results->back());
}

Result<EditorRunReport> resave_i3d_in_editor(const fs::path& map_dir, const fs::path& i3d, Backup& backup,
                                             const EditorRun& run) {
    // A single scene makes a single job, so the last report is that scene's own.
    return last_editor_report(resave_i3ds_in_editor(map_dir, {i3d}, backup, run));
}

}  // namespace vrn
