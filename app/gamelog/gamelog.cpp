/*
 * Keeps the linked map and the window opener as process-wide state, and decides which log file is
 * followed. The commands take no work lock, so each of the two values has a mutex of its own, held
 * just long enough to copy the value in or out. log_info joins the linked map, the stored choice
 * and the profile folder into one answer, which the info, set-file and reveal commands all build
 * on.
 */
#include "app/gamelog/gamelog.hpp"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <system_error>

#include "app/shell/command.hpp"
#include "app/shell/events.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/jsonfields.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/jsonstrict.hpp"
#include "core/base/unicode.hpp"
#include "core/store/settings.hpp"
#include "platform/opener.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kChoiceFile = "gamelog.json";

// Guards link, which is handed out by copy so that no caller reads it outside the lock.
std::mutex link_mutex;
std::optional<MapLink> link;

std::mutex opener_mutex;
WindowOpener window_opener;

bool is_existing_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The `path` member of the stored choice, object or array form.
std::optional<std::string> choice_path(const nlohmann::ordered_json& saved) {
    // Both {"path": "a.txt"} and ["a.txt"] give "a.txt". A missing path gives an empty string and
    // one that is not a string gives none; saved_log_choice treats the two alike. The contains
    // check must come first, because [] on a const object requires the key to exist.
    const nlohmann::ordered_json* path = nullptr;
    if (saved.is_object() && saved.contains("path")) path = &saved["path"];
    if (saved.is_array() && !saved.empty()) path = &saved[0];
    if (!path) return std::string();
    if (!path->is_string()) return std::nullopt;
    return path->get<std::string>();
}

// One table serves reading and writing, so the key names of both directions cannot drift apart.
constexpr auto map_link_fields =
    json_fields<MapLink>("MapLink", json_required("id", &MapLink::id), json_required("name", &MapLink::name),
                         json_required("title", &MapLink::title));

}  // namespace

Status decode_json(const nlohmann::ordered_json& json, MapLink& out) {
    return read_json_fields(json, out, map_link_fields);
}

void to_json(nlohmann::ordered_json& json, const MapLink& link_value) {
    json = write_json_fields(link_value, map_link_fields);
}

void to_json(nlohmann::ordered_json& json, const LogInfo& info) {
    json = nlohmann::ordered_json::object();
    json["path"] = info.path ? nlohmann::ordered_json(*info.path) : nlohmann::ordered_json(nullptr);
    json["source"] = info.source;
    json["found"] = info.found;
    json["map"] = info.map ? nlohmann::ordered_json(*info.map) : nlohmann::ordered_json(nullptr);
}

void link_map(std::optional<MapLink> map) {
    {
        // The lock ends with this block, before the event is sent: std::mutex is not recursive, so
        // a call to linked_map from within the sending would otherwise block itself.
        const std::lock_guard lock(link_mutex);
        link = map;
    }
    nlohmann::ordered_json payload;
    payload["map"] = map ? nlohmann::ordered_json(*map) : nlohmann::ordered_json(nullptr);
    emit_event(gamelog_window_label, "gamelog:map", payload.dump());
}

std::optional<MapLink> linked_map() {
    const std::lock_guard lock(link_mutex);
    return link;
}

// Works on a copy of the link, and looks the map up unlocked because no WorkLock is at hand here.
Result<MapContext> linked_map_context() {
    const auto map = linked_map();
    if (!map) return fail_msg("Open the map in the main window first.");
    return find_map_unlocked(map->id);
}

// An unreadable file, broken JSON and a blank path all come out as no choice, never as an error.
// The path is returned untrimmed; log_info trims it.
std::optional<std::string> saved_log_choice(const fs::path& data_dir) {
    const auto text = read_text(data_dir / utf8_path(kChoiceFile));
    if (!text) return std::nullopt;
    const auto saved = parse_json_strict(*text);
    if (!saved) return std::nullopt;
    auto path = choice_path(*saved);
    if (!path || trim_white_space(*path).empty()) return std::nullopt;
    return path;
}

