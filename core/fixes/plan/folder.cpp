
/*
 * Wraps the fixes that read the map's folder into plan steps, feeding them the folder, the test
 * result's facts and the run options held in the shared planning. An error means that planning the
 * step failed, while an empty optional means success with no step to show. The two XML steps
 * depend on each other through planning.xml_errors: the prolog step fills the list, and the
 * self-close step reads it and takes out what it repairs, so the prolog step has to run first.
 */
#include <algorithm>
#include <iterator>

#include "core/fixes/fixnotes.hpp"

#include "core/fixes/steps/cleanup.hpp"
#include "core/fixes/steps/icon_split.hpp"
#include "core/fixes/steps/resave_map.hpp"
#include "core/fixes/steps/clip.hpp"
#include "core/fixes/collisions/collisions.hpp"
#include "core/fixes/steps/desc_version.hpp"
#include "core/fixes/steps/physics.hpp"
#include "core/fixes/steps/placeable_elements.hpp"
#include "core/fixes/steps/xml_prolog.hpp"
#include "core/fixes/steps/xml_selfclose.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/steps/game_paths.hpp"
#include "core/fixes/steps/i3d_nodes.hpp"
#include "core/fixes/steps/default_lists.hpp"
#include "core/fixes/steps/moddesc_text.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

using FolderPlanned = Result<std::optional<FixPlanStep>>;

// The optional is built explicitly, so a step without items still counts as a step and is not
// mistaken for the empty optional.
FolderPlanned folder_step_planned(FixPlanStep step) { return std::optional<FixPlanStep>(std::move(step)); }

// Matching is by path alone: one item for a file removes every problem listed for that file, and
// problems of other files stay.
void drop_repaired_problems(std::vector<XmlProblem>& problems, const FixPlanStep& selfclose) {
    std::erase_if(problems, [&](const XmlProblem& problem) {
        return std::ranges::any_of(selfclose.items, [&](const FixNote& item) { return item.path == problem.path; });
    });
}

std::vector<FixNote> game_path_items(const fs::path& work_dir, const std::optional<fs::path>& game_dir) {
    std::vector<FixNote> items;
    // The rewrites come grouped by file; the groups are flattened into one list in the order they
    // arrive, and the group's key is dropped.
    for (auto& [rel, rewrites] : fix_game_paths(work_dir, game_dir))
        for (auto& item : rewrites.items) items.push_back(std::move(item));
    return items;
}

}  // namespace

// With an editor set the step passes through unchanged. Without one, a step with two items and one
// skipped note ends with no items and three skipped: the two items first, their own notes replaced
// by kNeedsEditorNote, then the note that was there before.
FixPlanStep editor_step(const FixPlanning& planning, FixPlanStep step) {
    if (planning.options.editor) return step;
    std::vector<FixNote> skipped;
    for (FixNote& item : step.items) skipped.push_back({std::move(item.path), std::string(kNeedsEditorNote)});
    step.items.clear();
    skipped.insert(skipped.end(), std::make_move_iterator(step.skipped.begin()),
                   std::make_move_iterator(step.skipped.end()));
    step.skipped = std::move(skipped);
    return step;
}

// ---- the XML steps ----

FolderPlanned plan_step_xml_prolog(FixPlanning& planning) {
    auto prolog = fix_xml_prolog(planning.work_dir);
    if (!prolog) return fail(std::move(prolog.error()));
    // The whole list is replaced, not added to. When the prolog fix fails, the return above leaves
    // the list as it was.
    planning.xml_errors = std::move(prolog->problems);
    return folder_step_planned(std::move(prolog->step));
}

FolderPlanned plan_step_xml_selfclose(FixPlanning& planning) {
    SelfcloseScan selfclose = fix_xml_selfclose(planning.work_dir, planning.env, planning.xml_errors);
    // This must follow the scan, which takes the full list of problems as input; what is left
    // afterwards are the files the step does not list.
    drop_repaired_problems(planning.xml_errors, selfclose.step);
    return folder_step_planned(std::move(selfclose.step));
}

FolderPlanned plan_step_desc_version(FixPlanning& planning) {
    return plan_desc_version(planning.work_dir, planning.result);
}

// ---- the text steps ----

