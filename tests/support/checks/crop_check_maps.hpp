#pragma once
// Maps for the map check's crop, foliage-name and translation steps: crop files, a fruit types
// list, a map i3d with foliage layers made from foliage XML files, and a fake game folder with
// its fill type list.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/mapfiles.hpp"

namespace vrn::test {

// A crop file: <foliageType><fruitType name="{name}"/></foliageType>.
std::string named_crop_xml(std::string_view name);

// A fruit types list (root <map>) with one <fruitType filename=.../> for each name as written.
std::string fruit_types_xml(const std::vector<std::string>& filenames);

// One FoliageType of the map i3d; `xml` is its File entry's filename, relative to the i3d's folder
// (none: the layer has no foliageXmlId).
struct FoliageLayerFix {
    std::string name;
    std::optional<std::string> xml;
};

// A map i3d holding the layers in a FoliageMultiLayer.
std::string foliage_i3d(const std::vector<FoliageLayerFix>& layers);

struct CropMapFix {
    std::string map_body;  // children of map.xml's <map>
    std::string i3d = foliage_i3d({});
    std::vector<std::pair<std::string, std::string>> files;  // further files: path below the map, text
};

// Writes "maps/map.xml", "maps/map.i3d" and the further files below `dir`.
MapFiles write_crop_map(const std::filesystem::path& dir, const CropMapFix& map);

// A game folder whose "data/maps/maps_fillTypes.xml" lists the names.
std::filesystem::path write_fake_game(const std::filesystem::path& dir, const std::vector<std::string>& fill_types);

}  // namespace vrn::test
