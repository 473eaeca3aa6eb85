#pragma once
// The clip distance commands of trees and objects: scans that read the map, and applies that
// change the map's own files as one backed-up change.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/worklock.hpp"
#include "core/world/objects/apply.hpp"
#include "core/world/objects/scan.hpp"
#include "core/world/trees/trees.hpp"
#include "core/world/trees/apply.hpp"

namespace vrn::commands {

Result<TreeClipScan> tree_clip_scan(const WorkLock& lock, const std::string& id);
// The result, with "warning" added when the change stands but its backup could not be closed.
Result<nlohmann::ordered_json> tree_clip_apply(const WorkLock& lock, const std::string& id,
                                               const std::vector<TreeChange>& changes,
                                               const std::optional<std::vector<TreeGroupChange>>& groups);

Result<ObjectClipScan> object_clip_scan(const WorkLock& lock, const std::string& id);
Result<nlohmann::ordered_json> object_clip_apply(const WorkLock& lock, const std::string& id,
                                                 const std::vector<ObjectChange>& changes);

std::span<const CommandRow> tree_commands();

}  // namespace vrn::commands
