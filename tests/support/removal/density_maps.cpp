/*
 * Lays out a map folder around a given i3d body and produces the layer and list texts for heaps on
 * the ground. A test passes a body to the constructor, then writes the density maps it needs
 * through `dir`.
 */
#include "support/removal/density_maps.hpp"

#include <fmt/format.h>

namespace vrn::test {

DensityMapFolder::DensityMapFolder(std::string_view i3d_body, std::string_view map_xml) {
    dir.write("modDesc.xml", "<modDesc><maps><map id=\"Map\" configFilename=\"maps/map.xml\"/></maps></modDesc>");
    dir.write("maps/map.xml", map_xml);
    dir.write("maps/map.i3d", fmt::format("<?xml version=\"1.0\"?>\n<i3D name=\"map\">\n{}\n</i3D>\n", i3d_body));
    // The locations are filled in by hand, so they must follow the three paths written above.
    files.mod_dir = dir.path();
    files.map_xml = dir / "maps/map.xml";
    files.map_i3d = dir / "maps/map.i3d";
    files.map_xml_inside = true;
    files.map_i3d_inside = true;
}

std::string heap_layer_i3d_body(int type_bits, int height_bits) {
    // Type channels come first and height channels follow: 6 and 5 bits give 11 channels with
    // heightFirstChannel 6.
    return fmt::format(
        "<Files><File fileId=\"7\" filename=\"data/heights.png\"/></Files>\n"
        "<Scene><TerrainTransformGroup><Layers>\n"
        "<DetailLayer name=\"terrainDetailHeight\" densityMapId=\"7\" numDensityMapChannels=\"{}\" "
        "heightFirstChannel=\"{}\" heightNumChannels=\"{}\"/>\n"
        "</Layers></TerrainTransformGroup></Scene>",
        type_bits + height_bits, type_bits, height_bits);
}

// Order and duplicates are kept as given.
std::string height_type_list(const std::vector<std::string>& names) {
    std::string list = "<map>\n<densityMapHeightTypes>\n";
    for (const std::string& name : names)
        list += fmt::format("    <densityMapHeightType fillTypeName=\"{}\"/>\n", name);
    return list + "</densityMapHeightTypes>\n</map>\n";
}

}  // namespace vrn::test
