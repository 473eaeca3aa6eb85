/*
 * Plans and runs the saving again of i3d files that the test run's findings name. The planning
 * function sorts the findings into files to save and files skipped with a reason, and keeps the
 * map's own i3d apart from the others. The run calls that same function again on the current
 * folder, so it shares no state with the plan step. It then saves the map i3d through the cache
 * refresh, the others through the editor's fix step, and joins both outcomes into one summary.
 */
#include "core/fixes/steps/resave_map.hpp"

#include <system_error>
#include <unordered_set>

#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/files.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include <fmt/format.h>
#include "core/editor/automation/cacherefresh.hpp"
#include "core/fixes/run/editor.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutsideNote = "it lies outside the map folder";
constexpr std::string_view kGoneNote = "it is not in the map any more";
constexpr std::string_view kMapI3dNote = "the map i3d: saved again with its terrain files";
constexpr std::string_view kResavedNote = "saved again";

// The run's i3d findings in order: missing attributes or shapes, then files that do not parse.
std::vector<std::string> resave_candidates(const IssueFacts& facts) {
    // The lower-cased path is only the key for duplicates; the list keeps the spelling met first.
    // "maps/A.i3d" followed by "maps/a.i3d" gives one entry, "maps/A.i3d".
    std::vector<std::string> candidates;
    std::unordered_set<std::string> seen;
    for (const auto* list : {&facts.resave_i3ds, &facts.editor_error_i3ds, &facts.parse_error_i3ds})
        for (const std::string& path : *list)
            if (seen.insert(ascii_lower(slash_path(path))).second) candidates.push_back(slash_path(path));
    return candidates;
}

// The map path of the map's own i3d when it lies in the folder; empty otherwise.
std::string own_map_i3d(const fs::path& work_dir) {
    const auto files = locate_map_files(work_dir, std::nullopt, std::nullopt);
    // A failed lookup is no error here: with an empty result no path counts as the map i3d, and
    // all files to save go to the others.
    if (!files || !files->map_i3d_inside) return {};
    return generic_path_utf8(files->map_i3d.lexically_normal().lexically_relative(work_dir.lexically_normal()));
}

}  // namespace

ResaveMapPlan fix_resave_map(const fs::path& work_dir, const IssueFacts& facts) {
    ResaveMapPlan plan{fix_plan_step(kFixResaveMap), std::nullopt, {}};
    const std::string map_i3d = own_map_i3d(work_dir);
    for (std::string& path : resave_candidates(facts)) {
        const auto full = inside_map_file(work_dir, path);
        if (!full) {
            plan.step.skipped.push_back({path, std::string(kOutsideNote)});
            continue;
        }
        if (!path_is_regular_file(*full)) {
            plan.step.skipped.push_back({path, std::string(kGoneNote)});
            continue;
        }
        const bool is_map_i3d = !map_i3d.empty() && iequals_ascii(path, map_i3d);
        // The note takes a copy of the path, so this has to come before the moves below, which
        // empty it.
        plan.step.items.push_back({path, std::string(is_map_i3d ? kMapI3dNote : kResavedNote)});
        if (is_map_i3d)
            plan.map_i3d = std::move(path);
        else
            plan.others.push_back(std::move(path));
    }
    return plan;
}

namespace {

// What the two saving passes add up to; the summary is built from it once both are through.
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
    // Leaves before any file is touched, with the count of files that wait for an editor.
    if (!in.options.editor) return left_without_editor(plan.others.size() + (plan.map_i3d ? 1 : 0));
    ResaveTally tally;
    // The map i3d goes first: a failure here ends the step before the others are opened, and the
    // count it sets chooses the wording "other i3d file" below.
    if (plan.map_i3d)
        if (auto saved = resave_map_i3d(in, *in.options.editor, tally); !saved) return fail(std::move(saved.error()));
    if (!plan.others.empty()) {
        auto saved = apply_fixes_step(in.work_dir, in.backup, plan.others, *in.options.editor);
        if (!saved) return fail(std::move(saved.error()));
        if (saved->saved > 0)
            tally.parts.push_back(plural_count(saved->saved, tally.done > 0 ? "other i3d file" : "i3d file"));
        // A pass that saved nothing but has notes counts as 1. With the map i3d done and three
        // others saved, the total is 1 + 3 = 4.
        tally.done += saved->saved == 0 && !saved->notes.empty() ? 1 : saved->saved;
        tally.suffix = not_saved_suffix("; ", saved->notes);
    }
    const std::string parts =
        tally.parts.empty() ? std::string("nothing") : fmt::format("{}", fmt::join(tally.parts, " and "));
    return FixDone{tally.done, 0, fmt::format("{} saved again in GIANTS Editor{}", parts, tally.suffix)};
}

}  // namespace

FolderPlanned plan_step_resave_map(FixPlanning& planning) {
    return folder_step_planned(editor_step(planning, fix_resave_map(planning.work_dir, planning.result.facts).step));
}

Result<FixDone> run_step_resave_map(const FixRunInputs& in) { return run_resave_map(in); }

}  // namespace vrn
