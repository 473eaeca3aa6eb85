#pragma once
// Backups of map changes: before a change first writes, renames, deletes or creates a file, the
// file is recorded (copied into the backup, or noted as absent). A failed change rolls the
// backup back; a finished one stays in the map's change history, where it can be listed,
// reverted or deleted.
//
// Layout: <backups folder>/<backup id>/manifest.json and .../files/<n>.bin, the backups folder
// being <data folder>/backups/<map id>. Every file change goes through file_ops(), so tests can
// make any step fail.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"

namespace vrn {

// One recorded file.
struct FileRec {
    // Inside the map: the path relative to the map folder with "/" separators. Outside it: the
    // whole path as given.
    std::string path;
    bool external = false;
    bool existed = false;               // something other than a folder was at the path when recorded
    std::uint64_t size = 0;             // bytes of the stored copy; 0 without one
    std::optional<std::string> stored;  // name of the stored copy in "files"; none when absent
    // CRC-32 of the stored copy; none without one, and in manifests written before it was kept.
    std::optional<std::uint32_t> crc32 = std::nullopt;

    bool operator==(const FileRec&) const = default;
};

// One backup, as stored in manifest.json.
struct Manifest {
    std::string id;              // the backup folder's name: a UTC stamp, "-n" added when taken
    std::string action;          // the change's title as the user sees it
    std::string created;         // the id in display form
    std::vector<FileRec> files;  // in recording order
    std::uint64_t bytes = 0;     // sum of the stored copies' sizes
    // Set only by list_backups: why the backup cannot be reverted yet.
    std::optional<std::string> blocked_by;

    bool operator==(const Manifest&) const = default;
};

// An open backup, owned by the command that opened it. Destroying one that was neither
// finished nor rolled back rolls it back. Moving hands the duty on; it is never copied.
struct Backup {
    std::filesystem::path root;  // the folder the change works in (map folder or working copy)
    std::filesystem::path dir;   // this backup's folder
    Manifest manifest;
    bool done = false;
    // For a zipped map's working copy: the stamp that vouches for the copy holding what the zip
    // holds. A rollback that cannot put a file of the map back drops it instead of keeping that
    // file's record, as the zip still holds the map as it was. Empty for a map folder.
    std::filesystem::path work_copy_stamp;
    // The text manifest.json was last given, so that a manifest already on the disk as it stands
    // is not written (and flushed) again.
    std::string manifest_on_disk;

