#pragma once
// The planning steps of the fixes that plan on the plan's one file audit: the steps that take
// files claim them, so a later step leaves them alone. Each is a row's plan in the fix table.

#include "core/fixes/fixplan.hpp"

namespace vrn {

struct FixAudit;
struct FixPlanning;

FixPlanStep plan_step_embedded_game(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_broken_refs(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_textures(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_large_textures(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_icon_name(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_store_icons(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_extra_descs(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_game_shaders(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_base_dupes(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_duplicates(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_unused(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_png_sources(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_shapes(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_depth(const FixAudit& audit, FixPlanning& planning);
FixPlanStep plan_step_path_names(const FixAudit& audit, FixPlanning& planning);

}  // namespace vrn
