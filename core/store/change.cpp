#include "core/store/change.hpp"

#include "core/base/datadir.hpp"

#include <algorithm>
#include <cassert>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "core/base/pathtext.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/changemark.hpp"
#include "core/store/library.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    // A revert whose files are back in the working copy but not in the zip; the placeholder is
    // the commit's error, ending with a full stop.
    std::string_view revert_not_committed =
        "Files were restored in the working copy but the zip could not be updated: {}"
        "The backup was kept, so the revert can be tried again.";
    // An exception without a text of its own that stopped a change.
    std::string_view change_stopped = "the change stopped";
    // A zipped map's change that stands although its mark still says it is in progress; the
    // placeholder is why the mark could not be removed.
    std::string_view mark_left =
        "The change was made and saved into the zip, but the map could not be marked as done, so it is "
        "checked again when it is next opened: {}";
    // The job's line naming the backup of the change it made; the placeholder is the backup's id.
    std::string_view backup_kept = "The change can be undone on the Backups tab (backup {}).";
} change_texts;

std::string as_sentence(std::string text) {
    text += text.ends_with('.') ? " " : ". ";
    return text;
}

Status create_parent_folder(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty() || path_is_folder(parent)) return {};
    if (std::error_code ec = file_ops().create_directories(parent)) return fail(io_error(parent, ec));
    return {};
}

// The bytes of a text write: encoded as the file it replaces was read (a new file is UTF-8).
Result<std::string> encoded_text(const PlannedWrite& write) {
    if (!path_is_file(write.path)) return write.bytes;
    auto doc = read_text_doc(write.path);
    if (!doc) return fail(std::move(doc.error()));
    return encode_text_doc(*doc, write.bytes, path_display(write.path));
}

Status sync_folder_entries(const fs::path& folder) {
    if (std::error_code ec = file_ops().sync_folder(folder)) return fail(io_error(folder, ec));
    return {};
}

Status write_bytes(const fs::path& path, std::string_view bytes) {
    if (std::error_code ec = file_ops().write_file(path, bytes)) return fail(io_error(path, ec));
    return {};
}

// Removes each folder above the path that it left empty, up to the changed folder (a folder that
// still holds something refuses the removal, which ends the climb).
void remove_emptied_folders(const fs::path& root, const fs::path& path) {
    const fs::path top = fs::absolute(root).lexically_normal();
    fs::path dir = fs::absolute(path).lexically_normal().parent_path();
    while (dir != top && path_inside_folder(top, dir)) {
        if (file_ops().remove(dir)) break;
        dir = dir.parent_path();
    }
}

Status delete_file(const fs::path& root, const fs::path& path) {
    if (std::error_code ec = file_ops().remove(path)) return fail(io_error(path, ec));
    remove_emptied_folders(root, path);
    return {};
}

// A folder that still holds something is no failure: it simply stays.
Status remove_empty_folder(const fs::path& folder) {
    std::error_code ec;
    if (!path_is_folder(folder) || !fs::is_empty(folder, ec)) return {};
    if ((ec = file_ops().remove(folder))) return fail(io_error(folder, ec));
    return {};
}

Status move_file(const Backup& backup, const PlannedWrite& write) {
    if (Status folder = create_parent_folder(write.path); !folder) return folder;
    if (std::error_code ec = file_ops().rename(write.source, write.path)) return fail(io_error(write.source, ec));
    remove_emptied_folders(backup.root, write.source);
    return {};
}

