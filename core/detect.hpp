#pragma once
// Detection of the game, the profile folder, the mods folders, GIANTS Editor and the TestRunner.
// Detection only reads; a place that cannot be read yields nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"

namespace vrn {

// Candidates found on this machine, most likely first, without repeats.
struct DetectedPaths {
    std::vector<std::string> game_dirs;
    std::vector<std::string> profile_dirs;
    std::vector<std::string> mods_dirs;
    std::vector<std::string> editor_exes;  // at most one: the newest GIANTS Editor
    std::vector<std::string> testrunner_exes;

    bool operator==(const DetectedPaths&) const = default;
};

// Looks up an environment variable; none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Everything detection learns from the operating system rather than from files, so that it can
// run against a folder tree with made-up surroundings. Empty members contribute nothing.
struct DetectInputs {
    EnvLookup env;  // USERPROFILE, OneDrive, LOCALAPPDATA; an empty value counts as unset
    std::vector<platform::UninstallEntry> uninstall_entries;  // the three uninstall keys, in order
    std::vector<std::filesystem::path> drive_roots;           // existing roots, C:\ to Z:\ ...
    std::optional<std::filesystem::path> program_files_x86;   // "C:\Program Files (x86)"
    std::optional<std::filesystem::path> program_files;       // "C:\Program Files"
    std::optional<std::filesystem::path> home;                // for Steam's folders on Linux
    std::optional<std::filesystem::path> exe_path;            // the running program
    std::optional<std::filesystem::path> current_dir;
};

// The inputs of this machine, read now.
DetectInputs system_detect_inputs();

DetectedPaths detect_installs();
DetectedPaths detect_installs(const DetectInputs& inputs);

// A game install holds a "data" folder and one of "FarmingSimulator2025.exe", "x64" or "dataS.gar".
bool is_game_dir(const std::filesystem::path& folder);

// The existing mods folders of a profile: the active override of its "gameSettings.xml", then
// its "mods" folder.
std::vector<std::filesystem::path> profile_mods_dirs(const std::filesystem::path& profile);

// Install locations of the uninstall entries whose display name contains `name` (full Unicode
// lower-casing on both sides), in entry order, trimmed and unquoted. Repeats are kept.
std::vector<std::filesystem::path> uninstall_locations(std::string_view name,
                                                       const std::vector<platform::UninstallEntry>& entries);

// Appends the path's text without trailing separators unless it is empty or the list already
// holds it ignoring ASCII letter case.
void add_unique_path(std::vector<std::string>& list, const std::filesystem::path& path);

// A path from UTF-8 text, on every host.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace vrn
