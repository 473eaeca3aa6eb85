#pragma once
// game_paths: references in the map's XML and i3d files that name a file of the game in a form
// that only works on one PC (a "$data/" path in the wrong letter case, a path into another game
// install, an absolute install path, a relative path through the map into an install) rewritten
// as "$data/" followed by the game's own file as it is named on disk.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/fixes/textedits.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

struct PathRewrites {
    std::vector<TextEdit> edits;  // in text order, new values escaped for XML
    std::vector<FixNote> items;   // one per distinct rewrite
};

// Map-relative path ('/' separators) to its rewrites, for files with at least one. Never fails:
// without a game folder (or its "data" folder) nothing is found.
std::map<std::string, PathRewrites> fix_game_paths(const std::filesystem::path& map_dir,
                                                   const std::optional<std::filesystem::path>& game_dir);

// The plan step's lines: every file's items in path order, or, without a game folder, the one
// skipped entry asking for it.
FixPlanStep plan_game_paths(const std::filesystem::path& map_dir, const std::optional<std::filesystem::path>& game_dir);

// Detects again and rewrites; the number of references rewritten.
Result<std::uint64_t> apply_game_paths(const std::filesystem::path& map_dir,
                                       const std::optional<std::filesystem::path>& game_dir, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_game_paths(FixPlanning& planning);
Result<FixDone> run_step_game_paths(const FixRunInputs& in);
inline constexpr FixTableRow kGamePathsRow{
    kFixGamePaths,
    FixPhase::Direct,
    kNeedsGame,
    true,
    "Write game file paths as $data/...",
    "A shader or XML named by a path into the game folder of the PC the map was made on (C:/Program Files/.../data/...) only works there, and a $data path in the wrong upper/lower case breaks on consoles and Linux servers. Such paths are written as $data/... the way the game's file is named, where the game has that file.",
    plan_step_game_paths,
    run_step_game_paths};

}  // namespace vrn
