#pragma once
// Bodies of the GIANTS Editor commands and their rows.

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/editor/automation/jobs.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// Compact JSON form: changed, seconds, notes.
void to_json(nlohmann::ordered_json& json, const EditorRunReport& report);

}  // namespace vrn

namespace vrn::commands {

// Opens the map's i3d in GIANTS Editor out of sight, saves it and closes the editor, as a live job
// whose log is kept with the map's logs. Every file the editor may rewrite is backed up first and
// put back when anything fails; a zipped map's changed files are committed into its zip.
Result<EditorRunReport> refresh_caches(const WorkLock& lock, const std::string& id);
// The same with the editor's pace and the time limit per scene given (tests; the settings' limit
// is at least a minute).
Result<EditorRunReport> refresh_caches_driven(const WorkLock& lock, const std::string& id, const EditorDriver& driver,
                                              std::optional<std::chrono::seconds> time_limit);

std::span<const CommandRow> editor_commands();

}  // namespace vrn::commands
