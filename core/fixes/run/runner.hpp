#pragma once
// Applies the chosen fixes to one map inside a backup the caller opened: the fix table is walked in
// order, each chosen fix is logged, run as its row says and, when it changed something, recorded
// as an outcome.
// The first failing fix ends the run; the caller then puts every recorded file back.
// Also what a fix's run is handed (the run inputs, an audit or the located map files) and the
// small pieces the fixes' runs share.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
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
#include "core/store/mapfiles.hpp"

namespace vrn {

// What every run step may need besides its fix id.
struct FixRunInputs {
    const std::filesystem::path& work_dir;
    const GameEnv& env;
    Backup& backup;
    const TestResult& result;
    const FixRunOptions& options;
};

// What an audited fix runs on: the audit made just before it, and the files it must leave alone.
struct AuditedRun {
    const FixRunInputs& in;
    const FixAudit& audit;
    const ClaimedFiles& claimed;
};

// What a map-level fix runs on: the map's files, located just before it.
struct MapRun {
    const MapFiles& files;
    const GameEnv& env;
    Backup& backup;
    MapcheckScratch paths;
};

// ---- what the run steps of the fixes share ----

// "<count> <noun>" put into the pattern's "{}" as the summary, or the count's error.
Result<FixDone> counted_direct(const Result<std::uint64_t>& count, std::string_view noun, std::string_view pattern);
// A removal step: the plan step's file plan is all there is to do.
Result<FixDone> removal_step(const AuditedRun& run, const FixPlanStep& step);
// Without an editor the files it would save are left as they are, and the fixes beside it still
// run: the plan lists them as skipped for the same reason.
FixDone left_without_editor(std::size_t files);
// ", 1 not saved (a.i3d: why)" or "; 1 not saved (...)"; empty without notes.
std::string not_saved_suffix(std::string_view lead, const std::vector<std::string>& notes);
FixDone done_counting(std::uint64_t count, std::string summary);

// A layer fix's apply, and its run: "<count> <noun> <what>".
using LayerApply = Result<std::size_t> (*)(const MapFiles&, Backup&, const std::filesystem::path&,
                                           const std::filesystem::path&);
Result<FixDone> run_layer_apply(const MapRun& run, LayerApply apply, std::string_view noun, std::string_view what);

// The outcomes of the fixes that changed something, in table order. `result` may be null: the
// fixes then see a run with nothing in it.
Result<std::vector<FixOutcome>> run_fixes(const std::filesystem::path& work_dir, const GameEnv& env, Backup& backup,
                                          const TestResult* result, std::span<const std::string> chosen,
                                          const FixRunOptions& options);

}  // namespace vrn
