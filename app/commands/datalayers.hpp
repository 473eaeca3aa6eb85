#pragma once
// Bodies of the data layer commands: the list, PNG export and import, and copying a base-game
// layer into the map; and their rows. Each runs under the work lock; an error's message() is the
// command's error text.

#include <span>
#include <string>
#include <vector>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/layers/datalayers.hpp"
#include "core/layers/layerio.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

Result<std::vector<DataLayer>> data_layers(const WorkLock& lock, const std::string& id);
// The written PNG's path as text (lossy UTF-8).
Result<std::string> layer_export(const WorkLock& lock, const std::string& id, const std::string& path);
// apply false: a preview that writes nothing; true: the import under a backup titled
// "Replace {path} from PNG", committed into a zipped map.
Result<LayerImportResult> layer_import(const WorkLock& lock, const std::string& id, const std::string& path,
                                       const std::string& png, bool apply);
// The copy's map-relative path.
Result<std::string> layer_localize(const WorkLock& lock, const std::string& id, const std::string& path);

std::span<const CommandRow> datalayer_commands();

}  // namespace vrn::commands
