/*
 * Holds the helpers that plan steps share for claiming files, testing claims and handling a
 * missing editor. Claims build up in planning.claimed from step to step, so a test made here
 * answers by the claims at the moment it is called.
 */
#include "core/fixes/plan/planning.hpp"

#include <iterator>

#include <fmt/format.h>

#include "core/base/plural.hpp"
#include "core/fixes/fixnotes.hpp"

namespace vrn {

ClaimedPathTest claimed_path_test(const FixAudit& audit, const FixPlanning& planning) {
    return [&audit, &planning](std::string_view path) { return is_claimed_path(audit, planning.claimed, path); };
}

FixPlanStep claimed_step(ClaimedFiles& claimed, FixPlanStep step) {
    claim_files(claimed, step);
    // Cleared only after the claim above has read it.
    step.fix_plan_step_files.clear();
    return step;
}

FolderPlanned folder_step_planned(FixPlanStep step) { return std::optional<FixPlanStep>(std::move(step)); }

FixPlanStep editor_step(const FixPlanning& planning, FixPlanStep step) {
    if (planning.options.editor) return step;
    std::vector<FixNote> skipped;
    // The path is kept, while the item's own note gives way to the reason.
    for (FixNote& item : step.items) skipped.push_back({std::move(item.path), std::string(kNeedsEditorNote)});
    step.items.clear();
    skipped.insert(skipped.end(), std::make_move_iterator(step.skipped.begin()),
                   std::make_move_iterator(step.skipped.end()));
    step.skipped = std::move(skipped);
    return step;
}

std::string square_text(std::uint32_t side) { return fmt::format("{} x {} px", grouped(side), grouped(side)); }

}  // namespace vrn
