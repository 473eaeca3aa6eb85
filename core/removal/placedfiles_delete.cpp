// Deleting the files a removal takes along: only files of the map folder, each recorded in the
// backup before it goes, then the folders it leaves empty below the map folder.

#include <fmt/format.h>

#include "core/removal/placedfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    // The file's path as listed.
    std::string_view outside_map = "{} is not a file inside the map folder, so the removal does not delete it.";
    // Positions come from the map's own listing; anything else is a fault of the caller.
    std::string_view unknown_position = "A file to delete is not in the map's file list.";
    // The backup the deletions go through must be the map folder's own.
    std::string_view foreign_backup = "The backup of this change is not the map folder's own; nothing was deleted.";
} placedfiles_delete_texts;

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
}

Result<fs::path> deletable_path(const ListedFile& file, const fs::path& mod_dir) {
    const fs::path path = mod_dir / utf8_path(file.path);
    const bool inside = !file.path.empty() && !utf8_path(file.path).is_absolute() &&
                        path_inside_folder(mod_dir, path) && !same_folder(mod_dir, path);
    if (!inside) return fail_msg(fmt::format(placedfiles_delete_texts.outside_map, file.path));
    return path;
}

}  // namespace

Result<std::vector<PlannedWrite>> planned_deletions(std::span<const std::size_t> deleted, const FileIndex& index,
                                                    const fs::path& mod_dir) {
    std::vector<PlannedWrite> writes;
    writes.reserve(deleted.size());
    for (std::size_t pos : deleted) {
        if (pos >= index.files.size()) return fail_msg(std::string(placedfiles_delete_texts.unknown_position));
        auto path = deletable_path(index.files[pos], mod_dir);
        if (!path) return fail(std::move(path.error()));
        writes.push_back(PlannedWrite::deletion(std::move(*path)));
    }
    return writes;
}

Status delete_removed_files(std::span<const std::size_t> deleted, const FileIndex& index, const fs::path& mod_dir,
                            Backup& backup) {
    // The folders a deletion leaves empty are removed up to the backup's folder: it must be the
    // map folder, or the climb would stop elsewhere.
    if (!same_folder(backup.root, mod_dir)) return fail_msg(std::string(placedfiles_delete_texts.foreign_backup));
    auto writes = planned_deletions(deleted, index, mod_dir);
    if (!writes) return fail(std::move(writes.error()));
    return apply_planned_writes(backup, *writes);
}

}  // namespace vrn
