#pragma once
// The shop a new starting entry is picked from: the store items the map brings, then the game's
// (walked once per game data folder and kept for the life of the process), with names made the
// way the shop shows them. A file that cannot be read or is no store item is left out silently.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vrn {

struct MapFiles;

namespace farm {
// A machine-style name in words: "myCoolShed_v2" gives "My Cool Shed V 2". (Not the content
// lists' display_name, which only lower-cases and spaces an identifier.)
std::string display_name(std::string_view text);
}  // namespace farm

struct StoreInfo {
    std::string name;
    std::string category;
    std::string type_name;
    std::optional<double> price;
};

struct StoreItemFacts {
    StoreInfo info;
    std::string kind;  // placeables, vehicles or handTools
    bool in_shop = true;
};

struct StoreItem {
    std::string kind;
    std::string filename;
    std::string name;
    std::string category;
    std::string type_name;
    std::optional<double> price;
    std::string source;  // "map" or "game"
    bool in_shop = true;
};

// The store data of an XML (name with its brand, category, type, price); none when it does not parse.
std::optional<StoreInfo> read_store_info(std::string_view xml);
// The facts of a store item XML: only the root's start tag and the store data block are parsed.
std::optional<StoreItemFacts> read_store_item(std::string_view xml);

// The map's own items, then the game's, each sorted by name.
std::vector<StoreItem> list_store_items(const MapFiles& files);

void to_json(nlohmann::ordered_json& json, const StoreItem& item);

}  // namespace vrn
