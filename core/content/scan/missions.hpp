#pragma once
// Contract vehicles of the map's own crops: groups of the map's contract-vehicle list whose
// variant is a crop of the map travel with that crop's item (files, own vehicles as companions,
// and the group itself as an edit); the rest of the list is kept as the base a target map can
// start its own list from.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/content/records.hpp"
#include "core/content/scancontext.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

inline constexpr std::string_view contract_vehicles_detail = "contract vehicles";

// The map-relative, lower-cased files the element and everything inside it name in "filename"
// attributes, game files left out, in document order, repeats kept.
std::vector<std::string> own_vehicle_files(const XmlNode& element);

// The first item of kind "crop" with exactly that name.
Item* find_crop_item(std::vector<Item>& items, std::string_view name);

// Attaches the groups of the map's crops to their items and gives the list without every group
// that belongs to a crop or uses a file of the map; none when the map has no readable,
// well-formed list or the rest no longer parses. `crop_names`: the names of the crop items;
// `vehicle_files`: lower-case store-item XML path -> key of the item made from it.
std::optional<std::string> scan_mission_vehicles(ScanContext& ctx, std::vector<Item>& items,
                                                 const std::unordered_set<std::string>& crop_names,
                                                 const std::unordered_map<std::string, std::string>& vehicle_files);

}  // namespace vrn
