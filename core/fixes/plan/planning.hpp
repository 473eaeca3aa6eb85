#pragma once
// What the planning steps of the fixes share while one plan is made: the map and the values the plan
// is made with, the XML files found not to parse, and the files the audit steps so far take.
// Also the small pieces the fixes' plans share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"

namespace vrn {

struct FixPlanning {
    const std::filesystem::path& work_dir;
    const GameEnv& env;
    const TestResult& result;
    const FixRunOptions& options;
    std::vector<XmlProblem> xml_errors;  // the prolog step fills it; the self-close step drops what it repairs
    ClaimedFiles claimed;
};

// Claims every file of the step's file plan, which a plan does not show, and hands the step back
// without it.
FixPlanStep claimed_step(ClaimedFiles& claimed, FixPlanStep step);

// A step whose files GIANTS Editor saves: while no editor is set, every file it would save is
// among the skipped with the reason, so a plan never offers what its run cannot do.
FixPlanStep editor_step(const FixPlanning& planning, FixPlanStep step);

// What a fix that plans on the map's folder hands back: no step when it has nothing to show.
using FolderPlanned = Result<std::optional<FixPlanStep>>;
FolderPlanned folder_step_planned(FixPlanStep step);

// Whether a path of the audit is among the files the audit steps so far claimed.
ClaimedPathTest claimed_path_test(const FixAudit& audit, const FixPlanning& planning);

// "<side> x <side> px", the sides grouped.
std::string square_text(std::uint32_t side);

}  // namespace vrn
