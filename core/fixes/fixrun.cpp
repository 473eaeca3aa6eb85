/*
 * Runs the chosen fixes one after another in the order of kFixTable and collects an outcome for
 * those that did something. Each row's phase decides its path: direct fixes work straight on the
 * folder, while the others first get a fresh audit of the map's files and references. The small
 * run_ functions adapt the apply functions, which take different arguments, to one signature so
 * that kDirectSteps can look them up by id. They share one FixRunInputs, and the first failure
 * ends the run.
 */
#include "core/fixes/fixrun.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "core/base/progress.hpp"
#include "core/fixes/filefix_clip.hpp"
#include "core/fixes/filefix_collisions.hpp"
#include "core/fixes/filefix_descversion.hpp"
#include "core/fixes/filefix_physics.hpp"
#include "core/fixes/filefix_placeables.hpp"
#include "core/fixes/filefix_prolog.hpp"
#include "core/fixes/filefix_selfclose.hpp"
#include "core/fixes/filefix_textures.hpp"
#include "core/fixes/fixrun_runmap.hpp"
#include "core/fixes/textfix_gamepaths.hpp"
#include "core/fixes/textfix_i3d.hpp"
#include "core/fixes/textfix_lists.hpp"
#include "core/fixes/textfix_moddesc.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

// ---- the direct steps ----

Result<FixDone> counted(const Result<std::uint64_t>& count, std::string_view noun, std::string_view pattern) {
    // A failed count is passed on as the failure of the step. Otherwise the counted noun is put
    // into the pattern: a count of 2 with "text" and "{} corrected" gives "2 texts corrected".
    if (!count) return fail(count.error());
    return FixDone{*count, 0, fmt::format(fmt::runtime(pattern), plural_count(*count, noun))};
}

Result<FixDone> run_mod_desc_text(const FixRunInputs& in) {
    return counted(apply_mod_desc_text(in.work_dir, in.backup), "text", "{} corrected");
}
Result<FixDone> run_mod_refs(const FixRunInputs& in) {
    return counted(apply_mod_refs(in.work_dir, in.env, in.backup), "entry", "{} corrected");
}
Result<FixDone> run_texts(const FixRunInputs& in) {
    return counted(apply_texts(in.work_dir, in.backup), "description", "{} added");
}
Result<FixDone> run_materials(const FixRunInputs& in) {
    return counted(apply_materials(in.work_dir, in.result, in.backup), "shape", "material set on {}");
}
Result<FixDone> run_stray_lights(const FixRunInputs& in) {
    return counted(apply_stray_lights(in.work_dir, in.result, in.backup), "light", "{} removed");
}
Result<FixDone> run_bought_flags(const FixRunInputs& in) {
    // An empty FixDone has a done of 0, which run_fixes logs as nothing to do; no file is looked
    // at in that case.
    if (!in.result.facts.placeables_missing_bought_flag) return FixDone{};
    return counted(apply_bought_flags(in.work_dir, in.env, in.backup), "placeable", "set on {}");
}
Result<FixDone> run_game_paths(const FixRunInputs& in) {
    return counted(apply_game_paths(in.work_dir, in.env.game_dir, in.backup), "path", "{} rewritten");
}

Result<FixDone> run_file_ids(const FixRunInputs& in) {
    // The scan has to run before apply_file_ids changes the files, because it tells which findings
    // get a namesake's file and which are removed, while the apply step returns only one total.
    const FileIdScan scan = scan_file_ids(in.work_dir, in.result);
    // The two kinds are told apart by the wording of the scan's notes, so a change of the words "
    // now uses " there has to be made here as well.
    const auto namesakes = static_cast<std::uint64_t>(std::ranges::count_if(
        scan.findings, [](const FixNote& note) { return note.note.find(" now uses ") != std::string::npos; }));
    auto count = apply_file_ids(in.work_dir, in.result, in.backup);
    if (!count) return fail(std::move(count.error()));
    // The counts are unsigned, so a plain subtraction would wrap to a huge number if the scan had
    // found more namesakes than were applied. With 5 applied and 2 namesakes, 3 count as removed.
    const std::uint64_t removed = namesakes > *count ? 0 : *count - namesakes;
    std::vector<std::string> parts;
    if (namesakes > 0)
        parts.push_back(fmt::format("{} given the file of its namesakes", plural_count(namesakes, "material map")));
    if (removed > 0) parts.push_back(fmt::format("{} removed", plural_count(removed, "material map")));
    return FixDone{*count, 0, fmt::format("{}", fmt::join(parts, ", "))};
}

