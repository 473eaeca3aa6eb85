#pragma once
// What the map file audit asks outside the walk itself: whether a file of the game's data folder
// is there, the files of another installed mod, the references a map file holds, and the hint
// that tells why an unreached file may still be needed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/checks/casepaths.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refscan.hpp"

namespace vrn {

// Whether the file a "$data/" reference names (the text after the prefix, '/' separators) is
// under the game's data folder, letter case ignored and alternative extensions accepted: true or
// false, or none when it cannot be told (the data folder has no folder of the path's first part,
// which is packed game data, or the path climbs out of the data folder).
std::optional<bool> game_data_file_exists(const std::filesystem::path& game_dir, std::string_view path);
// The same through a resolver whose base is the data folder, kept for a whole run.
std::optional<bool> game_data_file_exists(CaseResolver& data_folder, std::string_view path);

// Lower-cased '/'-separated paths of one mod's files.
using ModFileSet = std::unordered_set<std::string>;

// The other mods of the mods folders, each looked up and listed once.
class InstalledMods {
public:
    explicit InstalledMods(std::vector<std::filesystem::path> mods_dirs) : mods_dirs_(std::move(mods_dirs)) {}

    // The files of the mod of that name (letter case ignored) in the first mods folder that holds
    // it as a folder with a modDesc.xml or as a zip; none when no folder holds it or its zip
    // cannot be read.
    const std::optional<ModFileSet>& installed_mod_files(std::string_view mod_name);

private:
    std::vector<std::filesystem::path> mods_dirs_;
    std::unordered_map<std::string, std::optional<ModFileSet>> by_key_;
};

// The reference candidates of one listed file and whether it is a script.
struct FileReferences {
    std::vector<RefCandidate> candidates;
    bool is_script = false;
};

// For an xml, i3d or lua file (extension in any letter case) that can be read; none otherwise.
std::optional<FileReferences> references_of_file(const FileIndex& index, const std::filesystem::path& map_dir,
                                                 std::size_t position);

// A script file's text, lower-cased, which unreached files are looked for by name.
struct ScriptText {
    std::string path;
    std::string lower_text;
};

// Why an unreached file may still be needed: its name (or an alternative) in a script, the note
// of the walk over unreached files, or a terrain data layer's name; none otherwise.
std::optional<std::string> unused_file_hint(std::string_view path, std::span<const ScriptText> scripts,
                                            const std::optional<std::string>& note);

}  // namespace vrn
