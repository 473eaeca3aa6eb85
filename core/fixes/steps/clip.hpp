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

}  // namespace vrn
