#pragma once
// The map's data layers: every density map (GDM) and info layer (GRLE) inside the map folder,
// and every base-game layer the map i3d reads through "$data/". Other layer operations name a
// layer by the `path` this list gives it and turn it into a file with find_data_layer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct DataLayer {
    // Map layer: relative to the map folder, '/' separators, case as on disk. Base-game layer:
    // the i3d's reference with its extension replaced by `kind`.
    std::string path;
    std::string kind;        // "gdm" or "grle"
    std::uint64_t size = 0;  // 0 when unknown or not found
    std::string role;        // what the map uses it for, or kNotReferencedRole
    std::optional<std::uint32_t> channels;
    std::string source;  // "map" or "game"
    bool missing = false;
    // Whether the map i3d uses the file (base-game layers always are); the front end decides on
    // this, never on the role's wording.
    bool referenced = true;

    bool operator==(const DataLayer&) const = default;
};

void to_json(nlohmann::ordered_json& json, const DataLayer& layer);

// The role of a map layer the map i3d does not use.
inline constexpr std::string_view kNotReferencedRole = "Not referenced by the map i3d";

// Map layers sorted by lower-cased path, then base-game layers in i3d order. Fails only when
// the map i3d cannot be read or parsed.
Result<std::vector<DataLayer>> list_data_layers(const MapFiles& files);

// The file behind an entry of the list (exact path match): the map folder joined with a map
// layer's path (checked to stay inside the map folder), or the game file of a base-game layer.
Result<std::filesystem::path> find_data_layer(const MapFiles& files, std::string_view path);
// The same within a list already made by list_data_layers.
Result<std::filesystem::path> find_listed_data_layer(const MapFiles& files, const std::vector<DataLayer>& layers,
                                                     std::string_view path);

// The key under which an i3d reference and a file on disk are the same layer: '\' as '/', the
// extension cut (unless a '/' follows the last '.'), Unicode lower-cased.
std::string layer_path_key(std::string_view path);

// The key of a reference as the map i3d writes it: "$..." references keyed as they are, others
// made relative to the map folder through the i3d's folder with "." and ".." collapsed.
std::string layer_ref_key(const MapFiles& files, std::string_view file_ref);

// The base-game file a "$..." reference stands for: <game>/<rest without extension> with
// ".grle", then ".gdm", the first regular file. None without a game folder or file.
std::optional<std::filesystem::path> game_layer_file(const MapFiles& files, std::string_view file_ref);

// Names of the direct FoliageType children that carry one, in document order.
std::vector<std::string> foliage_type_names(const XmlNode& foliage_multi_layer);

}  // namespace vrn
