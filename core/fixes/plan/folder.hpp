#pragma once
// The planning steps of the fixes that plan on the map's folder as it is: the XML, text and i3d
// fixes, the icon split, empty folders and the map i3d saved again. Each is a row's plan in the
// fix table.

#include <optional>

#include "core/base/error.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

struct FixPlanning;

using FolderPlanned = Result<std::optional<FixPlanStep>>;

FolderPlanned plan_step_xml_prolog(FixPlanning& planning);
FolderPlanned plan_step_xml_selfclose(FixPlanning& planning);
FolderPlanned plan_step_desc_version(FixPlanning& planning);
FolderPlanned plan_step_mod_desc_text(FixPlanning& planning);
FolderPlanned plan_step_mod_refs(FixPlanning& planning);
FolderPlanned plan_step_texts(FixPlanning& planning);
FolderPlanned plan_step_materials(FixPlanning& planning);
FolderPlanned plan_step_stray_lights(FixPlanning& planning);
FolderPlanned plan_step_file_ids(FixPlanning& planning);
FolderPlanned plan_step_bought_flags(FixPlanning& planning);
FolderPlanned plan_step_physics(FixPlanning& planning);
FolderPlanned plan_step_clip(FixPlanning& planning);
FolderPlanned plan_step_collisions(FixPlanning& planning);
FolderPlanned plan_step_placeable_elements(FixPlanning& planning);
FolderPlanned plan_step_game_paths(FixPlanning& planning);
FolderPlanned plan_step_icon_split(FixPlanning& planning);
FolderPlanned plan_step_resave_map(FixPlanning& planning);
FolderPlanned plan_step_empty_dirs(FixPlanning& planning);

}  // namespace vrn
