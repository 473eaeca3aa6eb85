/*
 * Builds the whole fix plan for a work folder: plan_fixes runs the planners group by group, each
 * appending to one shared list, then filters and orders that list. The XML steps come first and
 * hand the list of XML problems from one to the next. The file-level steps come last, on one audit
 * and one growing set of claimed files, so their call order matters: a step sees the claims of the
 * steps before it. The order in the finished plan is a separate matter and comes from the fix
 * table.
 */
#include "core/fixes/fixrun_plan.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/fixes/filefix_clip.hpp"
#include "core/fixes/filefix_collisions.hpp"
#include "core/fixes/filefix_descversion.hpp"
#include "core/fixes/filefix_physics.hpp"
#include "core/fixes/filefix_placeables.hpp"
#include "core/fixes/filefix_prolog.hpp"
#include "core/fixes/filefix_selfclose.hpp"
#include "core/fixes/filefix_textures.hpp"
#include "core/fixes/filefix2_brokenrefs.hpp"
#include "core/fixes/filefix2_cleanup.hpp"
#include "core/fixes/filefix2_copies.hpp"
#include "core/fixes/filefix2_depth.hpp"
#include "core/fixes/filefix2_dupes.hpp"
#include "core/fixes/filefix2_icons.hpp"
#include "core/fixes/filefix2_iconsplit.hpp"
#include "core/fixes/filefix2_names.hpp"
#include "core/fixes/filefix2_pictures.hpp"
#include "core/fixes/filefix2_resave.hpp"
#include "core/fixes/filefix2_shaders.hpp"
#include "core/fixes/filefix2_shapes.hpp"
#include "core/fixes/fixrun_planmap.hpp"
#include "core/fixes/textfix_gamepaths.hpp"
#include "core/fixes/textfix_i3d.hpp"
#include "core/fixes/textfix_lists.hpp"
#include "core/fixes/textfix_moddesc.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

// ---- the text and XML steps ----

std::vector<FixNote> game_path_items(const fs::path& work_dir, const std::optional<fs::path>& game_dir) {
    // Flattens the rewrites, which come grouped by file, into one list; the file key is dropped,
    // so only the notes themselves reach the step.
    std::vector<FixNote> items;
    for (auto& [rel, rewrites] : fix_game_paths(work_dir, game_dir))
        for (auto& item : rewrites.items) items.push_back(std::move(item));
    return items;
}

void plan_text_fixes(std::vector<FixPlanStep>& steps, const fs::path& work_dir, const GameEnv& env,
                     const TestResult& result) {
    steps.push_back(fix_plan_step("mod_refs", plan_mod_refs(work_dir, env)));
    steps.push_back(fix_plan_step("texts", plan_texts(work_dir)));
    steps.push_back(fix_plan_step("mod_desc_text", plan_mod_desc_text(work_dir), author_note(work_dir)));
    std::vector<FixNote> no_game;
    // Without a game folder this note goes in as a skipped entry, which is enough for
    // worth_showing to keep the step even when it has no items.
    if (!env.game_dir)
        no_game.push_back({"game folder", "set the game folder in Settings so the app can find the game's files"});
    steps.push_back(fix_plan_step("game_paths", game_path_items(work_dir, env.game_dir), std::move(no_game)));
    MaterialPlan materials = plan_materials(work_dir, result.facts.empty_material_ids);
    steps.push_back(fix_plan_step("materials", material_items(materials), std::move(materials.skipped)));
    steps.push_back(fix_plan_step("file_ids", scan_file_ids(work_dir, result).findings));
    // Planned only when the test run reported the missing flag. The steps above are pushed
    // unconditionally and rely on the later filter to drop empty ones.
    if (result.facts.placeables_missing_bought_flag) {
        BoughtFlagsPlan bought = plan_bought_flags(work_dir, env);
        steps.push_back(fix_plan_step("bought_flags", std::move(bought.items), std::move(bought.notes)));
    }
    // Both halves of the scan are shown: lights to be removed become the items, lights left alone
    // become the skipped notes.
    StrayLights lights = find_stray_lights(work_dir, result.facts.lights_outside_component);
    steps.push_back(fix_plan_step("stray_lights", std::move(lights.removed), std::move(lights.kept)));
}

// ---- the steps that hand back a whole plan step ----

void plan_whole_steps(std::vector<FixPlanStep>& steps, const fs::path& work_dir, const GameEnv& env,
                      const TestResult& result, const FixRunOptions& options) {
    steps.push_back(fix_physics(work_dir, result.facts.invalid_physics).step);
    steps.push_back(
        fix_clip(work_dir, result.facts.clip_distances, ClipValues{options.clip, options.light_clip}).step);
    steps.push_back(fix_collisions(work_dir, result, options.editor).step);
    steps.push_back(fix_placeable_elements(work_dir, result.facts.missing_elements).step);
    steps.push_back(icon_split_step(work_dir, env.mod_name));
    steps.push_back(fix_empty_dirs(work_dir).step);
}

// ---- the file-level steps, on one audit ----

