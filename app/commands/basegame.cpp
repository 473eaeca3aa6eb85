/*
 * Compares a map with a base game map, or applies chosen settings from such a comparison. Both
 * commands locate the map's files and build its game environment in the same way; only the second
 * opens a change, inside which the core function does its writing. The optional base map is passed
 * on untouched, so the choice made when it is absent belongs to the core functions.
 */
#include "app/commands/basegame.hpp"

#include "app/shell/command.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace {

// The change's title in the map's change history.
constexpr std::string_view kApplyTitle = "Use the base game's settings";

}  // namespace

Result<BaseGamePlan> basegame_scan(const WorkLock& lock, const std::string& id,
                                   const std::optional<std::string>& base_map) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return compare_with_base_game(map->files, map_game_env(map->ctx), base_map);
}

Result<BaseGameResult> basegame_apply(const WorkLock& lock, const std::string& id,
                                      const std::optional<std::string>& base_map,
                                      const std::vector<std::string>& keys) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    const GameEnv env = map_game_env(map->ctx);
    // The result of run_change is the command's result, so an error from the work or from the
    // change itself reaches the caller without further handling.
    return run_change<BaseGameResult>(lock, map->ctx, kApplyTitle, [&](Backup& backup) {
        return apply_base_game(map->files, env, backup, base_map, keys);
    });
}

namespace {

constexpr CommandRow basegame_rows[] = {
    command<&basegame_apply>("basegame_apply", {"id", "baseMap?", "keys"}, Lock::Work),
    command<&basegame_scan>("basegame_scan", {"id", "baseMap?"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> basegame_commands() { return basegame_rows; }

}  // namespace vrn::commands
