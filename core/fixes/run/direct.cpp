
/*
 * Connects the fix table's steps to the functions that do the edits: each step picks what its
 * function needs from the run's inputs and hands over the backup. Functions that answer a bare
 * count go through one helper that words the summary, while those that already answer a FixDone
 * are passed straight on. The material map step stands apart, because it scans before it edits to
 * tell two outcomes apart.
 */
#include <algorithm>
#include <fmt/format.h>

#include "core/fixes/steps/clip.hpp"
#include "core/fixes/collisions/collisions.hpp"
#include "core/fixes/steps/desc_version.hpp"
#include "core/fixes/steps/physics.hpp"
#include "core/fixes/steps/placeable_elements.hpp"
#include "core/fixes/steps/xml_prolog.hpp"
#include "core/fixes/steps/xml_selfclose.hpp"
#include "core/fixes/steps/textures.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/fixes/steps/game_paths.hpp"
#include "core/fixes/steps/i3d_nodes.hpp"
#include "core/fixes/steps/default_lists.hpp"
#include "core/fixes/steps/moddesc_text.hpp"

namespace vrn {

namespace {

// `pattern` needs one {} for the counted noun, such as "3 texts". A count of 0 is still worded,
// and the bytes are 0 for all steps that come through here.
Result<FixDone> counted_direct(const Result<std::uint64_t>& count, std::string_view noun, std::string_view pattern) {
    if (!count) return fail(count.error());
    return FixDone{*count, 0, fmt::format(fmt::runtime(pattern), plural_count(*count, noun))};
}

}  // namespace

Result<FixDone> run_step_mod_desc_text(const FixRunInputs& in) {
    return counted_direct(apply_mod_desc_text(in.work_dir, in.backup), "text", "{} corrected");
}
Result<FixDone> run_step_mod_refs(const FixRunInputs& in) {
    return counted_direct(apply_mod_refs(in.work_dir, in.env, in.backup), "entry", "{} corrected");
}
Result<FixDone> run_step_texts(const FixRunInputs& in) {
    return counted_direct(apply_texts(in.work_dir, in.backup), "description", "{} added");
}
Result<FixDone> run_step_materials(const FixRunInputs& in) {
    return counted_direct(apply_materials(in.work_dir, in.result, in.backup), "shape", "material set on {}");
}
Result<FixDone> run_step_stray_lights(const FixRunInputs& in) {
    return counted_direct(apply_stray_lights(in.work_dir, in.result, in.backup), "light", "{} removed");
}
Result<FixDone> run_step_bought_flags(const FixRunInputs& in) {
    // Without this fact the step ends before any file is looked at.
    if (!in.result.facts.placeables_missing_bought_flag) return FixDone{};
    return counted_direct(apply_bought_flags(in.work_dir, in.env, in.backup), "placeable", "set on {}");
}
Result<FixDone> run_step_game_paths(const FixRunInputs& in) {
    return counted_direct(apply_game_paths(in.work_dir, in.env.game_dir, in.backup), "path", "{} rewritten");
}

Result<FixDone> run_step_file_ids(const FixRunInputs& in) {
    // The scan has to come before apply_file_ids, which changes the files the scan describes.
    const FileIdScan scan = scan_file_ids(in.work_dir, in.result);
    // The notes' wording tells the outcomes apart: " now uses " marks a map that gets another
    // file. Rewording that note in the scan would make this count 0.
    const auto namesakes = static_cast<std::uint64_t>(std::ranges::count_if(
        scan.findings, [](const FixNote& note) { return note.note.find(" now uses ") != std::string::npos; }));
    auto count = apply_file_ids(in.work_dir, in.result, in.backup);
    if (!count) return fail(std::move(count.error()));
    // The count covers both outcomes, so 5 done with 2 namesakes leaves 3 removed. The test keeps
    // the unsigned subtraction from wrapping when fewer were done than the scan found.
    const std::uint64_t removed = namesakes > *count ? 0 : *count - namesakes;
    std::vector<std::string> parts;
    if (namesakes > 0)
        parts.push_back(fmt::format("{} given the file of its namesakes", plural_count(namesakes, "material map")));
    if (removed > 0) parts.push_back(fmt::format("{} removed", plural_count(removed, "material map")));
    return FixDone{*count, 0, fmt::format("{}", fmt::join(parts, ", "))};
}

Result<FixDone> run_step_xml_prolog(const FixRunInputs& in) { return apply_xml_prolog(in.work_dir, in.backup); }
Result<FixDone> run_step_xml_selfclose(const FixRunInputs& in) {
    return apply_xml_selfclose(in.work_dir, in.env, in.backup);
}
Result<FixDone> run_step_desc_version(const FixRunInputs& in) {
    return apply_desc_version(in.work_dir, in.result, in.backup);
}
Result<FixDone> run_step_physics(const FixRunInputs& in) {
    return apply_physics(in.work_dir, in.result.facts.invalid_physics, in.backup);
}
Result<FixDone> run_step_clip(const FixRunInputs& in) {
    // Both distances come from the run's options; the facts only supply the findings to work on.
    return apply_clip(in.work_dir, in.result.facts.clip_distances, ClipValues{in.options.clip, in.options.light_clip},
                      in.backup);
}
Result<FixDone> run_step_collisions(const FixRunInputs& in) {
    return apply_collisions(in.work_dir, in.result, in.options.editor, in.backup);
}
Result<FixDone> run_step_placeable_elements(const FixRunInputs& in) {
    return apply_placeable_elements(in.work_dir, in.result.facts.missing_elements, in.options.daily_upkeep, in.backup);
}
Result<FixDone> run_step_textures(const FixRunInputs& in) {
    // Shares apply_textures with run_step_large_textures; the flag is all that differs.
    return apply_textures(in.work_dir, in.result, false, in.backup);
}
Result<FixDone> run_step_large_textures(const FixRunInputs& in) {
    return apply_textures(in.work_dir, in.result, true, in.backup);
}

}  // namespace vrn
