#pragma once
// Works out what every fix of the fix table would do on a map right now, without changing
// anything: each row's plan is called in run order, the ones that leave claimed files alone after
// all the others (the map's files are located and the file audit made once, when a step first
// needs them), and the kept steps are handed back in the order a run applies them.

#include <filesystem>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"

namespace vrn {

struct FixPlan {
    std::vector<FixPlanStep> fixes;      // in run order
    std::vector<XmlProblem> xml_errors;  // files that do not parse and that no fix repairs
};

// Claims every file of the step's file plan, then appends the step.
void push_group_merging_keys(std::vector<FixPlanStep>& steps, FixPlanStep step, ClaimedFiles& claimed);

// Plans every fix. `result` may be null: the fixes then see a run with nothing in it. Fails only
// when the XML prolog scan, the descriptor version step or the file audit fails.
Result<FixPlan> plan_fixes(const std::filesystem::path& work_dir, const GameEnv& env, const TestResult* result,
                           const FixRunOptions& options);

}  // namespace vrn
