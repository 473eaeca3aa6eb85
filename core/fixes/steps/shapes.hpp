#pragma once
// The shapes fix: i3d files whose .i3d.shapes file is written in an older game's format are saved
// again in GIANTS Editor, which writes the current format. Only the first four bytes of a shapes
// file are read; they give its version.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/fixes/steps/textures.hpp"
#include "core/formats/shapes/shapes.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

// One item per i3d of the listed files whose shapes file is outdated (the i3d's listed path, the
// note naming the version), in listing order. A shapes file that is outdated but whose i3d is not
// listed, or whose head cannot be read, is skipped with the reason; one whose i3d or itself an
// earlier fix takes is passed over.
FixPlanStep fix_shapes(const std::filesystem::path& work_dir, const FileIndex& files, const ClaimedPathTest& claimed);
// The same over the audit's files.
FixPlanStep fix_shapes(const std::filesystem::path& work_dir, const FixAudit& audit, const ClaimedPathTest& claimed);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
FixPlanStep plan_step_shapes(const FixAudit& audit, FixPlanning& planning);
Result<FixDone> run_step_shapes(const FixRunInputs& in);
inline constexpr FixTableRow kShapesRow{
    kFixShapes,
    FixPhase::Direct,
    kNeedsEditor,
    true,
    "Save outdated shapes files again in GIANTS Editor",
    "Each i3d whose .i3d.shapes file is in the format of an older game is opened in GIANTS Editor and saved again, up to nine in one run of the editor. The editor works out of sight and you can follow along; this takes a while.",
    plan_step_shapes,
    run_step_shapes,
    PlanTurn::InRunOrder,
    FixItems::ChangedFiles};

}  // namespace vrn
