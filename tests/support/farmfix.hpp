#pragma once
// Map folders with starting-equipment lists for the farms tests: a descriptor naming the lists,
// the list files themselves, and the map in a library of its own.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace vrn::test
