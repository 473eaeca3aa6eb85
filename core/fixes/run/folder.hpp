#pragma once
// The run steps that work on the map's folder as a whole: the icon split, empty folders, and the two
// fixes that have GIANTS Editor save i3d files again. Each is a row's run in the fix table.

#include "core/base/error.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

struct FixRunInputs;

Result<FixDone> run_step_icon_split(const FixRunInputs& in);
Result<FixDone> run_step_shapes(const FixRunInputs& in);
Result<FixDone> run_step_resave_map(const FixRunInputs& in);
Result<FixDone> run_step_empty_dirs(const FixRunInputs& in);

}  // namespace vrn
