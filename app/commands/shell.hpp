#pragma once
// Bodies of the commands that open things outside the application: a file or folder of the data
// folder, a library map, a watched folder; and their rows. None takes the work lock; each starts
// the program and returns without waiting for it. An error's message() is the command's error text.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"

namespace vrn::commands {

// A path inside the data folder, opened (reveal false) or shown selected in its folder.
// Anything that resolves outside the data folder is refused.
Status open_path(const std::string& path, bool reveal);

// The library map with that id: a zip shown selected in its folder, a map folder opened, with
// "explorer" (the file manager) or "vscode".
Status map_open_in(const std::string& id, const std::string& with);

// A watched folder of the library, with "explorer" or "vscode".
Status folder_open_in(const std::string& folder, const std::string& with);

std::span<const CommandRow> shell_commands();

}  // namespace vrn::commands

namespace vrn {

// Opens the path with the chosen program: "explorer" (select: show it selected in its folder) or
// "vscode" (select plays no part). Anything else is refused with "Unknown program: {}"; without
// VS Code found, with the text that says how to make it found.
Status open_in(const std::filesystem::path& path, bool select, std::string_view with);

}  // namespace vrn