Result<FixDone> run_xml_prolog(const FixRunInputs& in) { return apply_xml_prolog(in.work_dir, in.backup); }
Result<FixDone> run_xml_selfclose(const FixRunInputs& in) { return apply_xml_selfclose(in.work_dir, in.backup); }
Result<FixDone> run_desc_version(const FixRunInputs& in) {
    return apply_desc_version(in.work_dir, in.result, in.backup);
}
Result<FixDone> run_physics(const FixRunInputs& in) {
    return apply_physics(in.work_dir, in.result.facts.invalid_physics, in.backup);
}
Result<FixDone> run_clip(const FixRunInputs& in) {
    return apply_clip(in.work_dir, in.result.facts.clip_distances, ClipValues{in.options.clip, in.options.light_clip},
                      in.backup);
}
Result<FixDone> run_collisions(const FixRunInputs& in) {
    return apply_collisions(in.work_dir, in.result, in.options.editor, in.backup);
}
Result<FixDone> run_placeable_elements(const FixRunInputs& in) {
    return apply_placeable_elements(in.work_dir, in.result.facts.missing_elements, in.options.daily_upkeep, in.backup);
}
// Shares apply_textures with run_large_textures; the flag alone tells the two fixes apart.
Result<FixDone> run_textures(const FixRunInputs& in) { return apply_textures(in.work_dir, in.result, false, in.backup); }
Result<FixDone> run_large_textures(const FixRunInputs& in) {
    return apply_textures(in.work_dir, in.result, true, in.backup);
}

// Plain function pointers are enough because the run functions keep no state, and they let the
// table be constexpr.
struct DirectStep {
    std::string_view id;
    Result<FixDone> (*run)(const FixRunInputs&);
};

// The order here does not set the order of a run, which follows kFixTable. The array size must
// equal the number of rows: a larger one would add rows with an empty id and a null function.
constexpr std::array<DirectStep, 17> kDirectSteps{{
    {"xml_prolog", run_xml_prolog},
    {"xml_selfclose", run_xml_selfclose},
    {"desc_version", run_desc_version},
    {"mod_desc_text", run_mod_desc_text},
    {"mod_refs", run_mod_refs},
    {"texts", run_texts},
    {"materials", run_materials},
    {"stray_lights", run_stray_lights},
    {"file_ids", run_file_ids},
    {"bought_flags", run_bought_flags},
    {"physics", run_physics},
    {"clip", run_clip},
    {"collisions", run_collisions},
    {"placeable_elements", run_placeable_elements},
    {"game_paths", run_game_paths},
    {"textures", run_textures},
    {"large_textures", run_large_textures},
}};

// Asks three places in turn: the map fixes, whose empty answer means the id is not theirs, then
// the table above, then the folder fixes, which get whatever id is left.
Result<FixDone> run_direct_fix(std::string_view id, const FixRunInputs& in) {
    if (auto map_step = run_map_fix(id, in.work_dir, in.env, in.backup, in.options)) return std::move(*map_step);
    const auto* step = std::ranges::find(kDirectSteps, id, &DirectStep::id);
    if (step != kDirectSteps.end()) return step->run(in);
    return run_folder_fix(id, in);
}

Result<FixDone> run_one_fix(const FixTableRow& row, const FixRunInputs& in, const ClaimedFiles& claimed) {
    if (row.phase == FixPhase::Direct) return run_direct_fix(row.id, in);
    job_log("", "  reading the map's files and references…");
    // Made anew for each such fix, since an earlier fix of the same run may have moved, removed or
    // rewritten files. File numbers and reference positions from an older audit would no longer
    // fit the folder.
    auto audit = audit_for_fixes(in.work_dir, in.env);
    if (!audit) return fail(std::move(audit.error()));
    return run_audited_fix(row.id, in, *audit, claimed);
}

bool was_chosen(std::string_view id, std::span<const std::string> chosen) {
    return std::ranges::any_of(chosen, [&](const std::string& text) { return text == id; });
}

}  // namespace

// On a failure only the error is returned: outcomes gathered so far are dropped and later fixes do
// not start, although earlier ones have already changed the work folder.
Result<std::vector<FixOutcome>> run_fixes(const fs::path& work_dir, const GameEnv& env, Backup& backup,
                                          const TestResult* result, std::span<const std::string> chosen,
                                          const FixRunOptions& options) {
    // Takes the place of a missing test result, so the steps can read in.result without a null
    // check. It is a named local so that it lasts as long as the inputs that use it.
    const TestResult empty_result;
    const FixRunInputs in{work_dir, env, backup, result ? *result : empty_result, options};
    const ClaimedFiles claimed;
    std::vector<FixOutcome> outcomes;
    for (const FixTableRow& row : kFixTable) {
        // Walking the table instead of the chosen ids fixes the order, runs an id given twice only
        // once, and passes over ids the table does not have.
        if (!was_chosen(row.id, chosen)) continue;
        const FixText text = fix_text(row.id);
        job_log("", fmt::format("{}…", text.title));
        auto done = run_one_fix(row, in, claimed);
        if (!done) return fail(std::move(done.error()));
        if (done->done == 0) {
            job_log("", "  Nothing to do.");
            continue;
        }
        // A summary such as "2 texts corrected" is logged as "  Done: 2 texts corrected."; an
        // empty one leaves just the word.
        job_log("", done->summary.empty() ? std::string("  Done.") : fmt::format("  Done: {}.", done->summary));
        outcomes.push_back({std::string(row.id), std::string(text.title), done->done, done->bytes, done->summary});
    }
    return outcomes;
}

}  // namespace vrn
