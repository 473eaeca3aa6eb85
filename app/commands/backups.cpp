#include "app/commands/backups.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/store/archive.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const BackupList& list) {
    json = nlohmann::ordered_json::object();
    json["items"] = nlohmann::ordered_json::array();
    for (const Manifest& m : list.items) json["items"].push_back(m);
    json["store"] = list.store;
}

}  // namespace vrn

namespace vrn::commands {

namespace {

// The map's backups folder from the library alone, without a map context.
Result<std::filesystem::path> backups_dir_of(const std::string& id) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    const Library library = load_library(*data_dir);
    auto it = std::find_if(library.maps.begin(), library.maps.end(), [&](const MapEntry& e) { return e.id == id; });
    if (it == library.maps.end()) return fail_msg("That map is no longer in the manager.");
    return map_backups_dir(*data_dir, *it);
}

}  // namespace

Result<BackupList> backups_list(const std::string& id) {
    const auto lock = WorkLock::take();
    auto dir = backups_dir_of(id);
    if (!dir) return fail(std::move(dir.error()));
    return BackupList{list_backups(*dir), path_display(*dir)};
}

Result<std::uint64_t> backup_revert(const std::string& id, const std::string& backup_id) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));

    CommitFn commit;
    if (ctx->entry.kind == "zip") {
        commit = [&](const std::vector<std::string>& paths) -> Status {
            Status committed = commit_map_changes(lock, library_path(ctx->entry.path), ctx->work_dir, paths);
            if (committed) return {};
            // The working copy now differs from the zip: drop its stamp so the next command
            // extracts the zip again instead of taking the copy for current.
            (void)file_ops().remove(path_with_suffix(ctx->work_dir, stamp_suffix));
            std::string text = committed.error().message();
            text += text.ends_with('.') ? " " : ". ";
            return fail_msg(fmt::format(
                "Files were restored in the working copy but the zip could not be updated: {}"
                "The backup was kept, so the revert can be tried again.",
                text));
        };
    }
    auto paths = revert_backup(ctx->backups_dir, ctx->work_dir, backup_id, commit);
    if (!paths) return fail(std::move(paths.error()));
    return static_cast<std::uint64_t>(paths->size());
}

Status backup_delete(const std::string& id, const std::string& backup_id) {
    const auto lock = WorkLock::take();
    auto dir = backups_dir_of(id);
    if (!dir) return fail(std::move(dir.error()));
    return delete_backup(*dir, backup_id);
}

}  // namespace vrn::commands
