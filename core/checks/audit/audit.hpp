#pragma once
// The map file audit: which files of a map the game reaches from its mod descriptor, which
// nothing reaches, which references find no file (in the map, the game's data folder or another
// mod), which find theirs only when letter case is ignored, and which other mods the map names.
// It reads the folder a map command works in and never writes.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/checks/audit/report.hpp"
#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"

namespace vrn {

// The title of the job an audit runs as when no other job runs.
inline constexpr std::string_view audit_job_title = "Auditing the map's files";

// Audits the map in `map_dir` (a map folder, or a zipped map's working copy). Fails with the
// listing's error, or "No modDesc.xml in the map folder." when none lies directly in it.
Result<AuditReport> audit_map_run(const std::filesystem::path& map_dir, const GameEnv& env);

// The listed paths of the files the game loads: those the audit's reference walk reaches from the
// descriptor. The walk reads references from the text, so a file that does not parse is followed
// and, when referenced, counted. Fails as audit_map_run.
Result<std::unordered_set<std::string>> map_loaded_files(const std::filesystem::path& map_dir, const GameEnv& env);

}  // namespace vrn
