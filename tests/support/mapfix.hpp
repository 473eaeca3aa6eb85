#pragma once
// Tiny maps for tests: a tree of files written below a folder in one call.
//
//   TempDir dir;
//   write_tree(dir.path(), {{"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", "<map/>"}});

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "support/tempdir.hpp"

namespace vrn::test {

using TreeFile = std::pair<std::string_view, std::string_view>;  // relative path, bytes

// Writes every file below `dir`, creating parent folders; existing files are replaced.
void write_tree(const std::filesystem::path& dir, const std::vector<TreeFile>& files);

}  // namespace vrn::test
