#pragma once
// Maps with fields for the field check: a map i3d whose scene holds a field group, a height map
// PNG that gives the terrain's size, and a farmland layer with its farmlands.xml.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/checks/field/centre.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn::test {

// One field of the field group: its outline's points become children of a "polygonPoints" node,
// and its polygonIndex user attribute is `polygon_index` (none: the field has no such attribute).
struct FieldFix {
    std::string name;
    std::vector<FieldPoint> points;
    std::optional<std::string> polygon_index = "0";
};

// A map i3d text: File 1 is "heightmap.png" (next to the i3d) named by the TerrainTransformGroup,
// with unitsPerPixel when given, then a field group holding the fields.
std::string fields_i3d(const std::vector<FieldFix>& fields, const std::optional<std::string>& units_per_pixel = {});

// The farmland layer: one id a pixel, row-major, `width` x `height` of them.
struct FarmlandLayerFix {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> ids;

    static FarmlandLayerFix filled(std::uint32_t width, std::uint32_t height, std::uint8_t id);
    // Sets the pixels of columns [col0, col1) and rows [row0, row1).
    void paint(std::uint32_t col0, std::uint32_t row0, std::uint32_t col1, std::uint32_t row1, std::uint8_t id);
};

// PNG bytes of the layer, the id in the red channel.
std::string farmland_png(const FarmlandLayerFix& layer);

struct FieldMapFix {
    std::string i3d;                                // the map i3d's text
    std::optional<std::uint32_t> height_map_width;  // a PNG "maps/heightmap.png" this wide (1 row)
    std::vector<std::uint32_t> farmland_ids;        // the farmlands farmlands.xml defines
    std::optional<FarmlandLayerFix> layer;          // the farmland layer; none: farmlands.xml names none
    bool layer_as_grle = false;  // written as "farmlands.grle" (PNG bytes inside) for the fake converter
    bool farmlands_xml = true;   // false: map.xml names a farmlands.xml that does not exist
};

// Writes "maps/map.xml", "maps/map.i3d", the height map, "maps/farmlands.xml" and the layer
// below `dir`, and answers where the map's files are.
MapFiles write_field_map(const std::filesystem::path& dir, const FieldMapFix& map);

}  // namespace vrn::test
