/*
 * Removes chosen items from a map, or previews the removal, through one core call that gets a null
 * backup for the preview and an open one for the real run. The files and the game environment are
 * set up before that choice, so both paths work from the same inputs.
 */
#include "app/commands/contentremove.hpp"

#include <fmt/format.h>

#include "app/shell/command.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace {

constexpr struct {
    std::string_view title = "Remove {} from the map";
    std::string_view items = "{} items";
} content_remove_texts;

}  // namespace

std::string removal_title(const std::vector<std::string>& keys) {
    // Only a single key is named; any other count goes by number, so three keys give "Remove 3
    // items from the map", and an empty list gives "Remove 0 items from the map" without touching
    // front().
    const std::string what = keys.size() == 1 ? std::string(key_name_part(keys.front()))
                                              : fmt::format(fmt::runtime(content_remove_texts.items), keys.size());
    return fmt::format(fmt::runtime(content_remove_texts.title), what);
}

Result<RemovalResult> content_remove(const WorkLock& lock, const std::string& id, const std::vector<std::string>& keys,
                                     bool along, bool apply) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    const GameEnv env = map_game_env(map->ctx);
    if (!apply) return remove_content(map->files, env, nullptr, keys, along);
    return run_change<RemovalResult>(lock, map->ctx, removal_title(keys), [&](Backup& backup) {
        return remove_content(map->files, env, &backup, keys, along);
    });
}

namespace {

constexpr CommandRow content_remove_rows[] = {
    command<&content_remove>("content_remove", {"id", "keys", "along", "apply"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> content_remove_commands() { return content_remove_rows; }

}  // namespace vrn::commands
