/*
 * Reads and changes a map's collectibles. Each writing command finds the map's files, builds the
 * game environment and passes its work to collectibles_change, which runs it as one titled change
 * and adds any backup warning to the report. Reading the list and naming a list file use the
 * lookup that accepts a map without its i3d; saving, placing and removing use the stricter one.
 * Removal has a second path that opens no change and only reports.
 */
#include "app/commands/collectibles.hpp"

#include <fmt/format.h>

#include "app/shell/command.hpp"
#include "core/base/unicode.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "core/world/collectibles/removeall.hpp"
#include "core/world/collectibles/save.hpp"

namespace vrn::commands {

namespace {

constexpr struct {
    std::string_view save = "Edit the collectibles";
    std::string_view place = "Place collectible {}";
    std::string_view remove_all = "Remove all collectibles";
    std::string_view use_file = "Use the collectibles list the map has";
} collectible_titles;

// One change of the map. A backup that cannot be closed once the files are written does not
// turn the change into a failure: the answer says so beside what was done.
template <class Work>
Result<CollectiblesReport> collectibles_change(const WorkLock& lock, const OpenedMap& map, std::string_view title,
                                               Work&& work) {
    // Unlike run_change, this variant returns the value and the backup warning side by side, so a
    // failure here means the work did not stand.
    auto made = run_change_keeping<CollectiblesReport>(lock, map.ctx, title, std::forward<Work>(work));
    if (!made) return fail(std::move(made.error()));
    // Appended after the work's own warnings, so those keep their places in the report.
    if (made->backup_warning) made->value.warnings.push_back(*made->backup_warning);
    // The value is a member of made and would be copied without the move.
    return std::move(made->value);
}

}  // namespace

// The list is read without the map i3d, which only gives the collectibles' positions.
Result<CollectibleList> collectibles_list(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    return read_collectible_list(map->files, map_game_env(map->ctx));
}

// The whole edited list comes from the caller, and drop_nodes is passed on as given; the lookup
// and the change add no checks of their own on the list.
Result<CollectiblesReport> collectibles_save(const WorkLock& lock, const std::string& id, const CollectibleList& list,
                                             bool drop_nodes) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    const GameEnv env = map_game_env(map->ctx);
    return collectibles_change(lock, *map, collectible_titles.save, [&](Backup& backup) {
        return save_collectibles(map->files, env, backup, list, drop_nodes);
    });
}

Result<CollectiblesReport> collectibles_place(const WorkLock& lock, const std::string& id, const PlaceRequest& req) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    const GameEnv env = map_game_env(map->ctx);
    // The name is a format argument, not part of the pattern, so braces in it stay plain text. It
    // is trimmed for the title only: " Bottle " gives "Place collectible Bottle", while req goes
    // to the work unchanged. The string is kept in a local because the title is passed on as a
    // view.
    const std::string title = fmt::format(collectible_titles.place, trim_white_space(req.name));
    return collectibles_change(lock, *map, title,
                               [&](Backup& backup) { return place_collectible(map->files, env, backup, req); });
}

Result<CollectiblesReport> collectibles_remove_all(const WorkLock& lock, const std::string& id, bool apply) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    const GameEnv env = map_game_env(map->ctx);
    // A null backup asks the same function for the plan alone. Returning before
    // collectibles_change means that a preview leaves no entry in the history. With apply set, the
    // function runs afresh on the map as it is then, not on an earlier plan.
    if (!apply) return remove_all_collectibles(map->files, env, nullptr);
    return collectibles_change(lock, *map, collectible_titles.remove_all,
                               [&](Backup& backup) { return remove_all_collectibles(map->files, env, &backup); });
}

// Naming the list in map.xml needs no map i3d.
Result<CollectiblesReport> collectibles_use_file(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    const GameEnv env = map_game_env(map->ctx);
    return collectibles_change(lock, *map, collectible_titles.use_file,
                               [&](Backup& backup) { return use_unnamed_list_file(map->files, env, backup); });
}

namespace {

constexpr CommandRow collectible_rows[] = {
    command<&collectibles_list>("collectibles_list", {"id"}, Lock::Work),
    command<&collectibles_place>("collectibles_place", {"id", "req"}, Lock::Work),
    command<&collectibles_remove_all>("collectibles_remove_all", {"id", "apply"}, Lock::Work),
    command<&collectibles_save>("collectibles_save", {"id", "list", "dropNodes"}, Lock::Work),
    command<&collectibles_use_file>("collectibles_use_file", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> collectibles_commands() { return collectible_rows; }

}  // namespace vrn::commands
