#pragma once
// The game-log window's side of the shell: the map it is linked to (the one the main window
// shows), which log file it follows ("gamelog.json" in the data folder, else "log.txt" in the
// game's profile folder), and the reading and live following of that file.
//
// The window counts as open while its page holds an event stream, so the watcher ends by itself
// once the window is gone.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

inline constexpr std::string_view gamelog_window_label = "gamelog";

struct MapLink {
    std::string id;
    std::string name;  // the map's mod name, as the game's log names its files
    std::string title;
    bool operator==(const MapLink&) const = default;
};
Status decode_json(const nlohmann::ordered_json& json, MapLink& out);
void to_json(nlohmann::ordered_json& json, const MapLink& link);

struct LogInfo {
    std::optional<std::string> path;
    std::string source = "none";  // "configured", "profile" or "none"
    bool found = false;
    std::optional<MapLink> map;
};
void to_json(nlohmann::ordered_json& json, const LogInfo& info);

// Replaces the linked map and tells the game-log window.
void link_map(std::optional<MapLink> map);
std::optional<MapLink> linked_map();
// The linked map's context, for the fixes made from the game log.
Result<MapContext> linked_map_context();

// The chosen log file of "gamelog.json"; none when the file gives no usable choice.
std::optional<std::string> saved_log_choice(const std::filesystem::path& data_dir);
Status save_log_choice(const std::filesystem::path& data_dir, std::string_view path);
// Which file the window follows.
LogInfo log_info();

// ---- reading and following ----

struct LogText {
    std::string text;
    std::uint64_t consumed = 0;  // bytes covered; a character cut at the end is left for later
};
// The file from the byte offset on; empty when it cannot be read.
LogText read_log_from(const std::filesystem::path& path, std::uint64_t offset);

// Follows the file: what it gains goes to the window as "gamelog:append", all of it as
// "gamelog:reset" when it became shorter.
void start_log_watcher(const std::filesystem::path& path, std::uint64_t offset);
void stop_log_watcher();
// How often the watcher looks (a second; tests look more often).
void set_log_watch_interval(std::chrono::milliseconds interval);

struct LogRead {
    LogInfo info;
    std::string content;
};
void to_json(nlohmann::ordered_json& json, const LogRead& read);
// The whole file, and a fresh watcher from its end.
LogRead read_game_log();
Status clear_game_log();

// Where "Game log…" showed the log: in the program's own window, or (without one) nowhere yet, so
// the page opens the log's page in a tab of its browser.
struct LogWindow {
    bool window = false;
};
void to_json(nlohmann::ordered_json& json, const LogWindow& shown);

// Opens the window of that label, or brings it forward; set by the program when it has windows.
using WindowOpener = std::function<bool(std::string_view label)>;
void set_window_opener(WindowOpener opener);

}  // namespace vrn

namespace vrn::commands {

std::span<const CommandRow> gamelog_commands();

}  // namespace vrn::commands
