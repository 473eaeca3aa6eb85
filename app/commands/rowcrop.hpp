#pragma once
// The row-crop commands: the map's row-crop status, and the one change that adds rows to chosen
// crops or takes them out, with the density maps' resolution, as one backed-up change.

#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/worklock.hpp"
#include "core/world/rowcrop/resolution.hpp"
#include "core/world/rowcrop/status.hpp"

namespace vrn::commands {

Result<RowcropStatus> rowcrop_status(const WorkLock& lock, const std::string& id);
// The apply result, with "warning" set when the change stands but its backup could not be closed.
Result<nlohmann::ordered_json> rowcrop_apply(const WorkLock& lock, const std::string& id,
                                             const RowcropRequest& request);

std::span<const CommandRow> rowcrop_commands();

}  // namespace vrn::commands
