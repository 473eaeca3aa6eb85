#pragma once
// The map XML against the terrain: the size its root element states (width and height in metres)
// must be the terrain's, and the overview picture it names (the in-game PDA map) must be there.
// The map check's second step reports both; the "map_size" fix (core/fixes/map/size) sets the two
// attributes to the terrain's size.

#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/checks/finding.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// What the fix planner and runner get when the sizes disagree.
struct MapSizeMismatch {
    std::string current;  // "{width} x {height} m", as the map XML states it
    double terrain = 0;   // metres
    bool operator==(const MapSizeMismatch&) const = default;
};

// A size in its shortest decimal form that reads back as the same number, as the map XML takes
// it: 2048, 2047.5.
std::string size_number_text(double metres);
// The same for the user: whole metres grouped as every number of the page ("2,048"), a fraction
// as written ("2047.5").
std::string size_words_text(double metres);

// The map XML's size when it differs from the terrain's by more than 1 m on either side; absent
// when they agree or when the map XML, its width or the terrain cannot be read. Never fails.
std::optional<MapSizeMismatch> map_size_mismatch(const MapFiles& files);

// Appends the findings about the map XML's size and overview picture (area "Map", file the map
// XML's map-relative path); nothing when the map XML cannot be read or parsed. Never fails.
void check_map_xml_size(const MapFiles& files, std::vector<MapCheckFinding>& findings);

}  // namespace vrn
