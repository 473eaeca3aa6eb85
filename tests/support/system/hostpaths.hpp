#pragma once
// Paths as the host writes them, and folders the system itself names, for tests whose
// expectations differ where Windows writes its paths otherwise.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vrn::test {

// Windows' known folder for local application data, which no environment variable moves; none on
// Linux, where the XDG variables and HOME stand in for it.
std::optional<std::filesystem::path> known_local_data_folder();

// A path as the program shows one outside the map folder, or a map reference naming it: its text
// with every '\' turned into '/' (Windows' own separators included).
std::string slashed(const std::filesystem::path& path);
// A text naming paths, such as an error's, with every '\' turned into '/': for texts whose paths
// join a folder and a map's '/'-separated name, whose separators differ on Windows only.
std::string slashed_text(std::string text);
// The text of a file the program found in a folder, or placed there: the folder and the name joined
// by the host's separator ('\' on Windows), the name's own separators kept.
std::string host_joined(const std::filesystem::path& folder, std::string_view name);

}  // namespace vrn::test
