/*
 * Runs the chosen fixes one after another and gathers their outcomes. The table row's variant
 * decides whether a fix gets the folder inputs alone, newly located map files or a new audit. Both
 * are made again for each fix that needs them, because an earlier fix in the same run may have
 * changed what they describe. The rest of the code holds small helpers that build a FixDone with
 * its count and summary.
 */
#include "core/fixes/run/runner.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "core/base/progress.hpp"
#include "core/store/mapfiles.hpp"
#include "core/fixes/fixremove.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

// Map files that cannot be located are an error here and end the run, whereas planning just leaves
// the step out. MapRun refers to the local files object, so the fix must not keep it after
// returning.
Result<FixDone> run_on_map_files(RunOnMapFiles run, const FixRunInputs& in) {
    auto files = locate_map_files(in.work_dir, in.env.game_dir, std::nullopt);
    if (!files) return fail(std::move(files.error()));
    return run(MapRun{*files, in.env, in.backup, mapcheck_scratch_paths(in.options)});
}

Result<FixDone> run_on_fresh_audit(RunOnAudit run, const FixRunInputs& in, const ClaimedFiles& claimed) {
    job_log("", "  reading the map's files and references…");
    auto audit = audit_for_fixes(in.work_dir, in.env);
    if (!audit) return fail(std::move(audit.error()));
    return run(AuditedRun{in, *audit, claimed});
}

Result<FixDone> run_one_fix(const FixTableRow& row, const FixRunInputs& in, const ClaimedFiles& claimed) {
    if (const auto* on_folder = std::get_if<RunOnFolder>(&row.run)) return (*on_folder)(in);
    if (const auto* on_files = std::get_if<RunOnMapFiles>(&row.run)) return run_on_map_files(*on_files, in);
    return run_on_fresh_audit(std::get<RunOnAudit>(row.run), in, claimed);
}

// The ids must match exactly. Since the table is walked and not this list, a repeated id runs its
// fix once, the order of the list has no effect, and an unknown id is passed over silently.
bool was_chosen(std::string_view id, std::span<const std::string> chosen) {
    return std::ranges::any_of(chosen, [&](const std::string& text) { return text == id; });
}

}  // namespace

Result<std::vector<FixOutcome>> run_fixes(const fs::path& work_dir, const GameEnv& env, Backup& backup,
                                          const TestResult* result, std::span<const std::string> chosen,
                                          const FixRunOptions& options) {
    const TestResult empty_result;
    const FixRunInputs in{work_dir, env, backup, result ? *result : empty_result, options};
    const ClaimedFiles claimed;
    std::vector<FixOutcome> outcomes;
    for (const FixTableRow& row : kFixTable) {
        if (!was_chosen(row.id, chosen)) continue;
        job_log("", fmt::format("{}…", row.title));
        auto done = run_one_fix(row, in, claimed);
        // The outcomes gathered so far are dropped with the error, so the caller gets either the
        // full list or none.
        if (!done) return fail(std::move(done.error()));
        // Both counts must be zero to skip the fix. One that changed nothing but left 2 files
        // undone still becomes an outcome, so those files are reported.
        if (done->done == 0 && done->not_done == 0) {
            job_log("", "  Nothing to do.");
            continue;
        }
        job_log("", done->summary.empty() ? std::string("  Done.") : fmt::format("  Done: {}.", done->summary));
        outcomes.push_back(
            {std::string(row.id), std::string(row.title), done->done, done->bytes, done->summary, done->not_done});
    }
    return outcomes;
}

namespace {

constexpr struct {
    std::string_view needs_editor = "{} not saved again: set the GIANTS Editor location in Settings";
} kTexts;

}  // namespace

Result<FixDone> counted_direct(const Result<std::uint64_t>& count, std::string_view noun, std::string_view pattern) {
    if (!count) return fail(count.error());
    // The pattern arrives as a parameter, so fmt cannot check it while compiling; fmt::runtime
    // moves that check to the call, where a malformed pattern throws.
    return FixDone{*count, 0, fmt::format(fmt::runtime(pattern), plural_count(*count, noun))};
}

Result<FixDone> removal_step(const AuditedRun& run, const FixPlanStep& step) {
    return remove_files_step(run.audit, run.in.backup, step);
}

// Without an editor the files it would save are left as they are, and the fixes beside it still
// run: the plan lists them as skipped for the same reason.
FixDone left_without_editor(std::size_t files) {
    if (files == 0) return FixDone{};
    // The files go into not_done while done stays 0, which is enough for run_fixes to record an
    // outcome.
    return FixDone{0, 0, fmt::format(fmt::runtime(kTexts.needs_editor), plural_count(files, "i3d file")), files};
}

// ", 1 not saved (a.i3d: why)" or "; 1 not saved (...)"; empty without notes.
std::string not_saved_suffix(std::string_view lead, const std::vector<std::string>& notes) {
    if (notes.empty()) return {};
    // The number is that of the notes: lead ", " with the notes "a.i3d: x" and "b.i3d: y" gives ",
    // 2 not saved (a.i3d: x; b.i3d: y)".
    return fmt::format("{}{} not saved ({})", lead, notes.size(), fmt::join(notes, "; "));
}

FixDone done_counting(std::uint64_t count, std::string summary) { return {count, 0, std::move(summary)}; }

Result<FixDone> run_layer_apply(const MapRun& run, LayerApply apply, std::string_view noun, std::string_view what) {
    // The apply function gets the backup along with the files, and its count is used for both the
    // result and the summary.
    auto count = apply(run.files, run.backup, run.paths.converter, run.paths.scratch);
    if (!count) return fail(std::move(count.error()));
    return done_counting(*count, fmt::format("{} {}", plural_count(*count, noun), what));
}

}  // namespace vrn
