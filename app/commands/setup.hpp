#pragma once
// The map setup tab's commands: the read-only summary of what the map's config files set up, and
// copying a game config file into the map so that it can be edited.

#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/worklock.hpp"
#include "core/world/setup/setup.hpp"

namespace vrn::commands {

Result<MapSetupSummary> map_setup(const WorkLock& lock, const std::string& id);

// {"path": the copy's map-relative path, "warning": null, or why the change cannot be undone}.
Result<nlohmann::ordered_json> map_setup_copy(const WorkLock& lock, const std::string& id, const std::string& key);

std::span<const CommandRow> setup_commands();

}  // namespace vrn::commands
