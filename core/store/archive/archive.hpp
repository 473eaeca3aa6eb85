#pragma once
// Working copies of zipped maps: a zip is extracted once into a folder of the data folder, reused
// while the zip's stamp (size and modification time) is unchanged, and changed files are
// committed back by rebuilding the zip beside it, verifying it and renaming it into place.
//
// Rebuilding a working copy and committing into a zip need the work lock (their token says so).
// Commands that run without it use check_working_copy, which never rebuilds or deletes anything.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/readlimits.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// Suffixes appended to the working copy's folder name for its siblings in the "work" folder.
inline constexpr std::string_view stamp_suffix = ".vrn-stamp";
inline constexpr std::string_view legacy_stamp_suffix = ".oxd-stamp";
// The update of a commit that could not replace the map's zip, kept for the user.
inline constexpr std::string_view sync_zip_suffix = ".sync.zip";
// An earlier "<id>.sync.zip" moved aside is "<id>.sync-<UTC stamp>[-n].zip".
inline constexpr std::string_view set_aside_infix = ".sync-";
// Appended to the map's zip's name for the rebuilt zip beside it; never ".zip", so the game never
// loads it as a mod.
inline constexpr std::string_view new_zip_suffix = ".vrn-new";

// The text a command without the work lock answers when the working copy is missing or stale.
inline constexpr std::string_view stale_working_copy_text =
    "The working copy of this map is missing or out of date. Open the map again, then retry.";

// "{size}:{mtime in whole ms since 1970}" of the zip (links followed; 0 for a time before 1970).
// Fails with the Io form naming the zip.
Result<std::string> zip_stamp(const std::filesystem::path& zip);

// Makes `work_dir` a current extraction of `zip`: reused when its stamp file matches the zip's
// stamp and it is a folder, else rebuilt. Entries whose names are unsafe (NUL, a drive or root,
// ".." climbing above the folder) are skipped. A zip bomb is refused before anything is written:
// an entry declaring more than zip_entry_size_limit of its compressed size, declared sizes adding
// up to more than zip_total_size_limit of the zip's size (`limit`), or declared sizes that do not
// fit the drive's free space less a margin; an entry unpacking past its declared size stops
// the extraction. A zip holding one file twice (check_zip_names_unique) is refused before
// anything is extracted. A rebuild that fails leaves no working copy and no stamp, so the next
// call rebuilds again.
Status ensure_working_copy(const WorkLock& lock, const std::filesystem::path& zip,
                           const std::filesystem::path& work_dir, const ZipTotalLimit& limit = {});

// Removes a working copy, its stamp first, so that no stamp ever vouches for a folder part gone:
// for one just extracted from a zip that proved no map it can open. Whatever cannot be removed is
// left for the next rebuild.
void discard_working_copy(const WorkLock& lock, const std::filesystem::path& work_dir);

// For commands without the work lock: success when the working copy is current, else the plain
// message `stale_working_copy_text` with ErrorCode::StaleWorkingCopy (or the zip's stamp error). Writes and deletes nothing.
Status check_working_copy(const std::filesystem::path& zip, const std::filesystem::path& work_dir);

// Writes the changed files of the working copy (paths relative to it, "/" separators, matched to
// entries ignoring letter case) back into the zip: unchanged entries copied raw, changed files
// deflated, deleted files left out, and the stamp renewed. An empty list does nothing.
// The zip is rebuilt beside the map's zip (`new_zip_path`), verified, flushed to the disk and
// renamed over it, so the map's zip is either the old one or the new one, whole. When it cannot be
// written or renamed there, the map's zip is left as it was and the update is kept in the work
// folder ("<id>.sync.zip") until the caller's rollback removes it; a zip that another program holds
// open is said to be so, and nothing is kept. A zip holding one name twice (in any letter case) is
// refused before anything is written.
Status commit_map_changes(const WorkLock& lock, const std::filesystem::path& zip, const std::filesystem::path& work_dir,
                          const std::vector<std::string>& changed_paths);

// Where a commit builds the new zip: beside the map's zip (a link followed), its name + ".vrn-new".
std::filesystem::path new_zip_path(const std::filesystem::path& zip);

// Removes the temporary zips that killed or failed commits left: "*.sync.zip" and "*.sync-*.zip"
// directly in the work folder, and the new-zip name beside each given map zip. Only regular files
// of exactly these names are touched; run before any command can commit. Returns what was removed.
std::vector<std::filesystem::path> remove_leftover_zips(const std::filesystem::path& work_folder,
                                                        const std::vector<std::filesystem::path>& zips);

// Msg "{path}: {reason}" for an error of the zip library.
CoreError zip_error(const std::filesystem::path& path, std::string_view reason);

}  // namespace vrn
