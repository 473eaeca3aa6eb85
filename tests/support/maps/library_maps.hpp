#pragma once
// Tiny maps for the map library's tests: descriptors, zipped maps and map folders.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/mapentry.hpp"

namespace vrn::test {

// A mod descriptor with one map entry (id `map_id`, configFilename "maps/map.xml") titled
// `title`, author "Tester" and version "1.0.0.0".
std::string lib_moddesc(std::string_view title, std::string_view map_id = "MapUS");

// A zipped map: the descriptor at the top level under `moddesc_name`, maps/map.xml and
// maps/map.i3d. Parent folders are created.
void make_lib_zip(const std::filesystem::path& zip, std::string_view title,
                  std::string_view moddesc_name = "modDesc.xml");

// A map folder with the same files as make_lib_zip.
void make_lib_folder(const std::filesystem::path& dir, std::string_view title,
                     std::string_view moddesc_name = "modDesc.xml");

// The library entry of a map at `path` ("zip" or "folder").
MapEntry lib_entry(std::string id, const std::filesystem::path& path, std::string kind, std::string title = "Test Map");

// Saves a library of just these maps in the data folder.
bool save_lib_maps(const std::filesystem::path& data_dir, std::vector<MapEntry> maps);

}  // namespace vrn::test
