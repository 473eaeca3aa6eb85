/*
 * Runs the editor over a list of i3d files with a way back for each one. All paths are checked
 * first, then the files of every i3d are copied to a scratch folder, and only then does the editor
 * start. Afterwards the results are walked in list order: a success is counted, a failure has its
 * copies written back and leaves a note. List, copies and results are matched by index, so their
 * order must not change in between.
 */
#include "core/fixes/run/editor.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/fileops.hpp"
#include "core/base/progress.hpp"
#include "core/base/scratch.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

constexpr std::string_view kStopped = "Stopped. Nothing was changed.";

// (file in the map, its kept copy), per i3d in list order.
using KeptFiles = std::vector<std::vector<std::pair<fs::path, fs::path>>>;

bool path_is_plain_file(const fs::directory_entry& entry) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a file is not taken for a plain file and
    // is skipped.
    const fs::file_status status = entry.symlink_status(ec);
    return !ec && fs::is_regular_file(status);
}

// Copies every file of the i3d's folder whose name begins with the i3d's name (letter case
// ignored) into the keep folder.
Status keep_files_of(const fs::path& i3d, const std::string& map_path, const fs::path& keep,
                     std::vector<std::pair<fs::path, fs::path>>& kept) {
    if (std::error_code ec = file_ops().create_directories(keep)) return fail(io_error(keep, ec));
    // The key includes the extension: "farm.i3d" also takes "Farm.i3d.shapes" but not "farm2.i3d".
    const std::string key = ascii_lower(last_path_part(map_path));
    const fs::path folder = i3d.parent_path();
    std::vector<fs::directory_entry> entries;
    if (std::error_code ec = file_ops().list_folder(folder, entries)) return fail(io_error(folder, ec));
    // A folder listing has no promised order; sorting makes copies and the later put-back run the
    // same way each time.
    std::ranges::sort(entries, {}, [](const fs::directory_entry& e) { return e.path(); });
    for (const auto& entry : entries) {
        if (!path_is_plain_file(entry)) continue;
        const std::string name = path_utf8(entry.path().filename());
        if (!ascii_lower(name).starts_with(key)) continue;
        if (std::error_code ec = file_ops().copy_file(entry.path(), keep / utf8_path(name)))
            return fail(io_error(entry.path(), ec));
        // Recorded only after the copy worked, so each pair has a copy behind it.
        kept.emplace_back(entry.path(), keep / utf8_path(name));
    }
    return {};
}

// Goes through the backup like other writes, as one batch of copies.
Status put_back(Backup& backup, const std::vector<std::pair<fs::path, fs::path>>& kept) {
    std::vector<PlannedWrite> writes;
    for (const auto& [file, copy] : kept) writes.push_back(PlannedWrite::copy_of(copy, file));
    return apply_planned_writes(backup, writes);
}

Result<ResavedI3ds> save_and_restore_failed(const fs::path& work_dir, Backup& backup,
                                            const std::vector<std::string>& i3ds, const EditorRun& editor,
                                            const EditorDriver& driver, const fs::path& kept_root) {
    KeptFiles kept(i3ds.size());
    std::vector<fs::path> full;
    for (std::size_t i = 0; i < i3ds.size(); ++i) {
        // Dereferenced without a test because apply_fixes_step has already refused paths outside
        // the folder.
        full.push_back(*inside_map_file(work_dir, i3ds[i]));
        // Each i3d gets a numbered folder, so two of the same name from different map folders
        // cannot overwrite each other's copies.
        if (Status held = keep_files_of(full.back(), i3ds[i], kept_root / utf8_path(std::to_string(i)), kept[i]); !held)
            return fail(std::move(held.error()));
    }
    auto results = resave_i3ds_in_editor(work_dir, full, backup, editor, driver);
    if (!results) return fail(std::move(results.error()));
    if (job_cancel_flag.load()) return fail(CoreError::msg(std::string(kStopped)));
    ResavedI3ds out;
    for (std::size_t i = 0; i < i3ds.size() && i < results->size(); ++i) {
        const auto& result = (*results)[i];
        if (result) {
            ++out.saved;
            continue;
        }
        // A failed put-back ends the whole run, unlike a failed editor job, which only adds a
        // note.
        if (Status restored = put_back(backup, kept[i]); !restored) return fail(std::move(restored.error()));
        out.notes.push_back(fmt::format("{}: {}", last_path_part(i3ds[i]), result.error().message()));
    }
    return out;
}

}  // namespace

Result<ResavedI3ds> apply_fixes_step(const fs::path& work_dir, Backup& backup, const std::vector<std::string>& i3ds,
                                     const EditorRun& editor, const EditorDriver& driver) {
    if (job_cancel_flag.load()) return fail(CoreError::msg(std::string(kStopped)));
    // A separate pass over the whole list, so a bad last path is refused before the first file is
    // copied.
    for (const std::string& i3d : i3ds)
        if (!inside_map_file(work_dir, i3d))
            return fail(CoreError::msg(fmt::format("{} lies outside the map folder.", i3d)));
    const auto kept_root = ScratchFolder::at(editor.scratch_dir / "shapes_kept");
    if (!kept_root) return fail(kept_root.error());
    return save_and_restore_failed(work_dir, backup, i3ds, editor, driver, kept_root->path());
}

}  // namespace vrn
