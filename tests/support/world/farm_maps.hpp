#pragma once
// Map folders with starting-equipment lists for the farms tests: a descriptor naming the lists,
// the list files themselves, and the map in a library of its own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/map/farmland.hpp"

namespace vrn::test {

// (descriptor attribute, its value), e.g. {"defaultVehiclesXMLFilename", "xml/vehicles.xml"}.
using FarmListAttrs = std::vector<std::pair<std::string, std::string>>;

// A descriptor whose <map> element (configFilename "maps/map.xml") carries the attributes.
std::string farm_moddesc(const FarmListAttrs& lists);

// A map folder with that descriptor, maps/map.xml and maps/map.i3d, saved as the library's only
// map under `id`. Needs the application data folder to be set up (LocalAppData).
void make_farm_map(const std::filesystem::path& dir, std::string_view id, const FarmListAttrs& lists);

// A list file's text: the root `root` around the given entry lines, each on a line of its own
// indented by four spaces; with `crlf` every line ends in CR LF, with `bom` the text starts with
// the UTF-8 byte-order mark.
std::string farm_list_text(std::string_view root, const std::vector<std::string>& entries, bool crlf = false,
                           bool bom = false);

// A farmland layer of `width` x `height` pixels whose id at (column, row) is `id_at(column, row)`.
FarmlandPicture farm_layer(std::uint32_t width, std::uint32_t height,
                           const std::function<std::uint16_t(std::uint32_t, std::uint32_t)>& id_at);

// The layer as the PNG a map holds: each id in the red byte (ids above 255 cut to their low byte).
std::string farm_layer_png(const FarmlandPicture& layer);

}  // namespace vrn::test
