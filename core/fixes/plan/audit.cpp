
/*
 * Turns the results of the fixes that work on the file audit into plan steps. The state they share
 * is planning.claimed: a fix reads it to leave the files of earlier steps alone, and claimed_step
 * then adds the files of its own step. What a step offers therefore depends on which steps ran
 * before it, so a change of their order can change the plan.
 */
#include "core/fixes/steps/broken_refs.hpp"
#include "core/fixes/steps/cleanup.hpp"
#include "core/fixes/steps/copies.hpp"
#include "core/fixes/steps/depth.hpp"
#include "core/fixes/steps/duplicates.hpp"
#include "core/fixes/steps/icon_names.hpp"
#include "core/fixes/steps/path_names.hpp"
#include "core/fixes/steps/png_sources.hpp"
#include "core/fixes/steps/game_shaders.hpp"
#include "core/fixes/steps/shapes.hpp"
#include "core/fixes/steps/textures.hpp"
#include "core/fixes/plan/planning.hpp"

namespace vrn {

namespace {

// The test holds references, not copies: it sees claims added after it was made, and it must not
// outlive the audit or the planning.
ClaimedPathTest claimed_path_test(const FixAudit& audit, const FixPlanning& planning) {
    return [&audit, &planning](std::string_view path) { return is_claimed_path(audit, planning.claimed, path); };
}

}  // namespace

// Claiming has to come before the clear, since the file plan is what names the files to claim.
FixPlanStep claimed_step(ClaimedFiles& claimed, FixPlanStep step) {
    claim_files(claimed, step);
    step.fix_plan_step_files.clear();
    return step;
}

// ---- the steps that take files: what they take is claimed ----

FixPlanStep plan_step_embedded_game(const FixAudit& audit, FixPlanning& planning) {
    // The fix is evaluated before claimed_step's body runs, so it sees the claims of earlier steps
    // but not its own. The other steps of this group rely on the same order.
    return claimed_step(planning.claimed, fix_embedded_game(audit, planning.claimed));
}
FixPlanStep plan_step_broken_refs(const FixAudit& audit, FixPlanning& planning) {
    BrokenRefsPlan plan = fix_broken_refs(audit, planning.claimed);
    // The touched files are claimed on top of those in the step's file plan, so later steps leave
    // them alone too.
    planning.claimed.insert(plan.touched.begin(), plan.touched.end());
    return claimed_step(planning.claimed, std::move(plan.step));
}
FixPlanStep plan_step_extra_descs(const FixAudit& audit, FixPlanning& planning) {
    return claimed_step(planning.claimed, fix_extra_descs(audit, planning.claimed));
}
FixPlanStep plan_step_game_shaders(const FixAudit& audit, FixPlanning& planning) {
    return claimed_step(planning.claimed, fix_game_shaders(audit, planning.claimed));
}
FixPlanStep plan_step_base_dupes(const FixAudit& audit, FixPlanning& planning) {
    return claimed_step(planning.claimed, fix_base_dupes(audit, planning.result.facts, planning.claimed));
}
FixPlanStep plan_step_duplicates(const FixAudit& audit, FixPlanning& planning) {
    const auto& sets = planning.result.facts.duplicate_sets;
    return claimed_step(planning.claimed, fix_duplicates(audit, sets, planning.claimed));
}
FixPlanStep plan_step_unused(const FixAudit& audit, FixPlanning& planning) {
    return claimed_step(planning.claimed, fix_unused(audit, planning.result.facts.unused_files, planning.claimed));
}
FixPlanStep plan_step_png_sources(const FixAudit& audit, FixPlanning& planning) {
    const IssueFacts& facts = planning.result.facts;
    const auto converter = existing_converter(planning.options);
    PictureSourcesPlan plan =
        fix_png_sources(audit, facts.obsolete_files, facts.raw_textures, planning.claimed, converter);
    return claimed_step(planning.claimed, std::move(plan.step));
}
FixPlanStep plan_step_depth(const FixAudit& audit, FixPlanning& planning) {
    // A limit found in the test result wins; kDefaultDepthLimit stands in only when the result
    // holds none.
    const std::uint64_t limit = planning.result.facts.max_directory_depth.value_or(kDefaultDepthLimit);
    return claimed_step(planning.claimed, fix_depth(audit, limit, planning.claimed));
}
FixPlanStep plan_step_path_names(const FixAudit& audit, FixPlanning& planning) {
    return claimed_step(planning.claimed, fix_path_names(audit, planning.result.facts.unused_files, planning.claimed));
}

// ---- renames: their file plan stays in the step and claims nothing ----

FixPlanStep plan_step_icon_name(const FixAudit& audit, FixPlanning& planning) {
    // The claims are read but none are added, and the step skips claimed_step because that would
    // clear its file plan.
    return fix_icon_name(audit, planning.claimed);
}
FixPlanStep plan_step_store_icons(const FixAudit& audit, FixPlanning& planning) {
    return fix_store_icons(audit, planning.result.facts.store_icons, planning.claimed);
}

// ---- the steps that leave claimed files alone ----

FixPlanStep plan_step_shapes(const FixAudit& audit, FixPlanning& planning) {
    // Claimed paths are left out first; editor_step then moves what remains to the skipped when no
    // editor is set.
    return editor_step(planning, fix_shapes(planning.work_dir, audit, claimed_path_test(audit, planning)));
}
FixPlanStep plan_step_textures(const FixAudit& audit, FixPlanning& planning) {
    return fix_textures(planning.work_dir, planning.result, claimed_path_test(audit, planning), false).step;
}
FixPlanStep plan_step_large_textures(const FixAudit& audit, FixPlanning& planning) {
    // The last argument is all that sets this step apart from plan_step_textures, which passes
    // false.
    return fix_textures(planning.work_dir, planning.result, claimed_path_test(audit, planning), true).step;
}

}  // namespace vrn
