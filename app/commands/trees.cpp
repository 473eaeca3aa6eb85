/*
 * Runs the clip distance commands: each looks the map's files up under the work lock, and a failed
 * lookup ends it. Scans hand those files straight to the core, while applies wrap the core call in
 * run_change_keeping and turn its outcome into JSON through answer_with_warning.
 */
#include "app/commands/trees.hpp"

#include "app/shell/command.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "core/world/objects/json.hpp"
#include "core/world/trees/json.hpp"

namespace vrn::commands {

namespace {

constexpr std::string_view tree_title = "Change tree clip distances";
constexpr std::string_view object_title = "Change object clip distances";

// T needs a to_json that yields a JSON object, since a key is added to it by name. Without a
// backup warning the "warning" key is absent, not null.
template <class T>
Result<nlohmann::ordered_json> answer_with_warning(Result<ChangeMade<T>> made) {
    if (!made) return fail(std::move(made.error()));
    nlohmann::ordered_json answer = made->value;
    if (made->backup_warning) answer["warning"] = *made->backup_warning;
    return answer;
}

}  // namespace

Result<TreeClipScan> tree_clip_scan(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return scan_tree_clips(map->files);
}

// Leaving groups out does the same as sending an empty list: only the tree changes are passed with
// content.
Result<nlohmann::ordered_json> tree_clip_apply(const WorkLock& lock, const std::string& id,
                                               const std::vector<TreeChange>& changes,
                                               const std::optional<std::vector<TreeGroupChange>>& groups) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    const std::vector<TreeGroupChange> group_changes = groups.value_or(std::vector<TreeGroupChange>{});
    // The context and the files come from the same lookup, so the backup and the edits concern one
    // map. The lambda captures by reference and relies on run_change_keeping calling it before
    // this function returns.
    return answer_with_warning(run_change_keeping<TreeClipResult>(lock, map->ctx, tree_title, [&](Backup& backup) {
        return apply_tree_clip(map->files, backup, changes, group_changes);
    }));
}

Result<ObjectClipScan> object_clip_scan(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return scan_object_clips(map->files);
}

Result<nlohmann::ordered_json> object_clip_apply(const WorkLock& lock, const std::string& id,
                                                 const std::vector<ObjectChange>& changes) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return answer_with_warning(run_change_keeping<ObjectClipResult>(
        lock, map->ctx, object_title, [&](Backup& backup) { return apply_object_clips(map->files, backup, changes); }));
}

namespace {

// "groups?" is the one optional argument, matching the std::optional parameter of tree_clip_apply.
constexpr CommandRow tree_rows[] = {
    command<&object_clip_scan>("object_clip_scan", {"id"}, Lock::Work),
    command<&object_clip_apply>("object_clip_apply", {"id", "changes"}, Lock::Work),
    command<&tree_clip_scan>("tree_clip_scan", {"id"}, Lock::Work),
    command<&tree_clip_apply>("tree_clip_apply", {"id", "changes", "groups?"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> tree_commands() { return tree_rows; }

}  // namespace vrn::commands
