#pragma once
// Switching chosen rows of the base-game comparison back to the game's. The comparison runs again
// so that its recorded text edits fit the map's files as they are now; the chosen keys are
// resolved (with the rows they need), each file's edits are applied to its text, every edited
// text is parsed, and only when all of them read as XML is anything written, each file recorded
// in the open backup first.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/content/basegame/basegame.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// What an apply did.
struct BaseGameResult {
    std::vector<std::string> done;   // one line per applied row, by key
    std::vector<std::string> files;  // map-relative paths of the files written, in the order written
    std::vector<std::string> notes;  // what the change means for savegames
    bool operator==(const BaseGameResult&) const = default;
};

// Applies the rows with these keys (and the rows they need) of a fresh comparison with
// `base_map`. Fails, writing nothing, when a key names no row any more, a row is blocked, two
// edits of a file overlap or an edited file does not parse; a failure while writing leaves the
// written files to the caller's backup, which puts them back.
Result<BaseGameResult> apply_base_game(const MapFiles& files, const GameEnv& env, Backup& backup,
                                       const std::optional<std::string>& base_map,
                                       const std::vector<std::string>& keys);

// The same for a plan already made; the plan's edits must fit the files as they are now.
Result<BaseGameResult> apply_base_game_plan(const MapFiles& files, const BaseGamePlan& plan, Backup& backup,
                                            const std::vector<std::string>& keys);

// The new text of one file: its edits applied, the last in the text first. `rel` names the file
// in errors. Fails when two removals or replacements overlap, an edit lies outside the text or an
// inserted child's parent is not found.
Result<std::string> apply_file_edits(std::string text, std::vector<FileEdit> edits, std::string_view rel);

// {"done", "files", "notes"}
void to_json(nlohmann::ordered_json& json, const BaseGameResult& result);

}  // namespace vrn
