#pragma once
// Foliage multi-layers of the map i3d: reading them with their GDM facts and problems, pixel
// statistics, and re-packing a layer to another split of type-index and state channels with the
// i3d start tag patched to match.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/layers/heaps.hpp"
#include "core/layers/repack.hpp"
#include "core/map/map_layers.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct Backup;

// ---- foliage layers ----

struct FoliageTypeInfo {
    std::uint32_t type_index = 0;
    std::string name;
    std::string xml;
    std::optional<std::uint8_t> state_channels;
};

struct GdmFileInfo {
    std::string path;  // relative to the map folder
    std::uint64_t file_size = 0;
    std::uint64_t dimension = 0;
    std::uint8_t num_channels = 0;
    std::optional<std::uint8_t> compression_channels;
};

struct FoliageLayer {
    std::string density_map_id;
    std::string file_ref;
    std::uint8_t num_channels = 0;
    std::uint8_t type_bits = 0;
    std::uint8_t state_bits = 0;
    std::optional<std::uint8_t> compression_channels;
    std::vector<FoliageTypeInfo> types;
    std::uint32_t capacity = 0;
    std::optional<GdmFileInfo> gdm;
    std::vector<LayerOption> expand_options;
    std::vector<LayerOption> reduce_options;
    std::optional<Layout> repair_from;
    std::vector<std::string> problems;
};

struct MapInfo {
    std::string root;
    std::string title;
    std::string map_id;
    std::string map_xml;
    std::string i3d;
    std::vector<FoliageLayer> layers;
    std::optional<HeapLayer> heaps;
    std::vector<std::string> problems;
};

void to_json(nlohmann::ordered_json& json, const FoliageTypeInfo& type);
void to_json(nlohmann::ordered_json& json, const GdmFileInfo& info);
void to_json(nlohmann::ordered_json& json, const FoliageLayer& layer);
void to_json(nlohmann::ordered_json& json, const MapInfo& info);

// Every FoliageMultiLayer of the map i3d with its types, GDM facts and problems, plus the heap
// layer. Fails only when the i3d cannot be read or parsed.
Result<MapInfo> read_foliage_layers(const MapFiles& files);

// State channels a foliage definition needs (largest offset + count of its foliageLayer
// elements); none when it cannot be resolved, read or parsed or has no foliageLayer.
std::optional<std::uint8_t> foliage_state_channels(const MapFiles& files, std::string_view xml_ref);

// The names of the growth states of a foliage definition's first foliageLayer, in order: state 1
// first. Empty when it cannot be resolved, read or parsed.
std::vector<std::string> foliage_state_names(const MapFiles& files, std::string_view xml_ref);

// ---- statistics and re-packing ----

// The first layer with exactly that densityMapId.
Result<FoliageLayer> find_foliage_layer(const MapFiles& files, std::string_view density_map_id);
Result<GdmStats> layer_pixel_stats(const MapFiles& files, std::string_view density_map_id);

// Each plans the re-pack (plan_foliage_repack), then writes it through the change runner: each
// file recorded in the backup before it is written, GDM first. Nothing is written unless every
// check passed; when a write fails the caller's backup puts back what was written.
Result<RepackResult> expand_foliage_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id,
                                          std::uint8_t type_bits);
Result<RepackResult> reduce_foliage_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id,
                                          std::uint8_t type_bits);
Result<RepackResult> repair_foliage_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id);
Result<RepackResult> repack_foliage_layer(const MapFiles& files, Backup& backup, const FoliageLayer& layer, Layout from,
                                          Layout to);

// A re-pack of a foliage layer from one layout to another, worked out whole: the GDM re-packed
// and its statistics verified, the i3d's start tag patched and checked. Writes nothing.
struct FoliageRepackPlan {
    std::vector<PlannedWrite> writes;  // the GDM, then the i3d
    RepackResult result;
};
Result<FoliageRepackPlan> plan_foliage_repack(const MapFiles& files, const FoliageLayer& layer, Layout from, Layout to);

// What the i3d edits say when the layer's element is not in the text, or has no closing tag;
// adding a foliage type says the same.
inline constexpr std::string_view foliage_layer_not_found_text = "FoliageMultiLayer {} not found in the i3d text";
inline constexpr std::string_view unterminated_foliage_layer_text = "Unterminated FoliageMultiLayer";

// The live FoliageMultiLayer element (not one in a comment) with that densityMapId, found in the
// parsed tree; none when absent.
XmlNode find_foliage_layer_element(const XmlDocument& doc, std::string_view density_map_id);

// Sets numChannels, numTypeIndexChannels and compressionChannels (removed when t is 0) as the
// last attributes of the layer's start tag, then checks that the edited text parses and that
// the live element carries the new layout.
Result<std::string> patch_foliage_layer_attrs(std::string_view text, std::string_view density_map_id,
                                              std::uint8_t type_bits, std::uint8_t state_bits);

// Byte offset of the "</FoliageMultiLayer>" closing the layer's live element; fails with
// foliage_layer_not_found_text or unterminated_foliage_layer_text (a self-closing element has
// no closing tag to insert before).
Result<std::size_t> find_foliage_layer_span(std::string_view text, std::string_view density_map_id);
// The same in a document already parsed from `text`.
Result<std::size_t> find_foliage_layer_span(const XmlDocument& doc, std::string_view text,
                                            std::string_view density_map_id);

// ---- savegame copies ----

// Converts one savegame copy of a layer from `from` to `to` (recorded in the backup, then
// written through the change runner): the line for the user saying it was converted or was
// already in the new layout and skipped, else the error.
Result<std::string> convert_savegame_gdm(Backup& backup, const std::filesystem::path& path, Layout from, Layout to);

}  // namespace vrn
