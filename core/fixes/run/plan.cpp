/*
 * Builds the list of fix steps by walking the fix table twice, once per turn, and calling each
 * row's planner with the input its variant names. The located map files and the audit are kept in
 * one PlanSources for both walks, so planners of either turn share them. A map whose files cannot
 * be located only loses the steps that need them, while a failed audit ends the planning.
 * Afterwards the steps with nothing to show are dropped and the rest sorted back into table order.
 */
#include "core/fixes/run/plan.hpp"

#include <algorithm>

#include "core/formats/readonce.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/steps/clip.hpp"
#include "core/store/mapfiles.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

// What the planning steps plan on beside the folder, each made once, when a step first needs it.
struct PlanSources {
    // The outer optional says whether locating was tried, so a failed attempt is remembered and
    // not repeated for the next row.
    std::optional<std::optional<MapFiles>> map_files;  // inner none: the map's files cannot be located
    std::optional<FixAudit> audit;
};

const std::optional<MapFiles>& located_map_files(PlanSources& sources, const FixPlanning& planning) {
    if (!sources.map_files) {
        auto located = locate_map_files(planning.work_dir, planning.env.game_dir, std::nullopt);
        sources.map_files.emplace(located ? std::optional<MapFiles>(std::move(*located)) : std::nullopt);
    }
    return *sources.map_files;
}

// The pointer leads into sources and holds as long as that object does. A failure is not stored,
// but it ends the planning anyway.
Result<const FixAudit*> planning_audit(PlanSources& sources, const FixPlanning& planning) {
    if (!sources.audit) {
        auto audit = audit_for_fixes(planning.work_dir, planning.env);
        if (!audit) return fail(std::move(audit.error()));
        sources.audit.emplace(std::move(*audit));
    }
    return &*sources.audit;
}

// The row's step; none when it has nothing to show or the map's files cannot be located.
Result<std::optional<FixPlanStep>> plan_row(const FixTableRow& row, FixPlanning& planning, PlanSources& sources) {
    if (const auto* on_folder = std::get_if<PlanOnFolder>(&row.plan)) return (*on_folder)(planning);
    if (const auto* on_files = std::get_if<PlanOnMapFiles>(&row.plan)) {
        const std::optional<MapFiles>& files = located_map_files(sources, planning);
        if (!files) return std::optional<FixPlanStep>();
        return std::optional<FixPlanStep>((*on_files)(*files, planning));
    }
    auto audit = planning_audit(sources, planning);
    if (!audit) return fail(std::move(audit.error()));
    return std::optional<FixPlanStep>(std::get<PlanOnAudit>(row.plan)(**audit, planning));
}

Status plan_rows_of_turn(PlanTurn turn, FixPlanning& planning, PlanSources& sources, std::vector<FixPlanStep>& steps) {
    for (const FixTableRow& row : kFixTable) {
        if (row.plan_turn != turn) continue;
        auto step = plan_row(row, planning, sources);
        if (!step) return fail(std::move(step.error()));
        // The first * opens the Result, the second the optional; a row without a step adds
        // nothing.
        if (*step) steps.push_back(std::move(**step));
    }
    return {};
}

// ---- keeping and ordering ----

bool worth_showing(const FixPlanStep& step, const TestResult& result) {
    // A step with only skipped files is still kept, so their reasons reach the reader. The clip
    // step also stays with both lists empty when the result holds clip distances.
    if (!step.items.empty() || !step.skipped.empty()) return true;
    return step.id == kFixClip && !result.facts.clip_distances.empty();
}

std::vector<FixPlanStep> kept_in_run_order(std::vector<FixPlanStep> steps, const TestResult& result) {
    std::erase_if(steps, [&](const FixPlanStep& step) { return !worth_showing(step, result); });
    // An id the table does not know gets the table's size as its position and so sorts behind the
    // known ones.
    std::ranges::stable_sort(steps, {},
                             [](const FixPlanStep& step) { return fix_position(step.id).value_or(kFixTable.size()); });
    return steps;
}

}  // namespace

void push_group_merging_keys(std::vector<FixPlanStep>& steps, FixPlanStep step, ClaimedFiles& claimed) {
    steps.push_back(claimed_step(claimed, std::move(step)));
}

Result<FixPlan> plan_fixes(const fs::path& work_dir, const GameEnv& env, const TestResult* result,
                           const FixRunOptions& options) {
    // The steps read the same files, the map i3d above all: each is read and parsed once.
    const ReadOnceScope read_once;
    const TestResult empty_result;
    // The reference may bind to empty_result, which therefore has to live until the function
    // returns.
    const TestResult& run = result ? *result : empty_result;
    FixPlanning planning{work_dir, env, run, options, {}, {}};
    PlanSources sources;
    std::vector<FixPlanStep> steps;
    // The second turn must come last, because its steps respect the files claimed in the first. If
    // row A waits for the claims and row B after it does not, the steps arrive as B, A, and the
    // final sort restores A, B.
    for (const PlanTurn turn : {PlanTurn::InRunOrder, PlanTurn::AfterFileClaims}) {
        auto planned = plan_rows_of_turn(turn, planning, sources, steps);
        if (!planned) return fail(std::move(planned.error()));
    }
    return FixPlan{kept_in_run_order(std::move(steps), run), std::move(planning.xml_errors)};
}

}  // namespace vrn
