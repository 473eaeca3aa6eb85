#include "core/fixes/run/runner.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "core/base/progress.hpp"
#include "core/fixes/run/audited.hpp"
#include "core/fixes/run/runmap.hpp"
#include "core/store/mapfiles.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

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
        if (!done) return fail(std::move(done.error()));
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

}  // namespace vrn
