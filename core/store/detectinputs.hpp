#pragma once
// What detection learns from the operating system rather than from files, so that the game and
// editor searches can run against a folder tree with made-up surroundings.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"

namespace vrn {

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

// The variable's value through `in.env`; none when it is unset or empty.
std::optional<std::string> env_value(const DetectInputs& in, std::string_view name);

// The inputs of this machine, read now.
DetectInputs system_detect_inputs();

// Install locations of the uninstall entries whose display name contains `name` (full Unicode
// lower-casing on both sides), in entry order, trimmed and unquoted. Repeats are kept.
std::vector<std::filesystem::path> uninstall_locations(std::string_view name,
                                                       const std::vector<platform::UninstallEntry>& entries);

// A path from UTF-8 text, on every host.
std::filesystem::path path_from_utf8(std::string_view text);

// Appends the path's text without trailing separators unless it is empty or the list already
// holds it ignoring ASCII letter case.
void add_unique_path(std::vector<std::string>& list, const std::filesystem::path& path);

}  // namespace vrn
