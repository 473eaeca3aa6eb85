#pragma once
// While a command works on one map, the messages it gives name the map's files as the map does
// ("maps/map.i3d"), not by the machine's folders: the user knows the map, not where the program
// keeps a zip's working copy. The command's caller opens the scope; looking the map up names its
// root. Without an open scope, or outside the root, paths are shown whole.

#include <filesystem>
#include <optional>
#include <string>

namespace vrn {

class MapNamingScope {
public:
    MapNamingScope();
    ~MapNamingScope();
    MapNamingScope(const MapNamingScope&) = delete;
    MapNamingScope& operator=(const MapNamingScope&) = delete;

private:
    bool outermost_;
};

// Names the files below `root` relative to it for the rest of the open scope on this thread.
void name_map_files_from(const std::filesystem::path& root);

// The path relative to the named root ('/' between its parts, as a map writes its paths); none
// outside it or without one.
std::optional<std::string> map_relative_name(const std::filesystem::path& path);

}  // namespace vrn
