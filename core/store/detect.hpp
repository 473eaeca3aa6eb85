#pragma once
// Detection of the game, the profile folder, the mods folders, GIANTS Editor and the TestRunner.
// Detection only reads; a place that cannot be read yields nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/detectinputs.hpp"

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

DetectedPaths detect_installs();
DetectedPaths detect_installs(const DetectInputs& inputs);

// A game install holds a "data" folder and one of "FarmingSimulator2025.exe", "x64" or "dataS.gar".
bool is_game_dir(const std::filesystem::path& folder);

// The existing mods folders of a profile: the active override of its "gameSettings.xml", then
// its "mods" folder.
std::vector<std::filesystem::path> profile_mods_dirs(const std::filesystem::path& profile);

}  // namespace vrn
