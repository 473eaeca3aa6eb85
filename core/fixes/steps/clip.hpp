#pragma once
// The clip distances fix: nodes the TestRunner reports as drawn from too far get a lower
// clipDistance, 300 m for ordinary nodes and 75 m for lights unless the user gives other values.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

inline constexpr std::uint32_t kStandardClip = 300;
inline constexpr std::uint32_t kStandardLightClip = 75;

// The user's values (whole metres, at least 1); none takes the standard value.
struct ClipValues {
    std::optional<std::uint32_t> clip;
    std::optional<std::uint32_t> light_clip;
};

struct ClipEdit {
    std::size_t element = 0;  // the node's '<'
    std::uint32_t value = 0;
};

struct ClipScan {
    FixPlanStep step;                                         // id clip
    std::map<std::string, std::vector<ClipEdit>> clip_edits;  // i3d as the run names it -> edits
};

// Never fails: unreadable files and missing nodes become skipped notes.
ClipScan fix_clip(const std::filesystem::path& map_dir, std::span<const ClipDistanceNode> nodes, ClipValues values);

// Scans again and sets the clip distances, each file written once.
Result<FixDone> apply_clip(const std::filesystem::path& map_dir, std::span<const ClipDistanceNode> nodes,
                           ClipValues values, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_clip(FixPlanning& planning);
Result<FixDone> run_step_clip(const FixRunInputs& in);
inline constexpr FixTableRow kClipRow{
    kFixClip,
    FixPhase::Direct,
    kNeedsTestRun | kNeedsClip,
    true,
    "Set sensible clip distances",
    "Nodes the TestRunner finds drawn from too far (2000 metres and more for small objects, more than 125 for lights) get a clip distance of 300 metres, lights one of 75 metres, unless you set other values here. Only the nodes it names are changed, and only when they are above that value.",
    plan_step_clip,
    run_step_clip};

}  // namespace vrn