    Backup() = default;
    Backup(Backup&& other) noexcept;
    Backup& operator=(Backup&&) = delete;
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;
    ~Backup();
};

// Opens a backup in a new folder named by the current UTC stamp ("-2", "-3", ... when taken),
// with its "files" folder; nothing else is written yet.
Result<Backup> begin_backup(const std::filesystem::path& backups_dir, const std::filesystem::path& root,
                            std::string_view action);

// Records the file before its first change: an existing file is copied into the backup (its size
// checked and its CRC-32 taken), a missing one is noted as absent (a rollback deletes it). Later
// calls for the same path (ASCII letters compared without case) do nothing. Rewrites manifest.json
// when it adds a record, the copy and its folder flushed to disk before and the manifest after, so
// that the file may be changed once this returns.
Status backup_file(Backup& backup, const std::filesystem::path& path);
// backup_file of each path, with one manifest write and one flush of each folder for all of them.
Status backup_files(Backup& backup, std::span<const std::filesystem::path> paths);

// Records a file created without the backup seeing it first, as absent, unless recorded.
// manifest.json follows at the next write.
void note_new_file(Backup& backup, const std::filesystem::path& path);

bool is_backed_up(const Backup& backup, const std::filesystem::path& path);

// Whether the path is now exactly as recorded: still absent, or the same bytes as its copy.
bool unchanged_since_backup(const Backup& backup, const std::filesystem::path& path);

// Drops the path's record and its stored copy. manifest.json follows at the next write.
void forget_backup_file(Backup& backup, const std::filesystem::path& path);

// Closes a backup whose change is never to be undone (a revert's own): its folder is removed,
// then its mark (release_finished_change_mark).
Status discard_backup(Backup&& backup);

// Closes a successful change: writes manifest.json (flushed with its folder), unless the caller already wrote it as it
// stands (a backup without records is deleted instead), and returns the manifest. When the
// manifest cannot be written the backup stays open (not `done`), so the caller can roll back. Once
// it is written the backup is done and the mark goes (release_finished_change_mark); when the mark
// still says the change is in progress, that is the failure, the change and the backup folder
// staying as they are.
Result<Manifest> finish_backup(Backup&& backup, bool manifest_written = false);

// Makes the writes, renames and removals of the recorded files survive a power loss: the folder
// of each is flushed (for a folder the change removed, the nearest one above it still there).
Status sync_changed_folders(const Backup& backup);

// Undoes a failed change: puts every recorded file back and deletes the backup folder (a file
// that already holds its saved bytes counts as put back). Saved copies are moved back where they
// can be, which takes no room on a full disk. A copy that no longer holds the size and CRC-32 its
// record names is never put back. A file that cannot be put back does not stop the others; the backup folder is then kept with a manifest.json of those files alone
// (so the change can be reverted from the history) and the error's text names them and that
// folder; the same text is noted for the running job's last lines. Finishing or rolling back
// removes the change's mark (changemark.hpp).
Status rollback_backup(Backup&& backup);

// The error a failed change ends with: `error` itself, followed by the rollback's text when the
// rollback could not put every file back.
CoreError with_rollback_problem(CoreError error, const Status& rollback);
// rollback_backup, then with_rollback_problem.
CoreError rollback_with_error(Backup&& backup, CoreError error);

// Puts the recorded files back under `root` (external ones at their own paths), in order;
// files recorded as absent are deleted with the folders they leave empty inside `root`. A file
// that already holds its saved bytes, or is still absent, is left as it is. A saved copy is checked
// against its record's size and CRC-32 before it is put back, and the file put back after. Stops
// at the first failure: earlier records stay restored, later ones are not touched. With `record_first`, each
// file is recorded in that backup before it is written or deleted (a revert's own backup).
Status restore_backup_files(const std::filesystem::path& backup_dir, const std::filesystem::path& root,
                            std::span<const FileRec> files, Backup* record_first = nullptr);

// The backup's manifest.json; none when it is missing or malformed.
std::optional<Manifest> read_manifest(const std::filesystem::path& backup_dir);

Status write_manifest(Backup& backup);
// write_manifest unless manifest.json already holds the manifest as it stands.
Status write_changed_manifest(Backup& backup);

// manifest.json's text: pretty JSON with two-space indent, no trailing line break.
std::string manifest_text(const Manifest& manifest);

struct BackupKey {
    std::string key;
    bool external = false;
};
// The record key of a path: relative to the backup's root with "/" separators, or the whole
// path when it lies outside.
BackupKey backup_key(const Backup& backup, const std::filesystem::path& path);

// ---- the change history ----

// The readable backups in the folder, newest first, each with its `blocked_by`: the oldest
// newer backup that shares a recorded path must be reverted first.
// The backup of a change that has not finished (its mark names it) is not listed.
std::vector<Manifest> list_backups(const std::filesystem::path& backups_dir);

// A listed backup that can be reverted now, with the folder its manifest was read from.
struct RevertibleBackup {
    std::filesystem::path folder;
    Manifest manifest;
};
// The listed backup of that id (letter case counts); fails when it is not listed or is blocked.
Result<RevertibleBackup> find_revertible_backup(const std::filesystem::path& backups_dir, std::string_view backup_id);

// Writes the restored map-relative paths into the map's zip; empty for a map folder.
using CommitFn = std::function<Status(const std::vector<std::string>& paths)>;

// Reverts a backup: restores its files into `work_dir`, commits them (when `commit` is set) and
// only then deletes the backup. When the restore or the commit fails the backup stays, so the
// revert can be tried again. Returns the map-relative paths of its records.
Result<std::vector<std::string>> revert_backup(const std::filesystem::path& backups_dir,
                                               const std::filesystem::path& work_dir, std::string_view backup_id,
                                               const CommitFn& commit = {});

// Deletes a backup folder; ids that are empty or hold "\", "/" or "." are refused.
Status delete_backup(const std::filesystem::path& backups_dir, std::string_view backup_id);

// JSON forms, members in field order (as in manifest.json).
void to_json(nlohmann::ordered_json& json, const FileRec& rec);
void to_json(nlohmann::ordered_json& json, const Manifest& manifest);

}  // namespace vrn
