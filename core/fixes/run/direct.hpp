#pragma once
// The run steps of the fixes that edit the map's files as the fixes before them left them: XML,
// texts, i3d nodes and textures. Each is a row's run in the fix table.

#include "core/base/error.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

struct FixRunInputs;

Result<FixDone> run_step_xml_prolog(const FixRunInputs& in);
Result<FixDone> run_step_xml_selfclose(const FixRunInputs& in);
Result<FixDone> run_step_desc_version(const FixRunInputs& in);
Result<FixDone> run_step_mod_desc_text(const FixRunInputs& in);
Result<FixDone> run_step_mod_refs(const FixRunInputs& in);
Result<FixDone> run_step_texts(const FixRunInputs& in);
Result<FixDone> run_step_materials(const FixRunInputs& in);
Result<FixDone> run_step_stray_lights(const FixRunInputs& in);
Result<FixDone> run_step_file_ids(const FixRunInputs& in);
Result<FixDone> run_step_bought_flags(const FixRunInputs& in);
Result<FixDone> run_step_physics(const FixRunInputs& in);
Result<FixDone> run_step_clip(const FixRunInputs& in);
Result<FixDone> run_step_collisions(const FixRunInputs& in);
Result<FixDone> run_step_placeable_elements(const FixRunInputs& in);
Result<FixDone> run_step_game_paths(const FixRunInputs& in);
Result<FixDone> run_step_textures(const FixRunInputs& in);
Result<FixDone> run_step_large_textures(const FixRunInputs& in);

}  // namespace vrn
