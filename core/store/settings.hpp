#pragma once
// The user's settings, the settings file "settings.json" in the data folder, and the checks whose
// problems the Settings page shows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

struct DetectedPaths;  // core/detect.hpp

inline constexpr std::string_view settings_file_name = "settings.json";

// What the user is told where GIANTS Editor or the TestRunner, Windows programs, cannot run on
// this host for want of Wine: by the settings' check and when a run is asked for.
inline constexpr std::string_view editor_needs_wine_text =
    "GIANTS Editor is a Windows program: install Wine to run it here.";
inline constexpr std::string_view testrunner_needs_wine_text =
    "The GIANTS TestRunner is a Windows program: install Wine to run it here.";

// Field order is the order of the keys in the file and in every command result. Paths are kept as
// the user gave them; readers trim them where they use them.
struct Settings {
    std::string game_dir;
    std::string profile_dir;
    std::vector<std::string> mods_dirs;
    std::string editor_exe;
    std::string testrunner_exe;
    bool refresh_cache = false;
    std::uint64_t editor_timeout_secs = 600;
    bool update_check = true;
    // Until the user has saved once, empty paths are filled from detection on every read.
    bool confirmed = false;

    bool operator==(const Settings&) const = default;
};

// One problem of a settings record: the field concerned (one of the five path keys) and the
// message shown under it.
struct SettingsProblem {
    std::string field;
    std::string message;

    bool operator==(const SettingsProblem&) const = default;
};

// Reads the file's bytes strictly: an object with the nine keys in any order (unknown keys
// skipped, missing ones defaulted) or an array of up to nine values in field order. Refuses a
// repeated key, a value of the wrong type (null included), a timeout that is not a whole number
// from 0 up, text after the value, bytes that are not UTF-8 and a byte-order mark.
Result<Settings> parse_settings(std::string_view bytes);

// The file's text: pretty JSON, two-space indent, keys in field order, no final line break.
Result<std::string> settings_file_text(const Settings& settings);

// Fills the empty fields (no characters at all; blanks count as set) from detected candidates:
// each path from the first candidate, the mods folders from the whole list when the list is empty.
void fill_from_detection(Settings& settings, const DetectedPaths& detected);

using DetectFn = std::function<DetectedPaths()>;

// The stored settings; a missing, unreadable or invalid file gives the defaults, silently. While
// not confirmed, the empty fields are filled from detection (not written back). Never fails,
// never writes. `detect` runs only when the record is unconfirmed.
Settings load_settings(const std::filesystem::path& data_dir);
Settings load_settings(const std::filesystem::path& data_dir, const DetectFn& detect);

// Creates the data folder when missing and replaces the settings file in one atomic write.
Status save_settings(const Settings& settings, const std::filesystem::path& data_dir);

// Problems of the paths, in field order; reads the file system (following links), changes
// nothing. Empty paths are no problem.
std::vector<SettingsProblem> check_settings(const Settings& settings);

}  // namespace vrn
