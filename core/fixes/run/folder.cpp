// The run steps that work on the map's folder as a whole: the icon split, empty folders, and the two
// fixes that have GIANTS Editor save i3d files again.

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <vector>
#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/editor/automation/cacherefresh.hpp"
#include "core/fixes/steps/cleanup.hpp"
#include "core/fixes/steps/icon_split.hpp"
#include "core/fixes/steps/resave_map.hpp"
#include "core/fixes/steps/shapes.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/fixes/run/editor.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

constexpr struct {
    std::string_view needs_editor = "{} not saved again: set the GIANTS Editor location in Settings";
} kTexts;

// Without an editor the files it would save are left as they are, and the fixes beside it still
// run: the plan lists them as skipped for the same reason.
FixDone left_without_editor(std::size_t files) {
    if (files == 0) return FixDone{};
    return FixDone{0, 0, fmt::format(fmt::runtime(kTexts.needs_editor), plural_count(files, "i3d file")), files};
}

Result<FixDone> run_icon_split(const FixRunInputs& in) {
    return apply_icon_split(in.work_dir, in.env.mod_name, in.backup);
}

// The removals of the folder and its sub-folders, from the bottom up; each takes only an empty
// folder, so a file that arrived meanwhile is never taken along. None when the tree cannot be read.
std::optional<std::vector<PlannedWrite>> empty_tree_removals(const fs::path& folder) {
    std::vector<PlannedWrite> removals;
    std::vector<fs::path> below;
    std::vector<fs::directory_entry> entries;
    if (file_ops().list_folder(folder, entries)) return std::nullopt;
    for (const fs::directory_entry& entry : entries) {
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec)) below.push_back(entry.path());
    }
    for (const fs::path& sub : below) {
        auto inner = empty_tree_removals(sub);
        if (!inner) return std::nullopt;
        std::ranges::move(*inner, std::back_inserter(removals));
    }
    removals.push_back(PlannedWrite::folder_removal(folder));
    return removals;
}

// A folder that cannot be removed is left out silently.
bool removed_empty_tree(Backup& backup, const fs::path& folder) {
    const auto removals = empty_tree_removals(folder);
    if (!removals || !apply_planned_writes(backup, *removals)) return false;
    return !path_entry_exists(folder);
}

Result<FixDone> run_empty_dirs(const FixRunInputs& in) {
    std::uint64_t removed = 0;
    for (const fs::path& folder : fix_empty_dirs(in.work_dir).folders) {
        std::vector<fs::path> below;
        if (prune_empty_dirs(folder, below)) continue;  // something arrived since it was planned
        if (!removed_empty_tree(in.backup, folder)) continue;
        job_log("", fmt::format("  removed {}", rel_path(in.work_dir, folder)));
        ++removed;
    }
    return FixDone{removed, 0, fmt::format("{} removed", plural_count(removed, "empty folder"))};
}

// ", 1 not saved (a.i3d: why)" or "; 1 not saved (...)"; empty without notes.
std::string not_saved_suffix(std::string_view lead, const std::vector<std::string>& notes) {
    if (notes.empty()) return {};
    return fmt::format("{}{} not saved ({})", lead, notes.size(), fmt::join(notes, "; "));
}

Result<FixDone> run_shapes(const FixRunInputs& in) {
    auto files = list_files(in.work_dir);
    if (!files) return fail(std::move(files.error()));
    const FixPlanStep step = fix_shapes(in.work_dir, *files, [](std::string_view) { return false; });
    std::vector<std::string> i3ds;
    for (const FixNote& item : step.items) i3ds.push_back(item.path);
    if (i3ds.empty()) return FixDone{};
    if (!in.options.editor) return left_without_editor(i3ds.size());
    auto saved = apply_fixes_step(in.work_dir, in.backup, i3ds, *in.options.editor);
    if (!saved) return fail(std::move(saved.error()));
    const std::uint64_t done = saved->saved == 0 && !saved->notes.empty() ? 1 : saved->saved;
    return FixDone{done, 0,
                   fmt::format("{} saved again in GIANTS Editor{}", plural_count(saved->saved, "i3d file"),
                               not_saved_suffix(", ", saved->notes))};
}

struct ResaveTally {
    std::vector<std::string> parts;
    std::string suffix;
    std::uint64_t done = 0;
};

Status resave_map_i3d(const FixRunInputs& in, const EditorRun& editor, ResaveTally& tally) {
    auto files = locate_map_files(in.work_dir, in.env.game_dir, std::nullopt);
    if (!files) return fail(std::move(files.error()));
    auto report = refresh_map_caches(*files, in.backup, editor);
    if (!report) return fail(std::move(report.error()));
    tally.parts.push_back(fmt::format("{} ({} changed)", rel_path(in.work_dir, files->map_i3d),
                                      plural_count(report->changed.size(), "file")));
    tally.done = 1;
    return {};
}

Result<FixDone> run_resave_map(const FixRunInputs& in) {
    const ResaveMapPlan plan = fix_resave_map(in.work_dir, in.result.facts);
    if (!in.options.editor) return left_without_editor(plan.others.size() + (plan.map_i3d ? 1 : 0));
    ResaveTally tally;
    if (plan.map_i3d)
        if (auto saved = resave_map_i3d(in, *in.options.editor, tally); !saved) return fail(std::move(saved.error()));
    if (!plan.others.empty()) {
        auto saved = apply_fixes_step(in.work_dir, in.backup, plan.others, *in.options.editor);
        if (!saved) return fail(std::move(saved.error()));
        if (saved->saved > 0)
            tally.parts.push_back(plural_count(saved->saved, tally.done > 0 ? "other i3d file" : "i3d file"));
        tally.done += saved->saved == 0 && !saved->notes.empty() ? 1 : saved->saved;
        tally.suffix = not_saved_suffix("; ", saved->notes);
    }
    const std::string parts =
        tally.parts.empty() ? std::string("nothing") : fmt::format("{}", fmt::join(tally.parts, " and "));
    return FixDone{tally.done, 0, fmt::format("{} saved again in GIANTS Editor{}", parts, tally.suffix)};
}

}  // namespace

Result<FixDone> run_step_icon_split(const FixRunInputs& in) { return run_icon_split(in); }
Result<FixDone> run_step_shapes(const FixRunInputs& in) { return run_shapes(in); }
Result<FixDone> run_step_resave_map(const FixRunInputs& in) { return run_resave_map(in); }
Result<FixDone> run_step_empty_dirs(const FixRunInputs& in) { return run_empty_dirs(in); }

}  // namespace vrn
