#pragma once
// The one way a map changes. A change is planned first (what each file will hold, checked before
// anything is written), then applied inside a backup: every file is recorded before its first
// write, written through the file-operation table, a zipped map's changed files are committed
// back into its zip, and the backup is closed. When any step fails, every recorded file is put
// back and the command fails with that step's error, followed by the names of any files that
// could not be put back.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/fileops.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// One whole file a change writes, copies or deletes.
struct PlannedWrite {
    enum class Form {
        Bytes,     // the bytes as they stand
        TextLike,  // text, in the encoding and byte-order mark of the file it replaces
        CopyOf,    // the bytes of `source`, copied file to file (never held in memory: they can be large)
        Delete,    // the file removed, with the folders it leaves empty inside the changed folder
        MoveOf,    // the file `source` renamed to `path`, with the folders it leaves empty inside the changed folder
        RemoveFolder,  // an empty folder removed; one that still holds something stays (it is no file to record)
        Streamed,      // the bytes `produce` hands as they are written (a large file never whole in memory)
    };
    std::filesystem::path path;
    std::string bytes;
    Form form = Form::Bytes;
    std::filesystem::path source = {};  // CopyOf and MoveOf only
    ByteProducer produce = {};          // Streamed only; what it reads must outlive the write

    static PlannedWrite copy_of(std::filesystem::path from, std::filesystem::path to) {
        return {std::move(to), {}, Form::CopyOf, std::move(from)};
    }
    static PlannedWrite deletion(std::filesystem::path path) { return {std::move(path), {}, Form::Delete, {}}; }
    static PlannedWrite move_of(std::filesystem::path from, std::filesystem::path to) {
        return {std::move(to), {}, Form::MoveOf, std::move(from)};
    }
    static PlannedWrite folder_removal(std::filesystem::path folder) {
        return {std::move(folder), {}, Form::RemoveFolder, {}};
    }
    static PlannedWrite streamed(std::filesystem::path path, ByteProducer produce) {
        return {std::move(path), {}, Form::Streamed, {}, std::move(produce)};
    }
};

// Records each file in the backup (a move records its source too), creates missing folders and
// writes, copies, moves or deletes it, in order. Stops at the first failure; the caller's backup puts back what was done.
Status apply_planned_writes(Backup& backup, std::span<const PlannedWrite> writes);
Status apply_planned_write(Backup& backup, const PlannedWrite& write);

// Records what the writes will change, as apply_planned_writes does write by write: for a change
// that has every file recorded before the first one changes.
Status record_planned_writes(Backup& backup, std::span<const PlannedWrite> writes);

// Records a file before its first change, for a file that another program writes (GIANTS
// Editor); the planned writes record theirs the same way.
Status record_before_change(Backup& backup, const std::filesystem::path& path);

// Opens the backup of a change to the map, titled as the user sees it in the change history, and
// marks the map as being changed (changemark.hpp) before anything is written.
Result<Backup> begin_change(const WorkLock& lock, const MapContext& ctx, std::string_view title);

// Ends a change whose work succeeded: a zipped map's recorded files are committed into its zip
// (its manifest.json written first, so a change cut off after the commit can be reverted whole),
// then the backup is closed and the mark removed. A failed commit puts every file back. Once the
// manifest is written the change is made; answers the warning to show beside it when its mark
// still says it is in progress (it stands in the zip, and the next look-up keeps it).
Result<std::optional<std::string>> finish_change(const WorkLock& lock, const MapContext& ctx, Backup&& backup);

// The line a job's log gets when its change is made: it names the change's backup, so that the
// revert of that backup can mark the saved log as reverted (job_logs_mark_reverted).
std::string change_backup_line(std::string_view backup_id);

// Inside a catch block: rolls the backup back and throws the caught exception on, or, when files
// could not be put back, a std::runtime_error whose text adds the rollback's problem.
[[noreturn]] void rethrow_after_rollback(Backup&& backup);

namespace change_detail {

// run_change, with the warning of a change that stands put into `warning`.
template <class R, class Work>
R run_change_noting(const WorkLock& lock, const MapContext& ctx, std::string_view title, Work& work,
                    std::optional<std::string>& warning) {
    auto backup = begin_change(lock, ctx, title);
    if (!backup) return fail(std::move(backup.error()));
    R result = [&]() -> R {
        try {
            return work(*backup);
        } catch (...) {
            rethrow_after_rollback(std::move(*backup));
        }
    }();
    if (!result) return fail(rollback_with_error(std::move(*backup), std::move(result.error())));
    auto done = finish_change(lock, ctx, std::move(*backup));
    if (!done) return fail(std::move(done.error()));
    warning = std::move(*done);
    return result;
}

}  // namespace change_detail

// Runs `work(Backup&)` as one change: begin_change, the work, finish_change, or the rollback when
// the work fails. The result is the work's own (a Result), or Result<T> when T is given.
// A work that fails abruptly (throws) is rolled back too, and goes on failing abruptly with any
// rollback problem added to its text, so the problem reaches the answer and not only the log.
// A warning of finish_change reaches the job's log only.
template <class T = void, class Work,
          class R = std::conditional_t<std::is_void_v<T>, std::invoke_result_t<Work&, Backup&>, Result<T>>>
R run_change(const WorkLock& lock, const MapContext& ctx, std::string_view title, Work&& work) {
    std::optional<std::string> warning;
    return change_detail::run_change_noting<R>(lock, ctx, title, work, warning);
}

// The result of a change that took effect, with the warning of finish_change.
template <class T>
struct ChangeMade {
    T value;
    std::optional<std::string> backup_warning;
};

// run_change, with the warning beside the work's result.
template <class T, class Work>
Result<ChangeMade<T>> run_change_keeping(const WorkLock& lock, const MapContext& ctx, std::string_view title,
                                         Work&& work) {
    std::optional<std::string> warning;
    auto ran = change_detail::run_change_noting<Result<T>>(lock, ctx, title, work, warning);
    if (!ran) return fail(std::move(ran.error()));
    return ChangeMade<T>{std::move(*ran), std::move(warning)};
}

// Applies a planned list of writes as one change.
Status apply_change(const WorkLock& lock, const MapContext& ctx, std::string_view title,
                    std::span<const PlannedWrite> writes);

// Undoes one change from the map's history as a marked change: each file is recorded in the
// revert's own backup, then put back in the folder the map works in, a zipped map's restored
// files are committed into its zip, and only then is the reverted backup deleted, then the
// revert's own (it is never listed, so a revert cannot be undone). A failure on the way, a failed
// commit included, puts the map back as before the revert and keeps the reverted backup, so the
// revert can be tried again; a failed commit also drops the working copy's stamp (the next
// command extracts the zip again). Answers the map-relative paths restored.
Result<std::vector<std::string>> revert_change(const WorkLock& lock, const MapContext& ctx, std::string_view backup_id);

}  // namespace vrn
