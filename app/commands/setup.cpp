/*
 * Summarises a map's setup and copies a game config file into the map. Both handlers open the map
 * through find_map_files_any_i3d and build the game environment from its context; the copy then
 * runs as one titled change.
 */
#include "app/commands/setup.hpp"

#include <fmt/format.h>

#include "app/shell/command.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace {

// The placeholder takes the command's key: "farmlands" gives "Copy the <farmlands> file into the
// map".
constexpr std::string_view kCopyTitle = "Copy the <{}> file into the map";

}  // namespace

Result<MapSetupSummary> map_setup(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    return summarize_map_setup(map->files, map_game_env(map->ctx));
}

Result<nlohmann::ordered_json> map_setup_copy(const WorkLock& lock, const std::string& id, const std::string& key) {
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    const GameEnv env = map_game_env(map->ctx);
    // The change stands once the copy and map.xml are written, even when its backup cannot be
    // closed afterwards: the answer then carries the warning.
    auto made = run_change_keeping<std::string>(
        lock, map->ctx, fmt::format(fmt::runtime(kCopyTitle), key),
        [&](Backup& backup) { return copy_config_into_map(map->files, env, backup, key); });
    // Only a change that did not stand ends here; a backup that could not be closed goes on to the
    // answer below.
    if (!made) return fail(std::move(made.error()));
    nlohmann::ordered_json answer;
    answer["path"] = made->value;
    // A default-built ordered_json is null, so the key is present in both cases.
    answer["warning"] = made->backup_warning ? nlohmann::ordered_json(*made->backup_warning) : nlohmann::ordered_json();
    return answer;
}

namespace {

constexpr CommandRow setup_rows[] = {
    command<&map_setup>("map_setup", {"id"}, Lock::Work),
    command<&map_setup_copy>("map_setup_copy", {"id", "key"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> setup_commands() { return setup_rows; }

}  // namespace vrn::commands
