#include "core/store/changemark.hpp"

#include <map>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonstrict.hpp"
#include "core/store/backup.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/archive/archive.hpp"
#include "platform/files.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What this module says to the user after it recovered a map; the placeholders are the change's
// title and, for the last, what could not be put back.
constexpr struct {
    std::string_view rolled_back =
        "An interrupted change to this map was rolled back: \"{}\" had not finished when the program stopped. "
        "Every file it had changed was put back as it was, and its backup was removed.";
    std::string_view zip_rolled_back =
        "An interrupted change to this map was rolled back: \"{}\" had not reached the zip when the program "
        "stopped. The map was read again from its zip, which holds the map as it was before that change, and "
        "the change's backup was removed.";
    std::string_view kept =
        "A change to this map was interrupted after it had been saved into the zip: \"{}\" was kept. The map "
        "was read again from its zip, and the change is listed under Backups, where it can be reverted.";
    std::string_view not_rolled_back =
        "An interrupted change to this map could not be rolled back completely: \"{}\" had not finished when "
        "the program stopped. {}";
    std::string_view nothing_recorded =
        "A change to this map was interrupted before it had changed any file. Nothing needed to be put back.";
    std::string_view revert_finished =
        "Reverting a change to this map was interrupted as it ended: the change is undone and its backup is gone.";
    // The placeholder is the reverted change's title.
    std::string_view revert_cut_off =
        "Reverting \"{}\" was interrupted before it had finished, so it was undone: every file is as it was before "
        "the revert, and the change is still listed under Backups, where it can be reverted again.";
    // The placeholders are the reverted change's title and what could not be put back.
    std::string_view revert_not_undone =
        "Reverting \"{}\" was interrupted before it had finished and could not be undone completely. {}";
} changemark_texts;

// The marks this process holds open, by backups folder.
struct OpenMarks {
    std::mutex mutex;
    std::map<fs::path, ChangeMark> held;
};

OpenMarks& open_marks() {
    static OpenMarks marks;
    return marks;
}

std::optional<ChangeMark> mark_from_json(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto backup = json.find("backup");
    const auto kind = json.find("kind");
    if (backup == json.end() || !backup->is_string() || kind == json.end() || !kind->is_string()) return std::nullopt;
    const auto reverts = json.find("reverts");
    const auto finished = json.find("finished");
    return ChangeMark{backup->get<std::string>(), kind->get<std::string>(),
                      reverts != json.end() && reverts->is_string() ? reverts->get<std::string>() : std::string(),
                      finished != json.end() && finished->is_boolean() && finished->get<bool>()};
}

