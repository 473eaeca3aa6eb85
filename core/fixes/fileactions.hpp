#pragma once
// Actions on single files of a map named by map-relative paths ('/' separators, as the audit and
// the findings list them): finding one safely inside the map's work folder, deleting unused or
// chosen files as one backed-up change, telling which paths are gone, describing a file (with a
// picture for DDS and PNG) and checking what may be shown in the file manager.
//
// Paths come from the page, so every one is outside input: each is resolved inside the work
// folder (links, "." and ".." included) before anything reads, shows or deletes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/formats/picture/picture.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// What these actions say to the user.
inline constexpr std::string_view not_there_text = "{} is not there any more.";
inline constexpr std::string_view only_map_files_text = "Only files of the map can be opened from here.";
inline constexpr std::string_view only_shown_text = "Only files of the map can be shown from here.";
inline constexpr std::string_view own_moddesc_text = "The map's own modDesc.xml cannot be removed.";
inline constexpr std::string_view no_longer_unused_text =
    "{} is not an unused file of this map any more - rescan and try again.";

// The canonical path of the existing file `path` names inside the work folder. An absolute path
// and one that climbs above the folder are refused before anything on disk is looked at; so are
// folders, links and anything a link leads out of the folder to.
Result<std::filesystem::path> map_file_path(const std::filesystem::path& work_dir, std::string_view path);

// Deletes files as part of an open change: every one is recorded in the backup first, then each
// is deleted in order (with the folders it leaves empty). `rel_paths` are map-relative paths
// below `work_dir`. Answers how many were deleted; the first failure ends it, and the caller's
// backup puts back what was deleted.
Result<std::size_t> delete_map_files(Backup& backup, const std::filesystem::path& work_dir,
                                     const std::vector<std::string>& rel_paths);

// Audits the map again and deletes the given paths, each of which must still be in the audit's
// unused list letter for letter; nothing is recorded or deleted unless every one is.
Result<std::size_t> delete_unused_files(const std::filesystem::path& work_dir, const GameEnv& env, Backup& backup,
                                        const std::vector<std::string>& paths);

// The map-relative paths (relative to the canonical work folder) of the chosen files, each found
// with map_file_path; the map's own modDesc.xml is refused, however it is spelled. Reads only.
Result<std::vector<std::string>> removable_map_files(const std::filesystem::path& work_dir,
                                                     const std::vector<std::string>& paths);

// The given paths that no longer name a plain file of the map, as given and in their order. A
// path that is absolute or climbs out of the work folder counts as gone without being looked
// at, and so does any path through a link: nothing outside the work folder is examined.
std::vector<std::string> map_files_gone_in(const std::filesystem::path& work_dir,
                                           const std::vector<std::string>& paths);

// One file of the map described for the viewer.
struct FileView {
    std::uint64_t size = 0;              // 0 when the size cannot be read
    std::optional<PictureData> picture;  // a DDS or PNG rendered, its larger side at most 1024
    std::optional<std::string> problem;  // why a picture could not be rendered
};

inline constexpr std::uint32_t kFileViewLargestSide = 1024;

Result<FileView> view_map_file(const std::filesystem::path& work_dir, std::string_view path);

// The canonical target to show in the file manager: an absolute path as it stands, a relative
// one below the work folder; allowed when it lies inside the work folder or the map's own path
// (the map folder, or the zip itself).
Result<std::filesystem::path> reveal_target(const std::filesystem::path& work_dir,
                                            const std::filesystem::path& map_path, std::string_view path);

// {"size", "picture", "problem"}, absent values as null.
void to_json(nlohmann::ordered_json& json, const FileView& view);

}  // namespace vrn
