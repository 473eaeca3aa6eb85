/*
 * Generates foliage layers for a map i3d and the definition files they refer to. The two sides
 * meet only through the path in FoliageTypeSpec::xml: the body names it, and the test must write
 * the definition there, below the i3d's folder. Optional arguments leave out whole elements or
 * attributes, for tests of incomplete definitions.
 */
#include "support/removal/crop_layers.hpp"

#include <fmt/format.h>

namespace vrn::test {

std::string foliage_i3d_body(const std::vector<FoliageLayerSpec>& layers) {
    std::string files = "<Files>\n";
    std::string scene = "<Scene><TerrainTransformGroup name=\"terrain\"><Layers>\n";
    int file_id = 100;
    int density_id = 1;
    for (const FoliageLayerSpec& layer : layers) {
        // Density maps count from 1 and definitions from 100, so the ids stay apart for up to 99
        // layers. Two layers with one definition each get density1.png as 1, density2.png as 2,
        // and definitions 100 and 101.
        const int map_id = density_id++;
        files += fmt::format("  <File fileId=\"{}\" filename=\"data/density{}.png\"/>\n", map_id, map_id);
        // Ten channels follow the type bits: 5 type bits give numChannels 15, and 0 gives 10.
        scene +=
            fmt::format("  <FoliageMultiLayer densityMapId=\"{}\" numChannels=\"{}\" numTypeIndexChannels=\"{}\">\n",
                        map_id, layer.type_bits + 10, layer.type_bits);
        for (const FoliageTypeSpec& type : layer.types) {
            if (type.xml.empty()) {
                scene += fmt::format("    <FoliageType name=\"{}\"/>\n", type.name);
                continue;
            }
            // A definition used by two types gets two File entries with different ids.
            const int id = file_id++;
            files += fmt::format("  <File fileId=\"{}\" filename=\"{}\"/>\n", id, type.xml);
            scene += fmt::format("    <FoliageType name=\"{}\" foliageXmlId=\"{}\"/>\n", type.name, id);
        }
        scene += "  </FoliageMultiLayer>\n";
    }
    return files + "</Files>\n" + scene + "</Layers></TerrainTransformGroup></Scene>";
}

namespace {

std::string layers_part(std::optional<int> state_channels) {
    if (!state_channels) return {};
    return fmt::format("<foliageLayers><foliageLayer numDensityMapChannels=\"{}\"/></foliageLayers>", *state_channels);
}

}  // namespace

std::string fruit_foliage_xml(std::optional<std::string_view> fruit_name, std::optional<int> state_channels,
                              std::string_view fruit_children, std::string_view extra) {
    // An empty name still writes name="", which differs from having no attribute.
    const std::string name = fruit_name ? fmt::format(" name=\"{}\"", *fruit_name) : std::string();
    return fmt::format("<?xml version=\"1.0\"?>\n<foliageType>{}<fruitType{}>{}</fruitType>{}</foliageType>\n",
                       layers_part(state_channels), name, fruit_children, extra);
}

std::string plain_foliage_xml(std::optional<int> state_channels) {
    return fmt::format("<?xml version=\"1.0\"?>\n<foliageType>{}</foliageType>\n", layers_part(state_channels));
}

}  // namespace vrn::test
