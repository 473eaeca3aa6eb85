#pragma once
// The shapes fix: i3d files whose .i3d.shapes file is written in an older format are saved again in
// GIANTS Editor. The version of a shapes file is not read by this build, so no file is offered.

#include <filesystem>

#include "core/fixes/textures.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {

FixPlanStep fix_shapes(const std::filesystem::path& work_dir, const FixAudit& audit, const ClaimedPathTest& claimed);

}  // namespace vrn