Status write_one(const Backup& backup, const PlannedWrite& write) {
    using Form = PlannedWrite::Form;
    if (write.form == Form::Delete) return delete_file(backup.root, write.path);
    if (write.form == Form::RemoveFolder) return remove_empty_folder(write.path);
    if (write.form == Form::MoveOf) return move_file(backup, write);
    if (Status folder = create_parent_folder(write.path); !folder) return folder;
    switch (write.form) {
        case Form::Bytes: return write_bytes(write.path, write.bytes);
        case Form::Streamed:
            assert(write.produce);
            if (std::error_code ec = file_ops().write_streamed(write.path, write.produce))
                return fail(io_error(write.path, ec));
            return {};
        case Form::CopyOf:
            if (std::error_code ec = file_ops().copy_file(write.source, write.path))
                return fail(io_error(write.source, ec));
            return {};
        default: break;
    }
    auto bytes = encoded_text(write);
    if (!bytes) return fail(std::move(bytes.error()));
    return write_bytes(write.path, *bytes);
}

// Opens a backup and marks it before the first write: a change cut off from here on is
// recovered by the next look-up. `reverts` names the backup a revert undoes.
Result<Backup> begin_marked_backup(const MapContext& ctx, std::string_view title, std::string reverts) {
    // Its backups and marks live in the data folder: one moved away is not written in its place.
    if (Status held = check_data_folder(); !held) return fail(std::move(held.error()));
    auto backup = begin_backup(ctx.backups_dir, ctx.work_dir, title);
    if (!backup) return backup;
    if (ctx.entry.kind == "zip") backup->work_copy_stamp = path_with_suffix(ctx.work_dir, stamp_suffix);
    const ChangeMark mark{backup->manifest.id, ctx.entry.kind, std::move(reverts)};
    if (Status marked = set_change_mark(ctx.backups_dir, mark); !marked) {
        (void)rollback_backup(std::move(*backup));
        return fail(std::move(marked.error()));
    }
    return backup;
}

// Rolls back a zipped map's change whose commit failed. The commit may have kept the updated zip in
// the work folder: it holds the change being undone, so it goes once the working copy is put back.
CoreError rollback_uncommitted(Backup&& backup, const MapContext& ctx, CoreError error) {
    const Status rolled = rollback_backup(std::move(backup));
    if (rolled) (void)file_ops().remove(path_with_suffix(ctx.work_dir, sync_zip_suffix));
    return with_rollback_problem(std::move(error), rolled);
}

// A reverted zipped map's restored files go into its zip; when they cannot, the revert is rolled
// back and the working copy's stamp dropped (the next command extracts the zip again instead of
// taking the copy for current, even if the rollback left some file behind).
Status commit_revert(const WorkLock& lock, const MapContext& ctx, Backup& journal,
                     const std::vector<std::string>& paths) {
    Status committed = commit_map_changes(lock, utf8_path(ctx.entry.path), ctx.work_dir, paths);
    if (committed) return {};
    (void)file_ops().remove(path_with_suffix(ctx.work_dir, stamp_suffix));
    const std::string text = fmt::format(change_texts.revert_not_committed, as_sentence(committed.error().message()));
    return fail(rollback_uncommitted(std::move(journal), ctx, CoreError::msg(text)));
}

// Ends a revert whose files are all back (and in the zip when `committed`): the reverted backup's
// manifest goes first, the moment the revert takes effect, then its folder and the revert's own
// backup. Until then a failure rolls the revert back, so the map and the history agree.
Status end_revert(Backup&& journal, const fs::path& reverted_dir, bool committed) {
    if (std::error_code ec = file_ops().remove(reverted_dir / "manifest.json")) {
        CoreError error = io_error(reverted_dir, ec);
        if (!committed) return fail(rollback_with_error(std::move(journal), std::move(error)));
        (void)discard_backup(std::move(journal));
        return fail(std::move(error));
    }
    // The manifest's removal reaches the disk before the mark's does. Once it is gone the revert
    // has taken effect: a folder that cannot be flushed fails the answer, not the revert.
    const std::error_code synced = file_ops().sync_folder(reverted_dir);
    const std::error_code removed = file_ops().remove_all(reverted_dir);
    const Status discarded = discard_backup(std::move(journal));
    if (synced) return fail(io_error(reverted_dir, synced));
    if (removed) return fail(io_error(reverted_dir, removed));
    return discarded;
}

