#pragma once
// A small map folder for the map-model tests: modDesc.xml, maps/map.xml and maps/map.i3d with
// a foliage multi-layer, a terrain and a few File entries. Callers replace single files.

#include <filesystem>
#include <string>
#include <string_view>

namespace vrn {
struct MapFiles;
}

namespace vrn::test {

// The i3d of the fixture: File ids 1, 5 and 12, a terrain, a "fields" group with two fields and
// a FoliageMultiLayer densityMapId="5" (5 type + 5 state channels) with the types wheat and
// barley (a commented-out copy of the layer stands before the live one).
std::string model_i3d(std::string_view eol = "\n");
std::string model_map_xml();

// Writes modDesc.xml, maps/map.xml, maps/map.i3d and the foliage definitions below `dir`.
void write_model_map(const std::filesystem::path& dir);

// MapFiles of a map written by write_model_map (located without a game folder).
MapFiles model_map_files(const std::filesystem::path& dir);

}  // namespace vrn::test
