/*
 * Answers the change-history commands and turns their results into JSON. Listing and deleting need
 * only the backups folder, which backups_dir_of derives from the stored library entry. Reverting
 * needs the full map context, because it writes to the map's files, then marks the job log and may
 * refresh the library entry. Those later steps run only once the revert has succeeded.
 */
#include "app/commands/backups.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const BackupList& list) {
    json = nlohmann::ordered_json::object();
    // Set to an array before the loop so that an empty history is written as [] and not as null.
    json["items"] = nlohmann::ordered_json::array();
    for (const Manifest& m : list.items) json["items"].push_back(m);
    json["store"] = list.store;
    json["emptied"] = list.emptied;
}

void to_json(nlohmann::ordered_json& json, const Reverted& reverted) {
    // The warning key is there from the start as null, so a reader finds it whether or not
    // anything went wrong.
    json = nlohmann::ordered_json{{"restored", reverted.restored}, {"warning", nullptr}};
    if (reverted.warning) json["warning"] = *reverted.warning;
}

}  // namespace vrn

namespace vrn::commands {

namespace {

// The map's backups folder from the library alone, without a map context.
Result<std::filesystem::path> backups_dir_of(std::string_view id) {
    auto map = find_stored_map(id);
    if (!map) return fail(std::move(map.error()));
    return map_backups_dir(map->data_dir, map->entry);
}

}  // namespace

// The lock is not read here; the parameter makes the caller have one to pass. The same holds for
// backup_delete.
Result<BackupList> backups_list(const WorkLock&, const std::string& id) {
    auto dir = backups_dir_of(id);
    if (!dir) return fail(std::move(dir.error()));
    BackupList list{list_backups(*dir), path_display(*dir)};
    std::error_code ec;
    // The folder is looked at only when no backup is listed. No items with the folder present
    // gives true; no items and no folder gives false. The error code overload keeps a failed
    // lookup from throwing, and it then counts as no folder.
    list.emptied = list.items.empty() && std::filesystem::is_directory(*dir, ec);
    return list;
}

Result<Reverted> backup_revert(const WorkLock& lock, const std::string& id, const std::string& backup_id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    // Must come before the log is marked: a failed revert returns here and leaves the log as it
    // was.
    auto paths = revert_change(lock, *ctx, backup_id);
    if (!paths) return fail(std::move(paths.error()));
    // The log of the job that made the change now reads as reverted in the fix logs.
    job_logs_mark_reverted(job_logs_dir(ctx->data_dir, id), change_backup_line(backup_id));
    Reverted reverted{static_cast<std::uint64_t>(paths->size()), std::nullopt};
    // A restored descriptor brings back its title, author and version: the library entry shows them.
    const bool descriptor =
        std::ranges::any_of(*paths, [](const std::string& p) { return to_lower_unicode(p) == "moddesc.xml"; });
    // The comparison above takes the whole map-relative path in lower case: "ModDesc.XML" counts,
    // "maps/modDesc.xml" does not. When no descriptor was restored, the warning stays empty.
    if (descriptor) reverted.warning = refresh_after_change(id, ctx->work_dir);
    return reverted;
}

Status backup_delete(const WorkLock&, const std::string& id, const std::string& backup_id) {
    auto dir = backups_dir_of(id);
    if (!dir) return fail(std::move(dir.error()));
    return delete_backup(*dir, backup_id);
}

namespace {

constexpr CommandRow backup_rows[] = {
    command<&backup_delete>("backup_delete", {"id", "backupId"}, Lock::Work),
    command<&backup_revert>("backup_revert", {"id", "backupId"}, Lock::Work),
    command<&backups_list>("backups_list", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> backup_commands() { return backup_rows; }

}  // namespace vrn::commands
