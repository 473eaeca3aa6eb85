/*
 * Builds plan steps by looking up a fix id's title and detail; the longer overload starts from the
 * shorter one, so both fill the texts alike.
 */
#include "core/fixes/fixplan.hpp"

namespace vrn {

FixPlanStep fix_plan_step(std::string_view id) {
    const FixText text = fix_text(id);
    FixPlanStep step;
    step.id = std::string(id);
    step.title = std::string(text.title);
    step.detail = std::string(text.detail);
    return step;
}

FixPlanStep fix_plan_step(std::string_view id, std::vector<FixNote> items, std::vector<FixNote> skipped) {
    FixPlanStep step = fix_plan_step(id);
    step.items = std::move(items);
    step.skipped = std::move(skipped);
    return step;
}

}  // namespace vrn
