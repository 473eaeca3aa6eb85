#pragma once
// A map's collectibles list: the file map.xml names under <collectibles filename=...>, read into
// groups and collectibles (with everything the records do not name carried along so a save loses
// nothing), matched with the collectible nodes of the map i3d.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

struct MapFiles;  // core/store/mapfiles.hpp

using AttrPairs = std::vector<std::pair<std::string, std::string>>;

struct ListGroup {
    std::string name;
    std::optional<std::int64_t> reward;
    std::optional<std::string> target;
    std::optional<std::string> dialog_title;
    std::optional<std::string> dialog_intro_text;
    std::optional<std::string> dialog_text;
    AttrPairs extra;
    bool operator==(const ListGroup&) const = default;
};

struct ListItem {
    std::string name;
    std::string group;
    std::optional<std::int64_t> reward;
    std::optional<std::string> target;
    std::optional<std::string> dialog_title;
    std::optional<std::string> dialog_text;
    AttrPairs extra;
    std::optional<std::string> was;
    std::optional<std::array<float, 3>> pos;
    bool operator==(const ListItem&) const = default;
};

struct CollectibleList {
    std::string kind = "none";
    std::string reference;
    std::optional<std::string> achievement;
    std::optional<std::int64_t> threshold;
    AttrPairs root_extra;
    std::vector<std::string> other_xml;
    std::vector<ListGroup> groups;
    std::vector<ListItem> items;
    std::vector<ListItem> stray;
    std::optional<std::string> problem;
    // A list file at the usual place that map.xml does not name (so the game does not load it),
    // relative to the mod folder; only looked for when map.xml names no list the map can read.
    std::optional<std::string> unnamed_file;
    // Of that file: its entries, and how many of them the map i3d has no node for (none when the
    // map i3d cannot be read), told before it is used.
    std::optional<std::int64_t> unnamed_entries;
    std::optional<std::int64_t> unnamed_without_node;
    bool operator==(const CollectibleList&) const = default;
};

// A signed 64-bit decimal after trimming white space: an optional sign, then digits only.
std::optional<std::int64_t> read_list_integer(std::string_view text);

// The groups, items, settings and carried elements of a parsed list file (positions not set).
void read_list_document(std::string_view text, const XmlDocument& doc, CollectibleList& list);

// Gives the list's items the positions of the map i3d's collectible nodes of their names, and
// collects the nodes that no item names as strays.
void match_list_with_nodes(const XmlDocument& i3d, CollectibleList& list);

Result<CollectibleList> read_collectible_list(const MapFiles& files, const GameEnv& env);

// "collectibles.xml" in any letter case in the folder a new list goes to, or beside map.xml.
std::optional<std::filesystem::path> find_unnamed_list_file(const MapFiles& files);

struct ListFileLocation {
    std::filesystem::path path;
    bool is_new = false;
};

// Where a saved list goes: the map's own list file, or a new free name beside map.xml (in its
// "config" folder when there is one).
Result<ListFileLocation> locate_collectibles_file(const MapFiles& files, const GameEnv& env);

void to_json(nlohmann::ordered_json& json, const ListGroup& group);
void to_json(nlohmann::ordered_json& json, const ListItem& item);
void to_json(nlohmann::ordered_json& json, const CollectibleList& list);
Status decode_json(const nlohmann::ordered_json& value, ListGroup& group);
Status decode_json(const nlohmann::ordered_json& value, ListItem& item);
Status decode_json(const nlohmann::ordered_json& value, CollectibleList& list);

}  // namespace vrn
