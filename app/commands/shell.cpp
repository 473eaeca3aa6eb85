/*
 * Opens paths in programs outside the app, once the path has passed its command's check. open_path
 * accepts what lies in the data folder, map_open_in takes the path from the stored map entry, and
 * folder_open_in wants a watched folder. The last two go on to open_in, which picks the program by
 * name, while open_path goes straight to the file manager.
 */
#include "app/commands/shell.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "app/shell/command.hpp"
#include "core/base/datadir.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "platform/opener.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this file says to the user; a path that has gone is core/store's missing_path_text.
constexpr struct {
    std::string_view vscode_missing =
        "VS Code was not found. Install it, or check that its \"code\" command is on PATH.";
    std::string_view unknown_program = "Unknown program: {}";
    std::string_view outside_data = "Only files created by the app can be opened from here.";
    std::string_view vscode_zip = "VS Code opens map folders only, and this map is a zip.";
} shell_texts;

// Whether `path` is `root` or lies below it, compared part by part (both already canonical).
bool inside(const fs::path& root, const fs::path& path) {
    // True when the comparison used up all of root. With root /data/app, /data/app/pf/x and
    // /data/app itself pass, but /data/app2/x stops at "app2", which a plain text prefix test
    // would let through.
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

std::string gone_text(std::string_view path) { return fmt::format(missing_path_text, path); }

}  // namespace

// The names are compared exactly, so "Explorer" with a capital counts as unknown.
Status open_in(const fs::path& path, bool select, std::string_view with) {
    if (with == "explorer") return show_in_file_manager(path, select);
    if (with == "vscode") {
        const auto code = platform::find_vscode();
        if (!code) return fail_msg(std::string(shell_texts.vscode_missing));
        return from_code(platform::spawn_detached(*code, {path_utf8(path)}));
    }
    return fail_msg(fmt::format(shell_texts.unknown_program, with));
}

namespace commands {

Status open_path(const std::string& path, bool reveal) {
    auto data = app_data_dir();
    if (!data) return fail(data.error());
    std::error_code ec;
    const fs::path root = fs::canonical(*data, ec);
    if (ec) return fail_msg(ec.message());
    // canonical resolves links and ".." parts, which inside() relies on, and it fails for a path
    // that does not exist.
    const fs::path target = fs::canonical(utf8_path(path), ec);
    if (ec) return fail_msg(gone_text(path));
    if (!inside(root, target)) return fail_msg(std::string(shell_texts.outside_data));
    // Opens the resolved path that was compared, not the text that came in.
    return show_in_file_manager(target, reveal);
}

Status map_open_in(const std::string& id, const std::string& with) {
    auto map = find_stored_map(id);
    if (!map) return fail(std::move(map.error()));
    const MapEntry& entry = map->entry;
    std::error_code ec;
    const auto status = fs::status(utf8_path(entry.path), ec);
    // ec covers a status that could not be read, exists() one read as not found; both give the
    // same text.
    if (ec || !fs::exists(status)) return fail_msg(gone_text(entry.path));
    const bool zip = entry.kind == "zip";
    // Refused here because open_in does not know the map's kind and would pass the zip to VS Code.
    if (with == "vscode" && zip) return fail_msg(std::string(shell_texts.vscode_zip));
    // The zip flag doubles as select: a zip is shown in its folder, a map folder is opened.
    return open_in(utf8_path(entry.path), zip, with);
}

Status folder_open_in(const std::string& folder, const std::string& with) {
    auto data = app_data_dir();
    if (!data) return fail(data.error());
    // The library is loaded on each call, and the lookup serves only as the check; the folder text
    // itself is what gets opened.
    if (auto watched = find_watched_folder(load_library(*data), folder); !watched)
        return fail(std::move(watched.error()));
    std::error_code ec;
    // is_directory answers false on an error too, so ec needs no test of its own.
    if (!fs::is_directory(utf8_path(folder), ec)) return fail_msg(gone_text(folder));
    return open_in(utf8_path(folder), false, with);
}

namespace {

constexpr CommandRow shell_rows[] = {
    command<&folder_open_in>("folder_open_in", {"folder", "with"}, Lock::None),
    command<&map_open_in>("map_open_in", {"id", "with"}, Lock::None),
    command<&open_path>("open_path", {"path", "reveal"}, Lock::None),
};

}  // namespace

std::span<const CommandRow> shell_commands() { return shell_rows; }

}  // namespace commands

}  // namespace vrn