// Whether the paths (relative to the map folder) name the map's descriptor.
bool names_descriptor(const fs::path& map_dir, const std::vector<std::string>& paths) {
    const std::string name = path_utf8(moddesc_path(map_dir).filename());
    return std::ranges::any_of(paths, [&](const std::string& path) { return iequals_ascii(path, name); });
}

// The descriptor's text as the change left it, when the change recorded no other file of the map
// and the descriptor still names the map.xml it named: then nothing but its own texts can have
// changed in the library entry.
std::optional<std::string> descriptor_alone(const MapContext& ctx, const Backup& backup) {
    const fs::path descriptor = moddesc_path(ctx.work_dir);
    const std::string name = path_utf8(descriptor.filename());
    const FileRec* recorded = nullptr;
    for (const FileRec& rec : backup.manifest.files) {
        if (rec.external) continue;
        if (!iequals_ascii(rec.path, name)) return std::nullopt;
        recorded = &rec;
    }
    if (!recorded || !recorded->stored) return std::nullopt;
    const auto before = read_file(backup.dir / "files" / utf8_path(*recorded->stored));
    const auto now = read_file(descriptor);
    if (!before || !now) return std::nullopt;
    std::string text = text_doc_from_bytes(*now).text;
    const auto was = read_map_moddesc(text_doc_from_bytes(*before).text, ctx.entry.active_map);
    const auto is = read_map_moddesc(text, ctx.entry.active_map);
    if (!was || !is || was->config_filename != is->config_filename) return std::nullopt;
    return text;
}

// The side bar shows a zipped map's length: the library takes the zip's new one after each commit
// (nothing else changes the zip), and after a change of its descriptor the entry as the zip now
// holds it, in the same one write of library.json. A failure leaves the entry as it was until the
// next start reads it again (its stamp differs).
void note_zip_entry(const MapContext& ctx, const Backup& backup, const std::vector<std::string>& paths) {
    if (ctx.entry.kind != "zip" || ctx.data_dir.empty()) return;
    if (names_descriptor(ctx.work_dir, paths))
        (void)refresh_zip_entry(ctx.data_dir, ctx.entry.id, descriptor_alone(ctx, backup));
    else
        (void)refresh_zip_size(ctx.data_dir, ctx.entry.id);
}

}  // namespace

std::string change_backup_line(std::string_view backup_id) {
    return fmt::format(fmt::runtime(change_texts.backup_kept), backup_id);
}

Status record_before_change(Backup& backup, const fs::path& path) { return backup_file(backup, path); }

Status record_planned_writes(Backup& backup, std::span<const PlannedWrite> writes) {
    using Form = PlannedWrite::Form;
    std::vector<fs::path> paths;
    for (const PlannedWrite& write : writes) {
        if (write.form == Form::MoveOf) paths.push_back(write.source);
        if (write.form != Form::RemoveFolder) paths.push_back(write.path);
    }
    return backup_files(backup, paths);
}

Status apply_planned_writes(Backup& backup, std::span<const PlannedWrite> writes) {
    // Every file is recorded before the first of them changes: the copies, the manifest and the
    // backup's folders are flushed once for the whole list, not once a file.
    if (Status recorded = record_planned_writes(backup, writes); !recorded) return recorded;
    for (const PlannedWrite& write : writes)
        if (Status done = write_one(backup, write); !done) return done;
    return {};
}

Status apply_planned_write(Backup& backup, const PlannedWrite& write) {
    return apply_planned_writes(backup, std::span(&write, 1));
}

Result<Backup> begin_change(const WorkLock&, const MapContext& ctx, std::string_view title) {
    return begin_marked_backup(ctx, title, {});
}

