#include "app/commands/shell.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/base/datadir.hpp"
#include "core/store/library.hpp"
#include "platform/opener.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Whether `path` is `root` or lies below it, compared part by part (both already canonical).
bool inside(const fs::path& root, const fs::path& path) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

Status from_code(std::error_code ec) {
    if (ec) return fail_msg(ec.message());
    return {};
}

// The file manager: the path itself opened, or, with select, its folder with the item selected.
Status show_in_file_manager(const fs::path& path, bool select) {
    return from_code(select ? platform::select_path(path) : platform::open_path(path));
}

std::string gone_text(std::string_view path) { return fmt::format("{} no longer exists.", path); }

}  // namespace

Status open_in(const fs::path& path, bool select, std::string_view with) {
    if (with == "explorer") return show_in_file_manager(path, select);
    if (with == "vscode") {
        const auto code = platform::find_vscode();
        if (!code) return fail_msg(std::string(vscode_missing_text));
        return from_code(platform::spawn_detached(*code, {path.string()}));
    }
    return fail_msg(fmt::format("Unknown program: {}", with));
}

namespace commands {

Status open_path(const std::string& path, bool reveal) {
    auto data = app_data_dir();
    if (!data) return fail(data.error());
    std::error_code ec;
    const fs::path root = fs::canonical(*data, ec);
    if (ec) return fail_msg(ec.message());
    const fs::path target = fs::canonical(fs::path(path), ec);
    if (ec) return fail_msg(gone_text(path));
    if (!inside(root, target)) return fail_msg("Only files created by the app can be opened from here.");
    return show_in_file_manager(target, reveal);
}

Status map_open_in(const std::string& id, const std::string& with) {
    auto data = app_data_dir();
    if (!data) return fail(data.error());
    const Library library = load_library(*data);
    const MapEntry* map = nullptr;
    for (const MapEntry& m : library.maps) {
        if (m.id == id) {
            map = &m;
            break;
        }
    }
    if (!map) return fail_msg("That map is no longer in the manager.");
    std::error_code ec;
    const auto status = fs::status(fs::path(map->path), ec);
    if (ec || !fs::exists(status)) return fail_msg(gone_text(map->path));
    const bool zip = map->kind == "zip";
    if (with == "vscode" && zip) return fail_msg("VS Code opens map folders only, and this map is a zip.");
    return open_in(fs::path(map->path), zip, with);
}

Status folder_open_in(const std::string& folder, const std::string& with) {
    auto data = app_data_dir();
    if (!data) return fail(data.error());
    const Library library = load_library(*data);
    bool watched = false;
    for (const std::string& f : library.folders) {
        if (same_path(f, folder)) {
            watched = true;
            break;
        }
    }
    if (!watched) return fail_msg("That folder is no longer watched.");
    std::error_code ec;
    if (!fs::is_directory(fs::path(folder), ec)) return fail_msg(gone_text(folder));
    return open_in(fs::path(folder), false, with);
}

}  // namespace commands

}  // namespace vrn