void plan_file_steps(std::vector<FixPlanStep>& steps, const FixAudit& audit, const fs::path& work_dir,
                     const TestResult& result, const FixRunOptions& options) {
    // Starts empty for each plan and grows with each push_group_merging_keys call below. Moving a
    // call up or down changes which claims its planner is given.
    ClaimedFiles claimed;
    const IssueFacts& facts = result.facts;
    // Captures the claim set by reference, so a test made late in this function also sees files
    // claimed after this line. The lambda must not outlive the function.
    const ClaimedPathTest is_claimed = [&](std::string_view path) { return is_claimed_path(audit, claimed, path); };
    push_group_merging_keys(steps, fix_embedded_game(audit, claimed), claimed);
    push_group_merging_keys(steps, fix_broken_refs(audit, claimed).step, claimed);
    // This step and the store icons read the claims but are pushed directly, so whatever files
    // they list are not added to the set here.
    steps.push_back(fix_icon_name(audit, claimed));
    steps.push_back(fix_store_icons(audit, facts.store_icons, claimed));
    push_group_merging_keys(steps, fix_extra_descs(audit, claimed), claimed);
    push_group_merging_keys(steps, fix_game_shaders(audit, claimed), claimed);
    push_group_merging_keys(steps, fix_base_dupes(audit, facts, claimed), claimed);
    push_group_merging_keys(steps, fix_duplicates(audit, facts.duplicate_sets, claimed), claimed);
    push_group_merging_keys(steps, fix_unused(audit, facts.unused_files, claimed), claimed);
    push_group_merging_keys(
        steps, fix_png_sources(audit, facts.obsolete_files, facts.raw_textures, claimed, existing_converter(options)).step,
        claimed);
    steps.push_back(fix_shapes(work_dir, audit, is_claimed));
    // The limit the test run found takes precedence; the default applies only when the run
    // recorded none.
    push_group_merging_keys(steps, fix_depth(audit, facts.max_directory_depth.value_or(kDefaultDepthLimit), claimed),
                            claimed);
    push_group_merging_keys(steps, fix_path_names(audit, facts.unused_files, claimed), claimed);
    // The two texture passes differ only in the last flag. Neither is pushed through
    // push_group_merging_keys, so no claims are added between them.
    steps.push_back(fix_textures(work_dir, result, is_claimed, false).step);
    steps.push_back(fix_textures(work_dir, result, is_claimed, true).step);
    steps.push_back(fix_resave_map(work_dir, facts).step);
}

// ---- keeping and ordering ----

bool worth_showing(const FixPlanStep& step, const TestResult& result) {
    // A step with only skipped notes stays, because those tell the user why nothing is done. The
    // "clip" step also stays when it has neither, provided the test run reported clip distances.
    if (!step.items.empty() || !step.skipped.empty()) return true;
    return step.id == "clip" && !result.facts.clip_distances.empty();
}

std::vector<FixPlanStep> kept_in_run_order(std::vector<FixPlanStep> steps, const TestResult& result) {
    std::erase_if(steps, [&](const FixPlanStep& step) { return !worth_showing(step, result); });
    // An id the table does not know gets the table's size as its key and so sorts behind the
    // listed ones. The sort is stable, so steps with equal keys keep the order in which they were
    // planned.
    std::ranges::stable_sort(steps, {}, [](const FixPlanStep& step) {
        return fix_position(step.id).value_or(kFixTable.size());
    });
    return steps;
}

// Matches by path alone: one self-closing item for a file removes each problem listed for that
// file.
void drop_repaired_problems(std::vector<XmlProblem>& problems, const FixPlanStep& selfclose) {
    std::erase_if(problems, [&](const XmlProblem& problem) {
        return std::ranges::any_of(selfclose.items, [&](const FixNote& item) { return item.path == problem.path; });
    });
}

}  // namespace

// Claims must be taken before the list is cleared, since claim_files gets its files from the step.
// The step stored in the plan then carries no file list of its own.
void push_group_merging_keys(std::vector<FixPlanStep>& steps, FixPlanStep step, ClaimedFiles& claimed) {
    claim_files(claimed, step);
    step.fix_plan_step_files.clear();
    steps.push_back(std::move(step));
}

Result<FixPlan> plan_fixes(const fs::path& work_dir, const GameEnv& env, const TestResult* result,
                           const FixRunOptions& options) {
    // Stands in for a missing test run, so the planners can read the facts without a null check.
    // It is a named local because the reference below has to stay valid until the function
    // returns.
    const TestResult empty_result;
    const TestResult& run = result ? *result : empty_result;
    FixPlan plan;

    // A failure here, in the description version or in the audit ends planning with that error;
    // steps already collected are discarded, so the caller gets no partial plan.
    auto prolog = fix_xml_prolog(work_dir);
    if (!prolog) return fail(std::move(prolog.error()));
    plan.xml_errors = std::move(prolog->problems);
    plan.fixes.push_back(std::move(prolog->step));
    SelfcloseScan selfclose = fix_xml_selfclose(work_dir, plan.xml_errors);
    // Has to run before the step is moved into the plan on the next line, as it reads the step's
    // items.
    drop_repaired_problems(plan.xml_errors, selfclose.step);
    plan.fixes.push_back(std::move(selfclose.step));

    // Three outcomes: an error ends the planning, an empty optional means there is no step to add,
    // and a value is the step itself.
    auto version = plan_desc_version(work_dir, run);
    if (!version) return fail(std::move(version.error()));
    if (*version) plan.fixes.push_back(std::move(**version));

    plan_map_level(plan.fixes, work_dir, env, options);
    plan_text_fixes(plan.fixes, work_dir, env, run);
    plan_whole_steps(plan.fixes, work_dir, env, run, options);

    auto audit = audit_for_fixes(work_dir, env);
    if (!audit) return fail(std::move(audit.error()));
    plan_file_steps(plan.fixes, *audit, work_dir, run, options);

    // Runs once all groups are in, so the order of the calls above does not show in the plan
    // except between steps with equal positions.
    plan.fixes = kept_in_run_order(std::move(plan.fixes), run);
    return plan;
}

}  // namespace vrn
