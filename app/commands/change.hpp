#pragma once
// The common order of every command that changes a map: backup opened, the work, the zip commit
// for a zipped map, backup closed. A failed step puts every recorded file back and the command
// fails with that step's error (and any file that could not be put back).

#include <string_view>
#include <type_traits>
#include <utility>

#include "core/map/mapcontext.hpp"
#include "core/store/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/library.hpp"

namespace vrn::commands {

// `work` takes the open Backup and returns a Result; its value is the command's result. The
// result type is the work's own, or Result<T> when T is given.
template <class T = void, class Work,
          class R = std::conditional_t<std::is_void_v<T>, std::invoke_result_t<Work&, Backup&>, Result<T>>>
R run_change(const MapContext& ctx, std::string_view title, Work&& work) {
    auto backup = begin_backup(ctx.backups_dir, ctx.work_dir, title);
    if (!backup) return fail(std::move(backup.error()));
    R result = work(*backup);
    if (!result) return fail(rollback_with_error(std::move(*backup), std::move(result.error())));
    if (ctx.entry.kind == "zip") {
        Status committed = commit_map_changes(library_path(ctx.entry.path), ctx.work_dir,
                                              internal_file_paths(backup->manifest.files));
        if (!committed) return fail(rollback_with_error(std::move(*backup), std::move(committed.error())));
    }
    auto finished = finish_backup(std::move(*backup));
    if (!finished) return fail(std::move(finished.error()));
    return result;
}

}  // namespace vrn::commands
