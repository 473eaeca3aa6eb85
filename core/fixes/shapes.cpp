/*
 * Returns the bare "shapes" plan step without looking at its arguments.
 */
#include "core/fixes/shapes.hpp"

namespace vrn {

FixPlanStep fix_shapes(const std::filesystem::path&, const FixAudit&, const ClaimedPathTest&) {
    return fix_plan_step("shapes");
}

}  // namespace vrn
