#pragma once
// The editor re-save fix: i3d files GIANTS Editor reports attributes missing in, that lack their
// shapes file, or that the TestRunner cannot read are opened in GIANTS Editor and saved again.
// This only picks the files; the runner drives the editor.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

struct ResaveMapPlan {
    FixPlanStep step;
    std::optional<std::string> map_i3d;  // the map's own i3d (map path) when it is to be saved
    std::vector<std::string> others;     // the other i3d files to save, map paths, in the run's order
};

// The i3d files of the run's findings that are in the map folder, each once (letter case ignored);
// the others are skipped with the reason.
ResaveMapPlan fix_resave_map(const std::filesystem::path& work_dir, const IssueFacts& facts);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_resave_map(FixPlanning& planning);
Result<FixDone> run_step_resave_map(const FixRunInputs& in);
inline constexpr FixTableRow kResaveMapRow{
    kFixResaveMap,
    FixPhase::Direct,
    kNeedsTestRun | kNeedsEditor,
    true,
    "Save i3d files again in GIANTS Editor",
    "Every i3d GIANTS Editor misses attributes in is opened in GIANTS Editor and saved, which writes it in the editor's current form. The editor works out of sight and you can follow along; a big map takes a few minutes. With the map i3d the editor writes the map's terrain files again too: only the ones that really changed are kept in the backup.",
    plan_step_resave_map,
    run_step_resave_map};

}  // namespace vrn
