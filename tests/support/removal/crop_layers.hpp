#pragma once
// Foliage layers and foliage definitions for the crop tests: the body of a map i3d with its
// FoliageMultiLayers, and definition files with or without a fruit type.
//
//   parts.i3d_body = foliage_i3d_body({{5, {{"corn", "foliage/corn/corn.xml"}}}});
//   parts.files.push_back({"maps/foliage/corn/corn.xml", fruit_foliage_xml("CORN", 10)});

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrn::test {

struct FoliageTypeSpec {
    std::string name;
    std::string xml;  // the definition reference; empty: the type names no file
};

struct FoliageLayerSpec {
    int type_bits = 5;  // numTypeIndexChannels; 0 leaves the layer without a type-index channel
    std::vector<FoliageTypeSpec> types;
};

// <Files> with one entry per definition reference, then the layers in a <Scene>.
std::string foliage_i3d_body(const std::vector<FoliageLayerSpec>& layers);

// A definition whose fruitType has the name attribute (none: no name attribute) and the given
// children, with a foliage layer of `state_channels` density map channels (none: no layer), and
// further elements after the fruit type.
std::string fruit_foliage_xml(std::optional<std::string_view> fruit_name, std::optional<int> state_channels = 8,
                              std::string_view fruit_children = "", std::string_view extra = "");

// A definition without a fruit type.
std::string plain_foliage_xml(std::optional<int> state_channels = 4);

// A seasonal section: planting in period 0, ripe in period 2, harvested in period 4.
inline constexpr std::string_view sample_seasonal =
    "<foliageStates><foliageState name=\"ripe\" isHarvestReady=\"true\"/></foliageStates>"
    "<seasonal><period plantingAllowed=\"true\"/><period/><period><update startState=\"1\" endState=\"ripe\"/>"
    "</period><period/><period><update startState=\"ripe\" endState=\"cut\"/></period></seasonal>";

}  // namespace vrn::test
