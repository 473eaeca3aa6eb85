#pragma once
// The game-side context of one map that reference resolution reads.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vrn {

struct GameEnv {
    // Mods folders of the settings that exist as folders.
    std::vector<std::filesystem::path> mods_dirs;
    // File name of the map's zip or folder without its extension; "$moddir$" names it.
    std::string mod_name;
    // The game folder ("$data/" resolves below its "data"); absent when not set.
    std::optional<std::filesystem::path> game_dir;
};

}  // namespace vrn