std::string mark_text(const ChangeMark& mark) {
    Json json = Json::object();
    json["backup"] = mark.backup_id;
    json["kind"] = mark.kind;
    if (!mark.reverts.empty()) json["reverts"] = mark.reverts;
    if (mark.finished) json["finished"] = true;
    return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Makes the mark's removal (or its rewrite) survive a power loss: until it is on the disk, the
// next start could still roll back the change it ended. It goes last, after everything else the
// change did is on the disk.
Status sync_mark_folder(const fs::path& mark_path) {
    const fs::path folder = mark_path.parent_path();
    if (std::error_code ec = file_ops().sync_folder(folder)) return fail(io_error(folder, ec));
    return {};
}

// Takes the mark of the backup in `backup_dir` out of the ones this process holds (the caller
// holds the mutex); none when it holds no mark of that backup.
std::optional<ChangeMark> take_held_mark(OpenMarks& marks, const fs::path& backup_dir) {
    const fs::path backups_dir = backup_dir.lexically_normal().parent_path();
    const std::string id = path_display(backup_dir.lexically_normal().filename());
    const auto held = marks.held.find(backups_dir);
    if (held == marks.held.end() || held->second.backup_id != id) return std::nullopt;
    ChangeMark mark = std::move(held->second);
    marks.held.erase(held);
    return mark;
}

// A backup id read from a mark names a folder that the recovery may delete: one plain name only.
bool plain_folder_name(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\:") == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// Whether the zip received the change: some file of the map no longer holds what the backup
// recorded. The working copy was just extracted from the zip, so it shows what the zip holds.
bool reached_zip(const Backup& backup) {
    for (const FileRec& rec : backup.manifest.files) {
        if (rec.external) continue;
        if (!unchanged_since_backup(backup, backup.root / utf8_path(rec.path))) return true;
    }
    return false;
}

// Removes the temporary files of whole-file writes that the cut-off change left beside the files
// it recorded: nothing else can have written there.
void remove_write_leftovers(const Backup& backup) {
    for (const FileRec& rec : backup.manifest.files) {
        if (!rec.external && rec.path.find("..") != std::string::npos) continue;  // the restore refuses it
        const fs::path target = rec.external ? utf8_path(rec.path) : backup.root / utf8_path(rec.path);
        const std::string name = path_utf8(target.filename());
        std::error_code ec;
        for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
            if (platform::is_atomic_write_temp(path_utf8(it->path().filename()), name))
                (void)file_ops().remove(it->path());
        }
    }
}

// A cut-off revert: finished when it had taken effect, otherwise rolled back from its own backup,
// which records every file it had put back. The reverted backup's manifest goes only once every
// file is back (and a zipped map's zip has them).
std::string settle_revert(const MarkedMap& map, const ChangeMark& mark, Backup&& journal) {
    const fs::path reverted_dir = map.backups_dir / utf8_path(mark.reverts);
    const bool reverted_listed = !plain_folder_name(mark.reverts) || path_entry_exists(reverted_dir / "manifest.json");
    const auto reverted = plain_folder_name(mark.reverts) ? read_manifest(reverted_dir) : std::nullopt;
    const std::string title = reverted ? reverted->action : journal.manifest.action;
    remove_write_leftovers(journal);
    if (!reverted_listed || (map.kind == "zip" && reached_zip(journal))) {
        (void)file_ops().remove_all(reverted_dir);
        (void)file_ops().remove_all(journal.dir);
        return std::string(changemark_texts.revert_finished);
    }
    journal.done = false;
    const Status rolled = rollback_backup(std::move(journal));
    if (!rolled) return fmt::format(changemark_texts.revert_not_undone, title, rolled.error().message());
    return fmt::format(changemark_texts.revert_cut_off, title);
}

// Keeps or rolls back the backup the mark names; answers what the user is told.
std::string settle_backup(const MarkedMap& map, const std::optional<ChangeMark>& mark) {
    if (!mark || !plain_folder_name(mark->backup_id)) return std::string(changemark_texts.nothing_recorded);
    Backup backup;
    backup.root = map.work_dir;
    backup.dir = map.backups_dir / utf8_path(mark->backup_id);
    backup.done = true;
    if (map.kind == "zip") backup.work_copy_stamp = path_with_suffix(map.work_dir, stamp_suffix);
    auto manifest = read_manifest(backup.dir);
    if (!mark->reverts.empty()) {
        // A revert's backup without a manifest had recorded nothing, so put nothing back yet.
        backup.manifest = manifest ? std::move(*manifest) : Manifest{mark->backup_id, {}, {}, {}, 0, {}};
        return settle_revert(map, *mark, std::move(backup));
    }
    if (!manifest) {
        // A change without one had recorded nothing, so written nothing: only the copy being made,
        // if any, is left.
        (void)file_ops().remove_all(backup.dir);
        return std::string(changemark_texts.nothing_recorded);
    }
    const std::string title = manifest->action;
    backup.manifest = std::move(*manifest);
    remove_write_leftovers(backup);
    if (map.kind == "zip" && reached_zip(backup)) return fmt::format(changemark_texts.kept, title);

    backup.done = false;
    const Status rolled = rollback_backup(std::move(backup));
    if (!rolled) return fmt::format(changemark_texts.not_rolled_back, title, rolled.error().message());
    if (map.kind == "zip") return fmt::format(changemark_texts.zip_rolled_back, title);
    return fmt::format(changemark_texts.rolled_back, title);
}

}  // namespace

fs::path change_mark_path(const fs::path& backups_dir) { return backups_dir / utf8_path(change_mark_name); }

Status set_change_mark(const fs::path& backups_dir, const ChangeMark& mark) {
    const fs::path path = change_mark_path(backups_dir);
    OpenMarks& marks = open_marks();
    const std::lock_guard guard(marks.mutex);
    if (std::error_code ec = file_ops().write_file(path, mark_text(mark))) return fail(io_error(path, ec));
    marks.held[backups_dir.lexically_normal()] = mark;
    return {};
}

Status release_change_mark(const fs::path& backup_dir) {
    OpenMarks& marks = open_marks();
    const std::lock_guard guard(marks.mutex);
    if (!take_held_mark(marks, backup_dir)) return {};
    const fs::path path = change_mark_path(backup_dir.lexically_normal().parent_path());
    if (std::error_code ec = file_ops().remove(path)) return fail(io_error(path, ec));
    return sync_mark_folder(path);
}

