#pragma once
// Having GIANTS Editor open and save a list of i3d scenes safely: scenes that read another
// scene's shapes file are saved first, every file the editor may rewrite is backed up, the
// editor link is installed for the length of the run, the scenes are saved in batches of up to
// nine per editor process (the further ones opened from a prepared Recent Files list), and each
// expected file is compared with its backup afterwards, so that a report names only the files
// that really changed and the backup keeps only what it needs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/filestamp.hpp"
#include "core/editor/automation/process.hpp"

namespace vrn {

struct Backup;

// How to drive GIANTS Editor for one command, from the settings.
struct EditorRun {
    std::filesystem::path exe;
    std::filesystem::path scratch_dir;  // <data>/editor, or the relative "editor" without a data folder
    std::uint64_t timeout_secs = 600;   // clamped to 60..3600
    bool visible = false;               // the driver shows the editor window; never set by the settings
};

// The text naming a path in job-log lines, messages and reports.
using DisplayName = std::function<std::string(const std::filesystem::path&)>;

// One entry per job, in job order: the job's report, or why it was not saved.
using EditorJobResults = std::vector<Result<EditorRunReport>>;

// Runs one editor process over a batch; the real one is run_editor_process. Answers how many
// leading jobs of the batch it handled.
using EditorProcessRunner = std::function<std::size_t(
    const EditorProcessContext& context, std::span<const EditorJob> jobs, std::size_t first_index,
    const std::optional<std::filesystem::path>& config_xml, std::span<EditorJobOutcome> outcomes)>;

// How the editor is driven: the real editor at its real pace, unless a test says otherwise.
struct EditorDriver {
    EditorProcessRunner process = &run_editor_process;
    EditorTimings timings;
};

// Scenes per editor process.
inline constexpr std::size_t editor_batch_limit = 9;

// Where the batch that begins with job `first` ends (one past its last job): at most nine jobs,
// and a scene whose path holds ";" (the separator of the Recent Files list) only first.
std::size_t editor_batch_end(std::span<const EditorJob> jobs, std::size_t first);

// Writes to `target` a copy of the settings folder's "editor.xml" whose Recent Files list names
// the scenes, in order. Answers the target, or none when a path holds ";", editor.xml cannot be
// read or holds no single file_recent element, or the target cannot be written. editor.xml itself
// is never changed.
std::optional<std::filesystem::path> set_editor_recent_files(const std::filesystem::path& settings_folder,
                                                             std::span<const std::filesystem::path> i3ds,
                                                             const std::filesystem::path& target);

// Has GIANTS Editor open and save the jobs' scenes; `backup` is the caller's open backup of the
// change, which gains a record of every expected file before the editor starts. Fails as a whole
// only when the run cannot start (no editor, no settings folder, a backup or link file that
// cannot be written); otherwise answers one entry per job.
Result<EditorJobResults> run_editor_jobs(const std::vector<EditorJob>& jobs, const DisplayName& display_name,
                                         Backup& backup, const std::filesystem::path& exe,
                                         const std::filesystem::path& scratch_dir, std::chrono::seconds timeout,
                                         const EditorDriver& driver = {});

// One job per scene, expecting the scene and the files named after it, named relative to the map
// folder. A failed entry's text says the files were restored: the caller rolls its backup back
// before it shows that text, and a caller that keeps the change reports the failure without it.
Result<EditorJobResults> resave_i3ds_in_editor(const std::filesystem::path& map_dir,
                                               const std::vector<std::filesystem::path>& i3ds, Backup& backup,
                                               const EditorRun& run, const EditorDriver& driver = {});
// The one scene's report or failure; "GIANTS Editor saved nothing." when no entry came back.
Result<EditorRunReport> resave_i3d_in_editor(const std::filesystem::path& map_dir, const std::filesystem::path& i3d,
                                             Backup& backup, const EditorRun& run);

// The last entry of a run's results: its report, or its failure.
Result<EditorRunReport> last_editor_report(Result<EditorJobResults> results);

}  // namespace vrn
