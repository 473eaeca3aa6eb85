#pragma once
// The sections of the config check after the frame's own two, in the order the frame runs them.
// Each appends its findings to the context and may set the facts the later sections read.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/checks/config/check.hpp"
#include "core/map/refs.hpp"

namespace vrn {

// Fill types: sets `fill_types` and, when a dependency cannot be looked into, `dependency_note`.
void check_fill_types(ConfigCheckContext& context);
// Whether a fill type name a config uses exists; yes for everything when `fill_types` is absent.
bool is_known_fill_type(const ConfigCheckContext& context, std::string_view name);
// The words of a white-space separated list that are not known fill types, in order, as written.
std::vector<std::string> unknown_fill_types(const ConfigCheckContext& context, std::string_view text);
// The words of a text between runs of Unicode white space.
std::vector<std::string_view> split_config_words(std::string_view text);
// Adds the upper-cased names of the fill types file that the mod folder's modDesc.xml names; a file
// outside that folder is not read.
void read_mod_fill_types(const std::filesystem::path& folder, ConfigNameSet& known);
// The names of the mods a modDesc.xml depends on, in document order.
std::vector<std::string> mod_dependencies(const XmlDocument& moddesc);

// The crop name in a crop file.
struct CropName {
    enum class Kind { Name, NoName, Unreadable };
    Kind kind = Kind::Unreadable;
    std::string name;        // Kind::Name: as written
    std::size_t offset = 0;  // where the element the name belongs on starts, for the editor's line
    bool operator==(const CropName& o) const { return kind == o.kind && name == o.name; }
};
CropName read_crop_name(const RefTarget& target);

// Crops and crop categories (sets `crops`), heap types and spray types; the frame runs them only
// when the game folder is known.
void check_crops_and_categories(ConfigCheckContext& context);
void check_heap_types(ConfigCheckContext& context);
void check_spray_types(ConfigCheckContext& context);  // skips itself when the game names no spray type

void check_bales(ConfigCheckContext& context);
void check_tree_types(ConfigCheckContext& context);
void check_animals(ConfigCheckContext& context);            // sets `animal_types`
void check_weed_replacements(ConfigCheckContext& context);  // runs when `crops` is present
void check_map_hotspots(ConfigCheckContext& context);

// Weather presets, cloud probes, seasons, weather objects and env maps.
void check_environment(ConfigCheckContext& context);

// The special nodes of the map's scene, from their "onCreate" user attributes.
struct PreplacedPlaceable {
    std::string name = "?";
    std::optional<std::string> unique_id;
    std::optional<std::string> xml_filename;
    bool nested = false;
    bool has_children = false;
    std::size_t offset = 0;  // where its element starts in the map i3d, for the editor's line
    // The same placeable wherever it stands.
    bool operator==(const PreplacedPlaceable& o) const {
        return name == o.name && unique_id == o.unique_id && xml_filename == o.xml_filename && nested == o.nested &&
               has_children == o.has_children;
    }
};

struct MapI3dFacts {
    std::vector<PreplacedPlaceable> placeables;
    std::vector<std::string> materials;
    ConfigNameSet collectible_names;
    std::size_t nameless_collectibles = 0;
    // Where the first node of each collectible name, and the first nameless one, start in the map i3d.
    std::map<std::string, std::size_t, std::less<>> collectible_offsets;
    std::optional<std::size_t> first_nameless_offset;
    bool scene_read = false;  // the map i3d was read and has a scene: nodes it lacks are known to be missing
};

// Reads the map i3d once for its special nodes and checks the collectibles file against them.
MapI3dFacts check_map_i3d_and_collectibles(ConfigCheckContext& context);
void check_material_holders(ConfigCheckContext& context, const MapI3dFacts& facts);

// Preplaced placeables, store items, and every placeable file the map brings (animal pens,
// production points).
void check_preplaced_placeables(ConfigCheckContext& context, const std::vector<PreplacedPlaceable>& placeables);
void check_placeable_file(ConfigCheckContext& context, const std::filesystem::path& path, std::string_view reference);

}  // namespace vrn