Result<std::optional<std::string>> finish_change(const WorkLock& lock, const MapContext& ctx, Backup&& backup) {
    const bool zipped = ctx.entry.kind == "zip";
    // What the change wrote, renamed and removed is on the disk before anything says it is made.
    if (Status synced = sync_changed_folders(backup); !synced)
        return fail(rollback_with_error(std::move(backup), std::move(synced.error())));
    if (zipped) {
        // Every record is on disk before the zip changes: a change cut off after its commit is
        // kept by the recovery, and must be revertible whole.
        // A manifest on the disk as it stands was flushed with its folder when it was written.
        const bool rewritten = backup.manifest_on_disk != manifest_text(backup.manifest);
        Status committed = write_changed_manifest(backup);
        if (committed && rewritten) committed = sync_folder_entries(backup.dir);
        const std::vector<std::string> paths = internal_file_paths(backup.manifest.files);
        if (committed) committed = commit_map_changes(lock, utf8_path(ctx.entry.path), ctx.work_dir, paths);
        if (!committed) return fail(rollback_uncommitted(std::move(backup), ctx, std::move(committed.error())));
        note_zip_entry(ctx, backup, paths);
    }
    const std::string backup_id = backup.manifest.id;
    auto finished = finish_backup(std::move(backup), zipped);
    if (finished) job_log("", change_backup_line(backup_id));
    if (finished) return std::optional<std::string>();
    // A backup without its manifest would be rolled back by the next start's recovery: the change
    // is undone now instead, and the command fails.
    if (!backup.done) return fail(rollback_with_error(std::move(backup), std::move(finished.error())));
    // The mark still says the change is in progress. A map folder's change would be rolled back
    // by the next look-up, so it is undone now; a zipped map's stands in the zip, where the next
    // look-up finds it and keeps it.
    if (!zipped) {
        backup.done = false;
        return fail(rollback_with_error(std::move(backup), std::move(finished.error())));
    }
    std::string warning = fmt::format(change_texts.mark_left, finished.error().message());
    job_log("", warning);
    return warning;
}

Status apply_change(const WorkLock& lock, const MapContext& ctx, std::string_view title,
                    std::span<const PlannedWrite> writes) {
    return run_change(lock, ctx, title, [&](Backup& backup) { return apply_planned_writes(backup, writes); });
}

void rethrow_after_rollback(Backup&& backup) {
    const Status rolled = rollback_backup(std::move(backup));
    if (rolled) throw;
    std::string what(change_texts.change_stopped);
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    throw std::runtime_error(with_rollback_problem(CoreError::msg(std::move(what)), rolled).message());
}

Result<std::vector<std::string>> revert_change(const WorkLock& lock, const MapContext& ctx,
                                               std::string_view backup_id) {
    auto target = find_revertible_backup(ctx.backups_dir, backup_id);
    if (!target) return fail(std::move(target.error()));
    // The revert's own backup, titled as the change it undoes, records each file before it is put
    // back: a revert cut off half way is rolled back whole by the next look-up. It is never listed.
    auto journal = begin_marked_backup(ctx, target->manifest.action, target->manifest.id);
    if (!journal) return fail(std::move(journal.error()));
    if (Status restored = restore_backup_files(target->folder, ctx.work_dir, target->manifest.files, &*journal);
        !restored)
        return fail(rollback_with_error(std::move(*journal), std::move(restored.error())));
    // The files are back on the disk before the reverted backup's manifest goes (the moment the
    // revert takes effect).
    if (Status synced = sync_changed_folders(*journal); !synced)
        return fail(rollback_with_error(std::move(*journal), std::move(synced.error())));

    std::vector<std::string> paths = internal_file_paths(target->manifest.files);
    const bool zipped = ctx.entry.kind == "zip";
    if (zipped) {
        if (Status committed = commit_revert(lock, ctx, *journal, paths); !committed) return fail(committed.error());
        note_zip_entry(ctx, *journal, paths);
    }
    if (Status ended = end_revert(std::move(*journal), target->folder, zipped); !ended) return fail(ended.error());
    return paths;
}

}  // namespace vrn
