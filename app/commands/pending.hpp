#pragma once
// The rows of the commands whose bodies are not built yet, grouped by the area that will own
// them: each checks its required keys, then answers that the feature is not available yet. A
// built command's row moves to its area's file.

#include <span>

#include "app/shell/bridge.hpp"

namespace vrn::commands {

std::span<const CommandRow> pending_commands();

}  // namespace vrn::commands