FolderPlanned plan_step_mod_desc_text(FixPlanning& planning) {
    return folder_step_planned(
        fix_plan_step(kFixModDescText, plan_mod_desc_text(planning.work_dir), author_note(planning.work_dir)));
}

FolderPlanned plan_step_mod_refs(FixPlanning& planning) {
    return folder_step_planned(fix_plan_step(kFixModRefs, plan_mod_refs(planning.work_dir, planning.env)));
}

FolderPlanned plan_step_texts(FixPlanning& planning) {
    return folder_step_planned(fix_plan_step(kFixTexts, plan_texts(planning.work_dir)));
}

FolderPlanned plan_step_game_paths(FixPlanning& planning) {
    std::vector<FixNote> no_game;
    // A missing game folder is no error: the note tells the user what to set, and the step is
    // still made.
    if (!planning.env.game_dir)
        no_game.push_back({"game folder", "set the game folder in Settings so the app can find the game's files"});
    return folder_step_planned(
        fix_plan_step(kFixGamePaths, game_path_items(planning.work_dir, planning.env.game_dir), std::move(no_game)));
}

FolderPlanned plan_step_materials(FixPlanning& planning) {
    // The items are built from the plan before its skipped list is moved out of it.
    MaterialPlan materials = plan_materials(planning.work_dir, planning.result.facts.empty_material_ids);
    return folder_step_planned(fix_plan_step(kFixMaterials, material_items(materials), std::move(materials.skipped)));
}

FolderPlanned plan_step_file_ids(FixPlanning& planning) {
    return folder_step_planned(fix_plan_step(kFixFileIds, scan_file_ids(planning.work_dir, planning.result).findings));
}

FolderPlanned plan_step_bought_flags(FixPlanning& planning) {
    // Nothing is scanned unless the test result reports placeables without the flag; the empty
    // optional then leaves the step out altogether, rather than showing one with no items.
    if (!planning.result.facts.placeables_missing_bought_flag) return std::optional<FixPlanStep>();
    BoughtFlagsPlan bought = plan_bought_flags(planning.work_dir, planning.env);
    return folder_step_planned(fix_plan_step(kFixBoughtFlags, std::move(bought.items), std::move(bought.notes)));
}

FolderPlanned plan_step_stray_lights(FixPlanning& planning) {
    StrayLights lights = find_stray_lights(planning.work_dir, planning.result.facts.lights_outside_component);
    // Lights to be removed become the items; those that are kept go in the second list, so the
    // plan can show them as well.
    return folder_step_planned(fix_plan_step(kFixStrayLights, std::move(lights.removed), std::move(lights.kept)));
}

// ---- the i3d and folder steps ----

FolderPlanned plan_step_physics(FixPlanning& planning) {
    return folder_step_planned(fix_physics(planning.work_dir, planning.result.facts.invalid_physics).step);
}

FolderPlanned plan_step_clip(FixPlanning& planning) {
    // Both distances come from the run options, so the plan is made with the values chosen for
    // this run.
    const ClipValues values{planning.options.clip, planning.options.light_clip};
    return folder_step_planned(fix_clip(planning.work_dir, planning.result.facts.clip_distances, values).step);
}

FolderPlanned plan_step_collisions(FixPlanning& planning) {
    // The editor option goes into the fix itself here, instead of the finished step going through
    // editor_step.
    return folder_step_planned(fix_collisions(planning.work_dir, planning.result, planning.options.editor).step);
}

FolderPlanned plan_step_placeable_elements(FixPlanning& planning) {
    return folder_step_planned(fix_placeable_elements(planning.work_dir, planning.result.facts.missing_elements).step);
}

FolderPlanned plan_step_icon_split(FixPlanning& planning) {
    return folder_step_planned(icon_split_step(planning.work_dir, planning.env.mod_name));
}

FolderPlanned plan_step_resave_map(FixPlanning& planning) {
    // The whole step depends on the editor, so without one its items all end up among the skipped.
    return folder_step_planned(editor_step(planning, fix_resave_map(planning.work_dir, planning.result.facts).step));
}

FolderPlanned plan_step_empty_dirs(FixPlanning& planning) {
    return folder_step_planned(fix_empty_dirs(planning.work_dir).step);
}

}  // namespace vrn
