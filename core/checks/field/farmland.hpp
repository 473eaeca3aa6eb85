#pragma once
// Fields laid on the farmland layer the way the game ties them to farmlands: the farmland under a
// field's centre becomes its own, a farmland holds one field, and every other farmland that the
// field's polygon covers is logged.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/checks/field/fields.hpp"
#include "core/checks/finding.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

struct MapFiles;  // core/store/mapfiles.hpp

// The farmland layer prepared for the check.
struct FarmlandRaster {
    std::vector<std::uint8_t> pixels;  // row-major, one farmland id a pixel, width x height
    std::array<bool, 256> defined{};   // not 0, listed in farmlands.xml, painted on the layer
    double terrain_size = 0;           // metres a side; the terrain is centred on the world origin
    std::uint64_t run = 0;             // ids 1 to run are all defined
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A finding of the field check with the number of the field it concerns.
struct FieldFinding {
    std::uint64_t number = 0;
    MapCheckFinding finding;
};

// The terrain's side in metres from the map i3d's PNG height map; none when it cannot be told.
std::optional<double> terrain_size_from_height_map(const MapFiles& files, const XmlDocument& map_i3d);

// Fails when the pixels do not number width x height.
Result<FarmlandRaster> build_farmland_raster(std::uint32_t width, std::uint32_t height,
                                             std::vector<std::uint8_t> pixels, double terrain_size,
                                             std::span<const std::uint32_t> defined_ids);

// Appends the findings of each field, in field order: its centre's finding first, then the other
// farmlands its polygon covers by ascending id.
void check_fields_on_farmlands(std::span<const MapField> fields, const FarmlandRaster& raster, std::string_view file,
                               std::vector<FieldFinding>& results);

// "x {}, z {}", each rounded to a whole number (halves away from zero, NaN as 0).
std::string position_text(double x, double z);

}  // namespace vrn
