#include "core/store/mapcontext.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/mapnaming.hpp"
#include "core/base/unicode.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/changemark.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user; a path that has gone is `missing_path_text`, a stale working
// copy `stale_working_copy_text`.
constexpr struct {
    std::string_view bad_map_id = "The map id \"{}\" cannot name a folder; remove the map and add it again.";
    std::string_view i3d_missing = "Map i3d not found: {} in {}";
} mapcontext_texts;

// A map id names folders under "work" and "backups", which rebuilds and deletions remove whole:
// it must be one plain folder name, whatever library.json says.
Status check_map_id(const MapEntry& entry) {
    const std::string_view id = entry.id;
    const bool plain = !id.empty() && id != "." && id != ".." &&
                       id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
    if (plain) return {};
    return fail_msg(fmt::format(mapcontext_texts.bad_map_id, utf8_lossy(id)));
}

std::optional<fs::path> trimmed_game_dir(const Settings& settings) {
    const std::string_view text = trim_white_space(settings.game_dir);
    if (text.empty()) return std::nullopt;
    return utf8_path(text);
}

// The last part of the path text without its extension: "MyMap.zip" -> "MyMap"; a name without
// a dot, or whose only dot leads, is kept whole.
std::string mod_name_of(std::string_view path_text) {
    fs::path path = utf8_path(path_text);
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    const std::string name = utf8_lossy(path_utf8(path.filename()));
    if (name == "..") return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

}  // namespace

namespace {

// A zipped map's working copy, <data>/work/<id>.
fs::path working_copy_dir(const fs::path& data_dir, const MapEntry& entry) {
    return data_dir / "work" / utf8_path(entry.id);
}

// A working copy that is not current is made from the zip, once the zip's listing shows it holds
// what an open needs: a zip that is no map is refused before a byte of it is written.
Status make_working_copy(const WorkLock& lock, const fs::path& zip, const fs::path& work_dir, const MapEntry& entry,
                         bool& fresh) {
    if (check_working_copy(zip, work_dir)) return {};
    if (Status holds = check_zip_holds_map(zip, entry.active_map); !holds) return holds;
    fresh = true;
    return ensure_working_copy(lock, zip, work_dir);
}

// The folder a command works in: the entry's path, or for kind "zip" the working copy
// <data>/work/<id>, made current first (`fresh` set when it was extracted now), or only checked
// when there is no lock (null).
Result<fs::path> map_work_dir(const fs::path& data_dir, const MapEntry& entry, const WorkLock* lock, bool& fresh) {
    const fs::path path = utf8_path(entry.path);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return fail_msg(fmt::format(missing_path_text, entry.path));
    if (entry.kind != "zip") {
        name_map_files_from(path);
        return path;
    }

    if (auto ok = check_map_id(entry); !ok) return fail(ok.error());
    fs::path work_dir = working_copy_dir(data_dir, entry);
    // The working copy's files are the zip's: named as its entries, from before it is extracted.
    name_map_files_from(work_dir);
    // While a change of this map runs, its working copy is what the change is making: a look-up
    // without the lock reads it as it stands, even while the zip takes the change in.
    if (!lock && change_is_running(map_backups_dir(data_dir, entry))) return work_dir;
    const Status current =
        lock ? make_working_copy(*lock, path, work_dir, entry, fresh) : check_working_copy(path, work_dir);
    if (!current) return fail(current.error());
    return work_dir;
}

Result<MapEntry> stored_map_in(const fs::path& data_dir, std::string_view id) {
    const Library library = load_library(data_dir);
    auto found = find_library_map(library, id);
    if (!found) return fail(std::move(found.error()));
    return **found;
}

// A map whose last change was cut off is recovered before anything reads it: a zipped map's
// working copy is extracted again (it may hold half of the change), then the change is kept or
// rolled back. Without the lock nothing may be recovered, so the map counts as stale. A mark left
// by a change that was complete has nothing to recover: it is only tidied away.
Status recover_if_cut_off(const fs::path& data_dir, MapContext& ctx, const WorkLock* lock) {
    if (!has_interrupted_change(ctx.backups_dir)) {
        if (lock) clear_finished_change_mark(*lock, ctx.backups_dir);
        return {};
    }
    if (!lock) return fail_coded(ErrorCode::StaleWorkingCopy, std::string(stale_working_copy_text));
    if (ctx.entry.kind == "zip") {
        const fs::path stamp = path_with_suffix(working_copy_dir(data_dir, ctx.entry), stamp_suffix);
        if (std::error_code ec = file_ops().remove(stamp)) return fail(io_error(stamp, ec));
    }
    bool fresh = false;
    auto work_dir = map_work_dir(data_dir, ctx.entry, lock, fresh);
    if (!work_dir) return fail(work_dir.error());
    auto notice = recover_interrupted_change(*lock, {ctx.entry.kind, *work_dir, ctx.backups_dir});
    if (!notice) return fail(std::move(notice.error()));
    ctx.recovered = std::move(*notice);
    return {};
}

// `lock` is null for the commands that run without it (nothing is rebuilt then).
Result<MapContext> map_context(const fs::path& data_dir, std::string_view id, const WorkLock* lock) {
    auto found = stored_map_in(data_dir, id);
    if (!found) return fail(std::move(found.error()));
    if (auto ok = check_map_id(*found); !ok) return fail(ok.error());

    MapContext ctx;
    ctx.entry = std::move(*found);
    ctx.backups_dir = map_backups_dir(data_dir, ctx.entry);
    if (Status recovered = recover_if_cut_off(data_dir, ctx, lock); !recovered) return fail(recovered.error());
    auto work_dir = map_work_dir(data_dir, ctx.entry, lock, ctx.fresh_copy);
    if (!work_dir) return fail(work_dir.error());
    ctx.work_dir = std::move(*work_dir);
    ctx.settings = load_settings(data_dir);
    ctx.data_dir = data_dir;
    return ctx;
}

}  // namespace

