#pragma once
// Applies the chosen fixes to one map inside a backup the caller opened: the fix table is walked in
// order, each chosen fix is logged, run as its row says and, when it changed something, recorded
// as an outcome.
// The first failing fix ends the run; the caller then puts every recorded file back.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// What every run step may need besides its fix id.
struct FixRunInputs {
    const std::filesystem::path& work_dir;
    const GameEnv& env;
    Backup& backup;
    const TestResult& result;
    const FixRunOptions& options;
};

// The outcomes of the fixes that changed something, in table order. `result` may be null: the
// fixes then see a run with nothing in it.
Result<std::vector<FixOutcome>> run_fixes(const std::filesystem::path& work_dir, const GameEnv& env, Backup& backup,
                                          const TestResult* result, std::span<const std::string> chosen,
                                          const FixRunOptions& options);

}  // namespace vrn
