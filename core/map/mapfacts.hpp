#pragma once
// Map facts read from map.xml and the files it names: where each config file of the map comes
// from (and copying a game config file into the map), the map's default lists, and the table of
// where each content list of the map lives.

#include <cstddef>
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
#include "core/store/change.hpp"

namespace vrn {

struct MapFiles;  // core/store/mapfiles.hpp

// ---- config files named by map.xml ----

struct ConfigFileRef {
    std::string key;                  // dotted element path, e.g. "animals.food"
    std::string reference;            // the element's filename, trimmed; empty without one
    std::string kind = "none";        // map, game, packed, mod, missing, mapxml, none
    std::optional<std::string> path;  // map-relative, '/' separators
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> map_line;
    bool can_copy = false;
    bool operator==(const ConfigFileRef&) const = default;
};

// The keys the setup view shows, in its order.
inline constexpr std::string_view kSetupConfigKeys[] = {"sounds",
                                                        "licensePlates",
                                                        "gameplayHints",
                                                        "helpline",
                                                        "npcs",
                                                        "helpers",
                                                        "wildlife",
                                                        "animals",
                                                        "animals.food",
                                                        "animals.names",
                                                        "storeItems",
                                                        "shop",
                                                        "farmlands",
                                                        "fields",
                                                        "fieldGround",
                                                        "weed",
                                                        "stones",
                                                        "bales",
                                                        "fillTypes",
                                                        "sprayTypes",
                                                        "densityMapHeightTypes",
                                                        "treeTypes",
                                                        "treeMarkerTypes",
                                                        "motionPathEffects"};

// Where the configuration of map.xml's element at `key` comes from. `map_xml_text` is the text
// the document was parsed from (for line numbers). Never fails.
ConfigFileRef locate_map_config(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                const XmlNode& root, std::string_view key);

// Fills reference, kind, path, line and can_copy from a reference text.
void config_file_source(const MapFiles& files, const GameEnv& env, std::string_view reference, ConfigFileRef& record);

// folder/name, or stem_2.ext, stem_3.ext ... until a free name is found ("xml" for a name
// without extension).
std::filesystem::path unused_file_path(const std::filesystem::path& folder, std::string_view name);

struct ConfigCopy {
    std::string reference;             // the copy, map-relative
    std::string map_xml_text;          // map.xml's text with the element pointing at the copy
    std::vector<PlannedWrite> writes;  // the copy, then map.xml
};

// Plans copying the game file map.xml's `key` element names into the map (config folder beside
// map.xml when there is one) and pointing the element at the copy. Writes nothing.
Result<ConfigCopy> plan_config_copy(const MapFiles& files, const GameEnv& env, std::string_view key);

// Plans, then writes both files through the open backup. Returns the copy's map-relative path.
Result<std::string> copy_config_into_map(const MapFiles& files, const GameEnv& env, Backup& backup,
                                         std::string_view key);

// ---- default lists ----

struct PlacedPlaceable {
    std::uint32_t index = 0;
    std::string tag;
    std::optional<std::uint32_t> farm_id;
    std::string name;
    std::string filename;
    std::string unique_id;
    std::string position;
    bool preplaced = false;
    bool operator==(const PlacedPlaceable&) const = default;
};

struct PlacedEntry {
    PlacedPlaceable entry;
    std::size_t start = 0;  // the element's '<'
    std::size_t end = 0;    // just after it
};

// Every element child of the root, in document order. Fails only when the text does not parse.
Result<std::vector<PlacedEntry>> read_map_placeables(std::string_view text, std::string_view name);

struct DefaultListFile {
    std::string kind;
    std::string path;  // map-relative
    bool exists = false;
    std::vector<PlacedPlaceable> entries;
    std::optional<std::string> error;
};

std::vector<DefaultListFile> list_default_xml_entries(
    const std::vector<std::pair<std::string, std::filesystem::path>>& lists, const MapFiles& files);

// ---- where each content list of the map lives ----

enum class DocKind { Map, Fruit, Fill, Height, Bales, Store, Missions, Desc, Spray, Damage, Trees };

struct DocSource {
    enum class Kind { File, Inline, Game, None };
    Kind kind = Kind::None;
    std::filesystem::path path;  // File: the map's own file
    std::string reference;       // Game: the reference, trimmed, '/' separators
    bool operator==(const DocSource&) const = default;
};

struct MapDocs {
    std::filesystem::path map_xml;
    std::filesystem::path mod_desc;
    std::filesystem::path config_dir;
    std::optional<std::filesystem::path> animal_food;
    std::vector<std::pair<DocKind, DocSource>> sources;  // the nine list kinds
    // References that would lead outside the map folder: such a list counts as absent, so
    // nothing is ever written there; these texts say why.
    std::vector<std::string> warnings;
};

Result<MapDocs> read_map_docs(const MapFiles& files);
std::optional<std::filesystem::path> map_doc_path(const MapDocs& docs, DocKind kind);
DocSource map_doc_lookup(const MapDocs& docs, DocKind kind);

void to_json(nlohmann::ordered_json& json, const ConfigFileRef& ref);
void to_json(nlohmann::ordered_json& json, const PlacedPlaceable& entry);
void to_json(nlohmann::ordered_json& json, const DefaultListFile& list);

}  // namespace vrn