// The path is stored as given, even when blank. A blank one therefore undoes an earlier choice,
// since saved_log_choice then answers none and log_info turns to the profile folder.
Status save_log_choice(const fs::path& data_dir, std::string_view path) {
    const FileOps& ops = file_ops();
    if (std::error_code ec = ops.create_directories(data_dir)) return fail_msg(ec.message());
    nlohmann::ordered_json saved;
    saved["path"] = std::string(path);
    const fs::path file = data_dir / utf8_path(kChoiceFile);
    if (std::error_code ec = ops.write_file(file, saved.dump(2))) return fail(io_error(file, ec));
    return {};
}

LogInfo log_info() {
    LogInfo info;
    info.map = linked_map();
    const auto data = app_data_dir();
    const auto chosen = data ? saved_log_choice(*data) : std::nullopt;
    // A stored choice wins even when its file does not exist: found is then false, and the
    // profile's log is not tried instead.
    if (chosen) {
        info.path = std::string(trim_white_space(*chosen));
        info.source = "configured";
    } else if (data) {
        // The trimmed text is copied within the same expression, so nothing here depends on how
        // long the loaded settings live.
        const std::string profile(trim_white_space(load_settings(*data).profile_dir));
        if (!profile.empty()) {
            info.path = utf8_lossy(path_utf8(utf8_path(profile) / "log.txt"));
            info.source = "profile";
        }
    }
    info.found = info.path && is_existing_file(utf8_path(*info.path));
    return info;
}

void to_json(nlohmann::ordered_json& json, const LogWindow& shown) {
    json = nlohmann::ordered_json::object();
    json["window"] = shown.window;
}

void set_window_opener(WindowOpener opener) {
    const std::lock_guard lock(opener_mutex);
    window_opener = std::move(opener);
}

}  // namespace vrn

namespace vrn::commands {

namespace {

// Without a window of its own the page shows the log in a tab of its browser, which works as well.
LogWindow game_log_open(const std::optional<MapLink>& map) {
    // The map is linked before the window opens, so a page that asks for its info at once already
    // gets the new map.
    link_map(map);
    WindowOpener opener;
    {
        // The opener is copied under the lock and called outside it, so a slow opener does not
        // hold up set_window_opener.
        const std::lock_guard lock(opener_mutex);
        opener = window_opener;
    }
    // An unset opener gives false; calling an empty std::function would throw.
    return {opener && opener(gamelog_window_label)};
}

// Called without a map, this clears the link and the window receives {"map":null}.
Status game_log_link(const std::optional<MapLink>& map) {
    link_map(map);
    return {};
}

LogInfo game_log_info() { return log_info(); }

Result<LogInfo> game_log_set_file(const std::string& path) {
    const auto data = app_data_dir();
    if (!data) return std::unexpected(data.error());
    if (Status saved = save_log_choice(*data, path); !saved) return std::unexpected(saved.error());
    return log_info();
}

Status game_log_reveal() {
    const LogInfo info = log_info();
    if (!info.path) return fail_msg("Set the profile folder in Settings first.");
    const fs::path path = utf8_path(*info.path);
    std::error_code ec;
    // An existing file is selected in its folder. For a missing one the folder is opened if it
    // exists; a bare name such as "log.txt" has no parent and ends in the message.
    if (info.found)
        ec = platform::select_path(path);
    else if (path.has_parent_path() && fs::is_directory(path.parent_path(), ec))
        ec = platform::open_path(path.parent_path());
    else
        return fail_msg(fmt::format("{} does not exist.", *info.path));
    if (ec) return fail_msg(ec.message());
    return {};
}

LogRead game_log_read() { return read_game_log(); }

// clear_game_log is bound directly, under the command name "game_log_clear".
constexpr CommandRow gamelog_rows[] = {
    command<&game_log_open>("game_log_open", {"map?"}, Lock::None),
    command<&game_log_link>("game_log_link", {"map?"}, Lock::None),
    command<&game_log_info>("game_log_info", {}, Lock::None),
    command<&game_log_set_file>("game_log_set_file", {"path"}, Lock::None),
    command<&game_log_reveal>("game_log_reveal", {}, Lock::None),
    command<&game_log_read>("game_log_read", {}, Lock::None),
    command<&clear_game_log>("game_log_clear", {}, Lock::None),
};

}  // namespace

std::span<const CommandRow> gamelog_commands() { return gamelog_rows; }

}  // namespace vrn::commands
