#pragma once
// The mark of a change in progress. Before a change first writes, it leaves a small file in the
// map's backups folder naming its backup and the map's kind; closing the backup (after a zipped
// map's commit) or rolling it back removes it. A revert is marked the same way: its own backup
// records each file before it is put back, and the mark names the backup being reverted too. A
// mark that no change of this process holds open was left by a change that was cut off (a kill, a
// crash, a power loss): the map's files may be half changed, so the next locked look-up recovers
// the map before anything uses it. A complete change whose mark cannot be removed leaves it
// rewritten as finished: its backup is a change of the history, and the mark is only tidied away.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "core/base/error.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// The mark's file name inside the map's backups folder (a file, so the history never lists it).
inline constexpr std::string_view change_mark_name = "change-in-progress.json";

struct ChangeMark {
    std::string backup_id;  // the open backup's folder name
    std::string kind;       // the map's kind: "zip" or "folder"
    std::string reverts;    // for a revert, the folder name of the backup being reverted
    bool finished = false;  // the change was complete (its manifest written) when the mark was left

    bool operator==(const ChangeMark&) const = default;
};

std::filesystem::path change_mark_path(const std::filesystem::path& backups_dir);

// Writes the mark (flushed to disk before it is renamed into place) and holds it open for this
// process, so its own look-ups do not take the running change for a cut-off one.
Status set_change_mark(const std::filesystem::path& backups_dir, const ChangeMark& mark);

// Removes the mark of the backup in `backup_dir` when this process holds it open; anything else
// is left alone (a backup opened outside the change runner has none).
Status release_change_mark(const std::filesystem::path& backup_dir);

// release_change_mark for a change that is complete: a mark that cannot be removed is rewritten
// as finished, and its removal tried once more. Fails only when the mark on disk still says the
// change is in progress; the process no longer holds it either way.
Status release_finished_change_mark(const std::filesystem::path& backup_dir);

// The mark in the folder; none when there is none. A mark that cannot be read counts as one
// without a backup (its change had not recorded anything it could name).
std::optional<ChangeMark> read_change_mark(const std::filesystem::path& backups_dir);

// Whether the folder holds a mark of an unfinished change that no change of this process holds open.
bool has_interrupted_change(const std::filesystem::path& backups_dir);

// Whether this process is making a change of the map whose backups folder this is now.
bool change_is_running(const std::filesystem::path& backups_dir);

// Removes a mark left finished (a failure is no matter: the mark stays harmless until the next
// change replaces it).
void clear_finished_change_mark(const WorkLock& lock, const std::filesystem::path& backups_dir);

// Removes, in every map's backups folder under `<data_dir>/backups`, what a change killed before
// its mark named its backup leaves: the temporary files of whole-file writes and copies there and in
// its backup folders (a mark, a manifest, a saved copy), and backup folders holding nothing but an
// empty "files" folder that no mark names. For start-up, before any change can run. Answers what
// it removed.
std::vector<std::filesystem::path> tidy_backup_leftovers(const std::filesystem::path& data_dir);

// Where a marked map's files are: the zip (zipped maps only) and the folder changes work in.
struct MarkedMap {
    std::string kind;
    std::filesystem::path work_dir;
    std::filesystem::path backups_dir;
};

// Recovers a map whose change was cut off, once its working copy was extracted again from the
// zip (a zipped map) or as it stands (a map folder): a change that reached the zip is kept as a
// normal change of the history; any other is rolled back from its backup, which is then
// removed. A cut-off revert is finished when it had taken effect (the reverted backup's manifest
// was gone, or a zipped map's zip had the files back): both backups are removed. Otherwise it is
// rolled back and the reverted backup stays listed. The mark goes either way. Answers the text
// that tells the user what was done.
Result<std::string> recover_interrupted_change(const WorkLock& lock, const MarkedMap& map);

}  // namespace vrn
