/*
 * Prepares the app's data folder for a run by moving data over from a former folder name, clearing
 * leftover files and refreshing library entries that changed. The migration and the cleanup are
 * separate entry points: setup_app does not call the migration. Migration hands over the whole
 * folder when the current one does not exist, and otherwise moves entries one by one into a folder
 * not yet in use. Failures are mostly dropped, so a failed rename or save does not stop startup.
 */
#include "app/shell/startup.hpp"

#include <array>
#include <system_error>
#include <vector>

#include "app/updates/updateinstall.hpp"
#include "app/updates/updater.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/content/packs/save.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/changemark.hpp"
#include "core/store/library.hpp"
#include "platform/folders.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Any one of these counts as use by its presence alone; library.json is not listed because an
// empty library proves nothing.
constexpr std::array<std::string_view, 5> in_use_markers{"settings.json", "backups", "foliage", "work", "testrunner"};

// The web view's own profile folder stays with the data folder it belongs to.
constexpr std::string_view web_view_folder = "EBWebView";

// Looks at the link itself, not its target, so a dangling symlink still counts as present and its
// name is not reused.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

bool data_folder_in_use(const fs::path& dir) {
    for (std::string_view marker : in_use_markers) {
        if (present(dir / utf8_path(marker))) return true;
    }
    // A library that is missing, cannot be parsed, or has neither maps nor folders leaves the
    // folder free to receive migrated data.
    const auto bytes = read_file(dir / "library.json");
    if (!bytes) return false;
    const auto library = deserialize_library(*bytes);
    return library && (!library->maps.empty() || !library->folders.empty());
}

void migrate_data_folder(const fs::path& local_dir, std::string_view former_id, std::string_view current_id) {
    const fs::path former = local_dir / utf8_path(former_id);
    const fs::path current = local_dir / utf8_path(current_id);
    std::error_code ec;
    if (!fs::is_directory(former, ec)) return;
    const FileOps& ops = file_ops();
    // A failed check leaves ec set and falls through to the entry-by-entry path. This rename takes
    // the web view folder along too.
    if (!fs::exists(current, ec) && !ec) {
        (void)ops.rename(former, current);
        return;
    }
    if (data_folder_in_use(current)) return;

    // Listed first, then moved, so the listing never sees its own renames.
    std::vector<fs::path> entries;
    fs::directory_iterator it(former, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
        const std::string name = path_utf8(entry.filename());
        if (name == web_view_folder) continue;
        const fs::path target = current / utf8_path(name);
        // The target library holds no entries here, so it gives way to the former one; if removal
        // fails, the next check keeps it.
        if (name == "library.json") (void)ops.remove(target);
        if (present(target)) continue;
        (void)ops.rename(entry, target);
    }
}

void migrate_legacy_data_folder() {
    const auto local = platform::local_data_dir();
    if (!local) return;
    migrate_data_folder(*local, platform::former_app_identifier, platform::app_identifier);
}

std::vector<fs::path> remove_leftover_temporary_zips(const fs::path& data_dir) {
    std::vector<fs::path> zips;
    for (const MapEntry& map : load_library(data_dir).maps) {
        if (map.kind == "zip") zips.push_back(utf8_path(map.path));
    }
    return remove_leftover_zips(data_dir / "work", zips);
}

std::vector<fs::path> remove_leftover_write_temps(const fs::path& data_dir) {
    // The data folder's own files (library.json, settings.json), the working copies' stamps beside
    // them, and each map's saved job logs.
    std::vector<fs::path> removed = remove_write_temps(data_dir);
    for (fs::path& path : remove_write_temps(data_dir / "work")) removed.push_back(std::move(path));
    std::error_code ec;
    for (fs::directory_iterator it(data_dir / "logs", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        // is_directory follows links, so symlinks are ruled out first to keep the cleanup inside
        // logs.
        if (it->is_symlink(entry_ec) || !it->is_directory(entry_ec)) continue;
        for (fs::path& path : remove_write_temps(it->path())) removed.push_back(std::move(path));
    }
    return removed;
}

void refresh_changed_library_entries(const fs::path& data_dir) {
    Library library = load_library(data_dir);
    // Written back only when an entry changed.
    if (refresh_changed_entries(library)) (void)save_library(library, data_dir);
}

void setup_app() {
    // Before the server takes its first command, so no commit or pack save can be running.
    if (const auto data = app_data_dir()) {
        (void)remove_leftover_temporary_zips(*data);
        (void)tidy_backup_leftovers(*data);
        (void)remove_installed_update(update_folder(*data), app_version);
        (void)remove_leftover_write_temps(*data);
        refresh_changed_library_entries(*data);
    }
    // Runs even when no data folder was found.
    if (const auto library_root = library_root_dir()) settle_interrupted_pack_saves(*library_root);
    spawn_update_checker();
}

}  // namespace vrn
