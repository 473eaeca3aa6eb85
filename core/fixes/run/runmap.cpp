/*
 * Applies the map-level fixes and reports each as a count with a summary sentence. A step works
 * out its findings anew from the located files instead of taking over an earlier plan, then
 * changes the files through the backup. An error from an apply function is passed up unchanged,
 * and a step that finds nothing returns an empty FixDone. The three field layer and size steps
 * differ only in the apply function and the words they give run_layer_apply.
 */
#include "core/fixes/run/runmap.hpp"

#include <fmt/format.h>

#include "core/fixes/layers/layerfixes.hpp"
#include "core/fixes/map/entry.hpp"
#include "core/checks/map/farmlands.hpp"
#include "core/checks/map/foliage.hpp"
#include "core/checks/map/size.hpp"
#include "core/fixes/run/planmap.hpp"
#include "core/store/mapfiles.hpp"
#include "core/fixes/map/farmlands.hpp"
#include "core/fixes/map/foliage.hpp"
#include "core/fixes/map/size.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

// The zero is the byte count, which these fixes do not report.
FixDone done_counting(std::uint64_t count, std::string summary) { return {count, 0, std::move(summary)}; }

using LayerApply = Result<std::size_t> (*)(const MapFiles&, Backup&, const fs::path&, const fs::path&);

Result<FixDone> run_layer_apply(const MapRun& run, LayerApply apply, std::string_view noun, std::string_view what) {
    auto count = apply(run.files, run.backup, run.paths.converter, run.paths.scratch);
    if (!count) return fail(std::move(count.error()));
    return done_counting(*count, fmt::format("{} {}", plural_count(*count, noun), what));
}

}  // namespace

Result<FixDone> run_step_map_entry(const MapRun& run) {
    auto fixed = apply_map_entry_fix(run.files, run.backup);
    if (!fixed) return fail(std::move(fixed.error()));
    return done_counting(fixed->changes,
                         fmt::format("{} added to modDesc.xml", plural_count(fixed->changes, "missing part")));
}

Result<FixDone> run_step_map_size(const MapRun& run) {
    // The terrain size found here is also the value written below, so check and change cannot
    // disagree.
    auto mismatch = map_size_mismatch(run.files);
    if (!mismatch) return FixDone{};
    if (auto set = apply_map_size_fix(run.files, run.backup, mismatch->terrain); !set)
        return fail(std::move(set.error()));
    const std::string size = size_words_text(mismatch->terrain);
    return done_counting(1, fmt::format("map size set to {} x {} m", size, size));
}

Result<FixDone> run_step_farmlands(const MapRun& run) {
    auto plan = plan_farmlands_fix(run.files, run.paths.converter, run.paths.scratch);
    if (!plan) return FixDone{};
    auto count = apply_farmlands_fix(run.backup, *plan);
    if (!count) return fail(std::move(count.error()));
    // The count comes from the apply call, while the numbers in the summary come from the plan it
    // was given.
    return done_counting(
        *count, fmt::format("{} added, {} removed", plural_count(plan->add.size(), "farmland"), plan->remove.size()));
}

Result<FixDone> run_step_info_layers(const MapRun& run) {
    auto fixed = apply_info_layers_fix(run.files, run.backup, run.paths.converter, run.paths.scratch);
    if (!fixed) return fail(std::move(fixed.error()));
    const std::size_t made = fixed->blanks_written;
    const std::size_t given = fixed->entries_changed;
    std::string summary = fmt::format("{} made", plural_count(made, "layer"));
    if (given > 0)
        summary +=
            fmt::format(", {} given a file of {}", plural_count(given, "entry"), given == 1 ? "its own" : "their own");
    // Both kinds of change count: 2 layers made and 1 entry changed give 3, with the summary "2
    // layers made, 1 entry given a file of its own". With no entry changed the second part is left
    // out.
    return done_counting(made + given, std::move(summary));
}

Result<FixDone> run_step_own_field_layers(const MapRun& run) {
    return run_layer_apply(run, apply_own_field_layers_fix, "field layer", "made the map's own");
}
Result<FixDone> run_step_layer_sizes(const MapRun& run) {
    return run_layer_apply(run, apply_layer_sizes_fix, "layer", "scaled down");
}
Result<FixDone> run_step_weight_map_sizes(const MapRun& run) {
    return run_layer_apply(run, apply_weight_map_sizes_fix, "weight map", "scaled down");
}

Result<FixDone> run_step_foliage_names(const MapRun& run) {
    // Read before the fix is applied, since that changes the very names this compares. Asking
    // afterwards would no longer give the number of renames.
    const std::size_t renames = read_map_fruit_types(run.files, run.env).size();
    auto files = apply_foliage_names_fix(run.files, run.env, run.backup);
    if (!files) return fail(std::move(files.error()));
    // The count is what was renamed, so a run that changed files never reads as nothing done.
    const std::uint64_t done = renames > 0 ? renames : *files;
    // Three renames in one file count as 3. With no renames read but one file changed, the count
    // is 1.
    return done_counting(
        done, fmt::format("{} renamed in {}", plural_count(renames, "foliage layer"), plural_count(*files, "file")));
}

}  // namespace vrn
