#pragma once
// Tiny maps for tests: a tree of files written below a folder in one call.
//
//   TempDir dir;
//   write_tree(dir.path(), {{"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", "<map/>"}});

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/system/tempdir.hpp"

namespace vrn::test {

using TreeFile = std::pair<std::string_view, std::string_view>;  // relative path, bytes

// Writes every file below `dir`, creating parent folders; existing files are replaced.
void write_tree(const std::filesystem::path& dir, const std::vector<TreeFile>& files);

// A mod laid out like a real map, for benchmarks: modDesc.xml -> maps/map.xml -> maps/map.i3d
// and config XML -> many placeables (xml, i3d, i3d.shapes, textures named as .png but stored as
// .dds, scripts), density maps, translations, and some files named by nothing.
// Writes about `approx_files` files (at least ~120) and returns the descriptor's text.
std::string write_large_mod(const std::filesystem::path& dir, std::size_t approx_files);

}  // namespace vrn::test
