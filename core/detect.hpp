#pragma once
// Detection of the game, the profile folder, the mods folders, GIANTS Editor and the TestRunner.
// Detection only reads; a place that cannot be read yields nothing.

#include <filesystem>
#include <string>
#include <vector>

namespace vrn {

// Candidates found on this machine, most likely first, without repeats.
struct DetectedPaths {
    std::vector<std::string> game_dirs;
    std::vector<std::string> profile_dirs;
    std::vector<std::string> mods_dirs;
    std::vector<std::string> editor_exes;  // at most one: the newest GIANTS Editor
    std::vector<std::string> testrunner_exes;
};

DetectedPaths detect_installs();

// A game install holds a "data" folder and one of "FarmingSimulator2025.exe", "x64" or "dataS.gar".
bool is_game_dir(const std::filesystem::path& folder);

}  // namespace vrn
