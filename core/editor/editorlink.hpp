#pragma once
// The link between this program and a hidden GIANTS Editor: the editor's own settings folder, the
// user script installed there for the length of a run, and the small link files through which the
// script reports what the editor did and through which the editor is asked to close.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/store/detectinputs.hpp"

namespace vrn {

// The link files inside one folder (the data folder's "editor" folder during a run).
struct EditorMarkers {
    std::filesystem::path job;         // "1" while a run is in progress (written by this program)
    std::filesystem::path opened;      // the scene the editor loaded (written by the script)
    std::filesystem::path saved;       // the scene the editor saved, or empty (written by the script)
    std::filesystem::path close;       // "1" asks the editor to close (written by this program)
    std::filesystem::path closing;     // "1" right before the script ends the editor
    std::filesystem::path editor_xml;  // the prepared copy of the editor's configuration file
};

inline constexpr std::string_view editor_script_file_name = "zzVrnMapManagerCacheRefresh.lua";
// The name the script had in earlier versions; removed whenever the script is installed.
inline constexpr std::string_view former_editor_script_file_name = "zzOxdMapManagerCacheRefresh.lua";
inline constexpr std::string_view editor_settings_not_found_text =
    "GIANTS Editor's settings folder was not found. Start GIANTS Editor once by hand, close it, and try again.";

// Whether the path is a folder (links followed) whose name begins with "GIANTS Editor", exact case.
bool is_editor_settings_folder(const std::filesystem::path& path);

// The editor's own settings folder inside LOCALAPPDATA: the one whose version digits equal the
// executable's version, or the newest when the version is unknown.
Result<std::filesystem::path> editor_settings_folder(const std::filesystem::path& exe);
Result<std::filesystem::path> editor_settings_folder(const std::filesystem::path& exe, const EnvLookup& env);

EditorMarkers editor_marker_paths(const std::filesystem::path& folder);

// The path as a double-quoted Lua string with "/" separators and its double quotes escaped.
std::string lua_path_literal(const std::filesystem::path& path);

// The full text of the user script that reports to the given link files.
std::string editor_script_text(const EditorMarkers& markers);

}  // namespace vrn
