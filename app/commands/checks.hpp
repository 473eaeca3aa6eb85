#pragma once
// Bodies of the map check commands: the map check itself and the list of a map's terrain layers.

#include <span>
#include <string>
#include <vector>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/checks/finding.hpp"
#include "core/checks/layer/list.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// Every terrain layer of the map whose file could be read, one row per file; changes nothing.
// A zipped map's layers are read from its working copy.
// How the parts of the map fit together, errors first; changes nothing. A zipped map is read from
// its working copy. Fails only when the map, its files or the data folder cannot be had.
Result<std::vector<MapCheckFinding>> map_check(const WorkLock& lock, const std::string& id);

Result<std::vector<MapLayerRow>> map_layers(const WorkLock& lock, const std::string& id);

std::span<const CommandRow> check_commands();

}  // namespace vrn::commands
