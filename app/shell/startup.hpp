#pragma once
// Start-up: moving the data folder of earlier versions, and the shell's fixed configuration.

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/window.hpp"

namespace vrn {

// Fixed at build time.
inline constexpr std::string_view product_name = "VRN Map Manager";
inline constexpr std::string_view app_version = "0.4.5";
inline constexpr std::string_view app_description = "Manage FS25 map density maps, foliage layers and files";

// A window of the program: the page it shows and how it opens.
struct WindowConfig {
    std::string_view page;
    WindowSpec window;
};

inline constexpr WindowConfig main_window{"index.html", {"main", "Harrowmark - VRN Map Manager", 1180, 800, 860, 560}};
inline constexpr WindowConfig gamelog_window{"gamelog.html",
                                             {"gamelog", "Game log - VRN Map Manager", 1100, 760, 640, 400}};

// The pages' content-security policy; the shell's own origin is added after it. Pictures the
// program answers as bytes are shown through the page's own blob: URLs.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self' ipc:";

// Moves the data folder of the former identifier into the current one when the current one is
// not in use yet. Never fails outwardly: whatever cannot be moved stays where it is.
void migrate_legacy_data_folder();
// Same inside a given local application-data folder, with both identifiers given.
void migrate_data_folder(const std::filesystem::path& local_dir, std::string_view former_id,
                         std::string_view current_id);

// Whether the data folder holds something of a user: an in-use marker, or a "library.json" that
// lists a map or a watched folder.
bool data_folder_in_use(const std::filesystem::path& dir);

// Removes the temporary zips that commits killed part way left in the data folder's work folder
// and beside the library's zipped maps. Returns what was removed.
std::vector<std::filesystem::path> remove_leftover_temporary_zips(const std::filesystem::path& data_dir);

// Removes the temporary files of whole-file writes that a killed program left in the data folder
// itself (beside library.json and settings.json), beside the working copies' stamps in the work
// folder and among each map's saved job logs. Returns what was removed.
std::vector<std::filesystem::path> remove_leftover_write_temps(const std::filesystem::path& data_dir);

// Takes into the library the descriptors that changed since their entries were read: a change
// killed before its library refresh would otherwise leave the old title and author for good.
// Saves the library only when an entry was read again.
void refresh_changed_library_entries(const std::filesystem::path& data_dir);

// The set-up step once the shell exists: clears leftovers of an earlier run (temporary zips, the
// folders of pack saves that were cut off, and the update's installer once its version runs), brings library entries up to date with changed
// descriptors, then starts the background services.
void setup_app();

}  // namespace vrn