Status release_finished_change_mark(const fs::path& backup_dir) {
    OpenMarks& marks = open_marks();
    const std::lock_guard guard(marks.mutex);
    std::optional<ChangeMark> mark = take_held_mark(marks, backup_dir);
    if (!mark) return {};
    const fs::path path = change_mark_path(backup_dir.lexically_normal().parent_path());
    const std::error_code removed = file_ops().remove(path);
    if (!removed) return sync_mark_folder(path);
    // A mark that says the change is complete keeps the next look-up from rolling it back.
    mark->finished = true;
    const bool marked_finished = !file_ops().write_file(path, mark_text(*mark));
    if (!file_ops().remove(path) || marked_finished) return sync_mark_folder(path);
    return fail(io_error(path, removed));
}

std::optional<ChangeMark> read_change_mark(const fs::path& backups_dir) {
    auto bytes = read_file(change_mark_path(backups_dir));
    if (!bytes) return std::nullopt;
    auto json = parse_json_strict(*bytes);
    if (!json) return ChangeMark{};
    return mark_from_json(*json).value_or(ChangeMark{});
}

bool change_is_running(const fs::path& backups_dir) {
    OpenMarks& marks = open_marks();
    const std::lock_guard guard(marks.mutex);
    return marks.held.contains(backups_dir.lexically_normal());
}

// All of it under the marks' lock: a change that sets or releases its mark meanwhile is seen
// before or after, never with its mark file seen and then found gone.
bool has_interrupted_change(const fs::path& backups_dir) {
    OpenMarks& marks = open_marks();
    const std::lock_guard guard(marks.mutex);
    if (marks.held.contains(backups_dir.lexically_normal())) return false;
    std::error_code ec;
    if (!fs::exists(change_mark_path(backups_dir), ec)) return false;
    const std::optional<ChangeMark> mark = read_change_mark(backups_dir);
    return !mark || !mark->finished;
}

void clear_finished_change_mark(const WorkLock&, const fs::path& backups_dir) {
    std::error_code ec;
    if (!fs::exists(change_mark_path(backups_dir), ec)) return;
    const std::optional<ChangeMark> mark = read_change_mark(backups_dir);
    if (mark && mark->finished) (void)file_ops().remove(change_mark_path(backups_dir));
}

namespace {

void append_removed(std::vector<fs::path>& removed, std::vector<fs::path> more) {
    for (fs::path& path : more) removed.push_back(std::move(path));
}

// Whether the folder holds nothing, or nothing but an empty "files" folder: all begin_backup makes.
bool is_bare_backup_folder(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->path().filename() != "files" || it->is_symlink(entry_ec) || !it->is_directory(entry_ec) ||
            !fs::is_empty(it->path(), entry_ec) || entry_ec)
            return false;
    }
    return !ec;
}

void tidy_map_backups(const fs::path& backups_dir, std::vector<fs::path>& removed) {
    append_removed(removed, remove_write_temps(backups_dir));
    const std::optional<ChangeMark> mark = read_change_mark(backups_dir);
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(backups_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_symlink(entry_ec) && it->is_directory(entry_ec)) folders.push_back(it->path());
    }
    for (fs::path& folder : folders) {
        append_removed(removed, remove_write_temps(folder));
        append_removed(removed, remove_write_temps(folder / "files"));
        // A marked backup is the recovery's to settle.
        const std::string name = path_utf8(folder.filename());
        if (mark && (mark->backup_id == name || mark->reverts == name)) continue;
        if (is_bare_backup_folder(folder) && !file_ops().remove_all(folder)) removed.push_back(std::move(folder));
    }
}

}  // namespace

std::vector<fs::path> tidy_backup_leftovers(const fs::path& data_dir) {
    std::vector<fs::path> removed;
    std::vector<fs::path> maps;
    std::error_code ec;
    for (fs::directory_iterator it(data_dir / "backups", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_symlink(entry_ec) && it->is_directory(entry_ec)) maps.push_back(it->path());
    }
    for (const fs::path& backups_dir : maps) tidy_map_backups(backups_dir, removed);
    return removed;
}

Result<std::string> recover_interrupted_change(const WorkLock&, const MarkedMap& map) {
    std::string notice = settle_backup(map, read_change_mark(map.backups_dir));
    const fs::path path = change_mark_path(map.backups_dir);
    if (std::error_code ec = file_ops().remove(path)) return fail(io_error(path, ec));
    if (Status synced = sync_mark_folder(path); !synced) return fail(std::move(synced.error()));
    return notice;
}

}  // namespace vrn
