#pragma once
// The fixes the game-log window asks for, made in the map the main window shows: planned, then
// made inside a backup titled "Fix from the game log", after which the main window is told the
// map changed.

#include <span>

#include "app/shell/bridge.hpp"

namespace vrn::commands {

std::span<const CommandRow> gamelog_fix_commands();

}  // namespace vrn::commands
