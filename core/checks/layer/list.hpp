#pragma once
// What the inventory answers to others: the rows of the terrain layer list, one per distinct
// file, and which field-ground or weed layer of the map a file the game's log names is.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/checks/layer/check.hpp"

namespace vrn {

struct MapLayerRow {
    std::string file;
    std::string kind;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double metres_per_pixel = 0;  // 0 when it cannot be worked out
    std::optional<std::uint32_t> channels;
    bool operator==(const MapLayerRow&) const = default;
};

// Keys "file", "kind", "width", "height", "metres_per_pixel" (null when not finite), "channels".
void to_json(nlohmann::ordered_json& json, const MapLayerRow& row);

// Every layer whose size was read, the first of each file (letter case ignored), in inventory order.
std::vector<MapLayerRow> map_layer_rows(const LayerInventory& inventory);
std::vector<MapLayerRow> list_map_layers(const MapFiles& files, const std::filesystem::path& converter,
                                         const std::filesystem::path& scratch);

struct LayerFileMatch {
    std::vector<std::string> kinds;  // distinct, in the order of the matches
    std::optional<std::filesystem::path> path;
    std::optional<LayerPixelSize> ground_size;
    std::uint32_t channels = 1;
    bool readable = false;
};

// The field-ground and weed layers of the map whose file is `file` (extension and letter case
// ignored); none without an inventory or a match.
std::optional<LayerFileMatch> layer_for_file(const MapFiles& files, const std::filesystem::path& converter,
                                             const std::filesystem::path& scratch, const std::filesystem::path& file);
std::optional<LayerFileMatch> layer_for_file_in(const LayerInventory& inventory, const MapFiles& files,
                                                const std::filesystem::path& file);

// After the last '/' up to its last '.'; the whole last part when it has no '.'.
std::string file_stem_of(std::string_view path);

}  // namespace vrn
