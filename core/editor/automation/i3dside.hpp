#pragma once
// The files around an i3d scene that GIANTS Editor touches when it saves the scene: the files
// named after it (its shapes file above all), and the other scenes of its folder that read its
// shapes file instead of their own. Both scans only read, and never fail: whatever cannot be
// listed, opened or read is left out.

#include <filesystem>
#include <string>
#include <vector>

namespace vrn {

// The files of the scene's folder whose names, lower-cased, begin with the scene's file name
// lower-cased and a dot (map.i3d.shapes, MAP.I3D.BAK, ...), as full paths in listing order.
// Folders are not included, nor the scene itself.
std::vector<std::filesystem::path> i3d_sibling_files(const std::filesystem::path& i3d);

// The other i3d files of the scene's folder ("." when it has none) whose head names the scene's
// shapes file in its externalShapesFile attribute, in listing order. Empty for a path without a
// file name.
std::vector<std::filesystem::path> i3ds_sharing_shapes(const std::filesystem::path& i3d);

// Whether the file's head (the text before "<Scene") names `shapes_name` as its
// externalShapesFile: backslashes read as "/", leading "./" dropped, ASCII case ignored. The
// file is read in 1 MiB blocks only as far as needed.
bool reads_shapes_file(const std::filesystem::path& scene, const std::string& shapes_name);

}  // namespace vrn