Result<MapContext> find_map_in(const WorkLock& lock, const fs::path& data_dir, std::string_view id) {
    return map_context(data_dir, id, &lock);
}

Result<MapContext> find_map_in_unlocked(const fs::path& data_dir, std::string_view id) {
    return map_context(data_dir, id, nullptr);
}

Result<MapContext> find_map(const WorkLock& lock, std::string_view id) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(data_dir.error());
    return find_map_in(lock, *data_dir, id);
}

Result<MapContext> find_map_unlocked(std::string_view id) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(data_dir.error());
    return find_map_in_unlocked(*data_dir, id);
}

Result<StoredMap> find_stored_map(std::string_view id) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(data_dir.error());
    auto entry = stored_map_in(*data_dir, id);
    if (!entry) return fail(std::move(entry.error()));
    return StoredMap{std::move(*data_dir), std::move(*entry)};
}

fs::path map_backups_dir(const fs::path& data_dir, const MapEntry& entry) {
    return data_dir / "backups" / utf8_path(entry.id);
}

std::vector<fs::path> existing_folders(const std::vector<std::string>& texts) {
    std::vector<fs::path> folders;
    for (const std::string& text : texts) {
        const std::string_view trimmed = trim_white_space(text);
        if (trimmed.empty()) continue;
        fs::path folder = utf8_path(trimmed);
        std::error_code ec;
        if (fs::is_directory(folder, ec)) folders.push_back(std::move(folder));
    }
    return folders;
}

GameEnv map_game_env(const MapContext& ctx) {
    GameEnv env;
    env.mods_dirs = existing_folders(ctx.settings.mods_dirs);
    env.mod_name = mod_name_of(ctx.entry.path);
    env.game_dir = trimmed_game_dir(ctx.settings);
    return env;
}

std::string map_source_name(const MapEntry& entry) {
    std::string_view path_text = entry.path;
    while (!path_text.empty() && (path_text.back() == '/' || path_text.back() == '\\')) path_text.remove_suffix(1);
    const auto cut = path_text.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path_text : path_text.substr(cut + 1));
}

std::string map_i3d_missing_text(const MapContext& ctx, const MapFiles& files) {
    return fmt::format(mapcontext_texts.i3d_missing, rel_path(files.mod_dir, files.map_i3d),
                       map_source_name(ctx.entry));
}

Result<MapFiles> open_map_files(const MapContext& ctx) {
    auto files = open_map_files_any_i3d(ctx);
    if (!files) return files;
    // Named as the user knows the map: inside the zip or map folder, never the working copy.
    if (!path_is_file(files->map_i3d)) return fail_msg(map_i3d_missing_text(ctx, *files));
    return files;
}

Result<MapFiles> open_map_files_any_i3d(const MapContext& ctx) {
    return locate_map_files_any_i3d(ctx.work_dir, trimmed_game_dir(ctx.settings), ctx.entry.active_map);
}

namespace {

Result<OpenedMap> opened_map(const WorkLock& lock, std::string_view id, bool any_i3d) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = any_i3d ? open_map_files_any_i3d(*ctx) : open_map_files(*ctx);
    if (!files) {
        if (ctx->fresh_copy) discard_working_copy(lock, ctx->work_dir);
        return fail(std::move(files.error()));
    }
    return OpenedMap{std::move(*ctx), std::move(*files)};
}

}  // namespace

Result<OpenedMap> find_map_files(const WorkLock& lock, std::string_view id) { return opened_map(lock, id, false); }

Result<OpenedMap> find_map_files_any_i3d(const WorkLock& lock, std::string_view id) {
    return opened_map(lock, id, true);
}

std::vector<std::string> internal_file_paths(const std::vector<FileRec>& records) {
    std::vector<std::string> paths;
    for (const FileRec& rec : records) {
        if (!rec.external) paths.push_back(rec.path);
    }
    return paths;
}

}  // namespace vrn
