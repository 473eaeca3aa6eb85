#pragma once
// The layer inventory: every data layer of a map as the game finds it (height map, weight maps,
// detail and foliage density maps, info layers, the field-ground and weed layers of the map's
// configuration files and the farmland layer), with the file each names, the file found on disk
// and what the file's head says about its size and format. It only reads; layer files are
// never read whole (a GRLE without a readable header goes through the converter).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/store/mapfiles.hpp"

namespace vrn {

namespace layer_role {
struct HeightMap {
    bool operator==(const HeightMap&) const = default;
};
struct WeightMap {
    std::string name;
    bool operator==(const WeightMap&) const = default;
};
struct Detail {
    std::string name;
    bool operator==(const Detail&) const = default;
};
struct Foliage {
    std::vector<std::string> types;
    std::uint32_t type_index_channels = 0;
    bool operator==(const Foliage&) const = default;
};
struct Info {
    std::string name;
    bool operator==(const Info&) const = default;
};
struct FieldGround {
    std::string element;
    bool operator==(const FieldGround&) const = default;
};
struct Weed {
    bool operator==(const Weed&) const = default;
};
struct Farmland {
    bool operator==(const Farmland&) const = default;
};
}  // namespace layer_role

// What a layer is; two roles are equal when they are the same variant with equal members.
using LayerRole = std::variant<layer_role::HeightMap, layer_role::WeightMap, layer_role::Detail, layer_role::Foliage,
                               layer_role::Info, layer_role::FieldGround, layer_role::Weed, layer_role::Farmland>;

enum class LayerFormat : std::uint8_t { Gdm = 0, Grle = 1, Png = 2, Dds = 3, Unrecognised = 255 };

using LayerPixelSize = std::pair<std::uint32_t, std::uint32_t>;  // width, height

struct GdmFacts {
    std::uint32_t channels = 0;
    std::uint32_t chunk_size = 0;  // pixels a side of one chunk
    bool operator==(const GdmFacts&) const = default;
};

struct PngFormat {
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    bool operator==(const PngFormat&) const = default;
};

struct InventoryLayer {
    std::string kind;       // the label shown to the user
    std::string file;       // the file as shown to the user
    std::string source;     // map-relative file that declares the layer ("$data/..." for the game's)
    std::string reference;  // as the declaring file writes it, trimmed, '\' as '/'
    std::optional<std::uint64_t> element_offset{};     // where the element declaring it starts in `source`
    std::optional<std::filesystem::path> path;         // the file found on disk
    std::optional<std::string> problem;                // why the size was not read
    std::optional<std::filesystem::path> resolved;     // the reference resolved, file or not
    std::optional<std::filesystem::path> config_path;  // the map's own configuration XML declaring it
    std::optional<std::string> other_case;  // no file as written: the mod's file that differs only in letter case
    LayerRole role;
    std::optional<std::uint32_t> declared_channels;
    std::optional<LayerPixelSize> size;
    std::optional<GdmFacts> gdm;
    std::optional<PngFormat> png_format;
    bool unresolved = false;
    bool file_id_missing = false;
    bool lfs_pointer = false;  // the file is a Git LFS pointer: `problem` says so
    LayerFormat format = LayerFormat::Unrecognised;
};

struct LayerInventory {
    std::optional<double> terrain_metres;
    std::vector<InventoryLayer> layers;  // in the order of discovery
    std::vector<std::string> info_layer_names;
    std::string weed_name = "weed";
    std::optional<std::string> farmland_info_layer;
    std::optional<std::uint32_t> terrain_pixels;
    double units_per_pixel = 1.0;
    bool has_terrain = false;
    std::optional<std::uint64_t> terrain_offset{};  // where the TerrainTransformGroup starts in the map i3d
};

// The extensions tried, in order, when a layer's file is looked for; empty = the path as written.
using CandidateList = std::span<const std::string_view>;
inline constexpr std::string_view kPictureCandidates[] = {"", "png", "dds"};
inline constexpr std::string_view kInfoLayerCandidates[] = {"grle", "", "png"};
inline constexpr std::string_view kDensityCandidates[] = {"gdm", "grle", "", "png"};

// The map's layers; none only when the map i3d cannot be read or parsed. The converter may be
// empty or missing; the inventory may make the folder "layercheck" under `scratch`.
std::optional<LayerInventory> map_layer_inventory(const MapFiles& files, const std::filesystem::path& converter,
                                                  const std::filesystem::path& scratch);

// One layer from a file reference written relative to `base`; not sized yet.
InventoryLayer make_inventory_layer(const MapFiles& files, const std::filesystem::path& base,
                                    std::string_view reference, CandidateList candidates, LayerRole role,
                                    std::string kind, std::optional<std::uint32_t> declared_channels,
                                    std::string source);

// The first candidate that is an existing file.
std::optional<std::filesystem::path> find_layer_file(const std::filesystem::path& resolved, CandidateList candidates);

// The format by the file's first four bytes, else by its extension.
LayerFormat sniff_layer_format(const std::filesystem::path& path);

// Whether the path is the folder or lies inside it once ".." is collapsed (links are not followed:
// this decides how a file is shown, not where the app may write).
bool lies_inside_folder(const std::filesystem::path& folder, const std::filesystem::path& path);

// Reads the layer's size, channels and format from its file's head into the layer.
void size_inventory_layer(InventoryLayer& layer, const std::filesystem::path& converter,
                          const std::filesystem::path& scratch);

// "limeLevel" -> "Lime level" and the other field-ground names the game's maps use.
std::string field_ground_label(std::string_view element);

// '/'-separated: empty and "." segments dropped, ".." removes the one before (dropped when none).
std::string normalize_rel_path(std::string_view text);

// The first layer whose role equals `role`; null when none.
const InventoryLayer* find_layer(const LayerInventory& inventory, const LayerRole& role);

// The multi-type foliage layer with type index channels and the most types (the later of equals);
// null when none.
const InventoryLayer* crop_density_map(const LayerInventory& inventory);
// The foliage layer that holds the weed type; null when none.
const InventoryLayer* weed_density_map(const LayerInventory& inventory);

}  // namespace vrn
