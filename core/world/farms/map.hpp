#pragma once
// The farm map: everything the Farms tab shows about what a new savegame starts with, in one
// answer. The map's size; each default list with every entry as an object on the map (where it
// stands, its farm and farmland, what the shop calls it and what it costs); the farmlands with
// their area, price and label point; the racks and toolboxes hand tools hang on; and notes on
// whatever could not be read. Only reads the map.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/map/farmland.hpp"
#include "core/world/farms/outline.hpp"

namespace vrn {

struct MapFiles;

struct PreplacedSpot {
    std::optional<std::string> xml;
    float x = 0, y = 0, z = 0;
    float heading = 0;
};
using PreplacedSpots = std::unordered_map<std::string, PreplacedSpot>;

// The positions of the placeables built into the map i3d, by unique id.
Result<PreplacedSpots> read_preplaced_spots(const MapFiles& files);
Result<PreplacedSpots> preplaced_spots_of(std::string_view i3d_text);

struct FarmMapFile {
    std::string kind;
    std::string path;
    bool exists = false;
    std::optional<std::string> error;
    std::uint64_t count = 0;
    std::string stamp;  // of the bytes read, for the entry guard of later changes; empty when unread
};

struct FarmObject {
    std::string kind;
    std::uint64_t index = 0;
    std::string tag;
    std::optional<std::uint32_t> farm_id;
    std::string name;
    std::string type_name;
    std::string category;
    std::string filename;
    std::string unique_id;
    std::string source;
    bool found = false;
    std::optional<std::array<float, 3>> pos;
    std::optional<float> rot_y;
    bool preplaced = false;
    bool starter = false;
    std::optional<std::uint32_t> farmland;
    std::optional<double> price;
    std::optional<std::string> map_file;
    std::optional<std::string> suggest;
    std::optional<std::string> holder;
    std::optional<std::string> holder_name;
};

struct ToolHolder {
    std::string unique_id;
    std::string kind;
    std::uint64_t index = 0;
    std::string name;
    std::optional<std::uint32_t> farm_id;
    std::optional<std::uint32_t> slot;
};

struct Farmland {
    std::uint32_t id = 0;
    std::string npc;
    double price_scale = 1;
    bool default_owned = false;
    double area_ha = 0;
    double price = 0;
    std::array<float, 2> label{};
    std::array<float, 4> bounds{};
};

// One pass over the layer into 256 slots, then the label search over the even pixels.
struct FarmlandSlot {
    std::uint64_t count = 0;
    std::uint64_t sum_col = 0, sum_row = 0;
    std::uint32_t min_col = UINT32_MAX, min_row = UINT32_MAX, max_col = 0, max_row = 0;
    std::uint32_t label_col = 0, label_row = 0;
    std::optional<std::uint64_t> label_dist;
};
std::array<FarmlandSlot, 256> farmland_stats(const FarmlandPicture& layer);

// The farmlands of farmlands.xml that have pixels in the layer (ids up to 254), in its order.
std::vector<Farmland> list_farmlands(const FarmlandsXml& xml, const FarmlandPicture& layer, std::array<float, 2> size);

// What the farm map takes from the layer picture alone, kept for the picture last asked about:
// the picture is made anew whenever its file changes (read_farmland_layer), and the farm list
// is laid over the statistics on every request, so a change of either shows at the next one.
struct FarmlandLayerFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<FarmlandSlot, 256> slots{};
    std::optional<FarmlandLayerPictures> pictures;  // made on the first request that wants them
};
Result<std::shared_ptr<const FarmlandLayerFacts>> farmland_layer_facts(
    const std::shared_ptr<const FarmlandPicture>& layer, bool pictures);

std::vector<Farmland> list_farmlands(const FarmlandsXml& xml, const FarmlandLayerFacts& facts,
                                     std::array<float, 2> size);

struct FarmMap {
    std::array<float, 2> size{2048.0f, 2048.0f};
    std::vector<FarmMapFile> files;
    std::vector<FarmObject> objects;
    std::vector<Farmland> farmlands;
    double price_per_ha = 0;
    std::optional<FarmPictures> pictures;  // only when asked for, with the fields
    std::optional<FieldReport> fields;
    std::vector<ToolHolder> holders;
    std::vector<std::string> notes;
    // Without a game folder the game's own entries cannot be looked for, only not found.
    bool game_dir_set = false;
};

struct FarmMapInputs {
    std::span<const std::filesystem::path> mods_dirs;
    std::string mod_name;
    std::filesystem::path converter;
    std::filesystem::path scratch;
    bool pictures = false;  // the slow part: the overview, outline, grid and fields
};

Result<FarmMap> build_farm_map(const MapFiles& files, const FarmMapInputs& inputs);

void to_json(nlohmann::ordered_json& json, const FarmMap& map);

}  // namespace vrn
