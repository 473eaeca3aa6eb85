#pragma once
// The descriptor version fix: raises the descVersion of the map's top-level modDesc.xml to the
// version the TestRunner accepts (or, without a run, an older whole-number version to 116).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// The version set when no TestRunner run names one.
inline constexpr std::string_view kBuiltInDescVersion = "116";

// What the fix writes: the descriptor as read, where its root start tag begins and the version.
struct DescVersionChange {
    std::filesystem::path path;
    TextDoc doc;
    std::size_t root_start = 0;
    std::string version;
};

// None when there is nothing to do. Fails when the folder cannot be listed, the descriptor cannot
// be read or does not parse.
Result<std::optional<DescVersionChange>> fix_desc_version(const std::filesystem::path& map_dir,
                                                          const TestResult& result);

// The plan step, or none when the fix does not apply.
Result<std::optional<FixPlanStep>> plan_desc_version(const std::filesystem::path& map_dir, const TestResult& result);

// Detects again and writes the descriptor (recorded in the backup first).
Result<FixDone> apply_desc_version(const std::filesystem::path& map_dir, const TestResult& result, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_desc_version(FixPlanning& planning);
Result<FixDone> run_step_desc_version(const FixRunInputs& in);
inline constexpr FixTableRow kDescVersionRow{kFixDescVersion,
                                             FixPhase::Direct,
                                             kNeedsTestRun,
                                             true,
                                             "Set the modDesc descVersion",
                                             "Sets descVersion in modDesc.xml to the version the TestRunner accepts.",
                                             plan_step_desc_version,
                                             run_step_desc_version};

}  // namespace vrn
