#pragma once
// The heap layer (the i3d's DetailLayer "terrainDetailHeight" with its GDM and heap type lists)
// and widening it to more heap type channels.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/map_layers.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct Backup;

// The terrainDetailHeight entry of the i3d text.
struct HeapDetailLayer {
    std::filesystem::path density_map;
    std::size_t tag_offset = 0;  // '<' of its start tag in the text it was read from
    std::uint8_t num_channels = 0;
    std::uint8_t type_bits = 0;
    std::uint8_t height_bits = 0;
};

struct HeapLayer {
    std::string gdm;
    bool gdm_found = false;
    std::optional<std::uint64_t> dimension;
    std::optional<std::uint64_t> file_size;
    std::uint8_t num_channels = 0;
    std::uint8_t type_bits = 0;
    std::uint8_t height_bits = 0;
    std::uint8_t list_bits = 0;
    std::optional<std::string> list_file;
    std::uint32_t capacity = 0;
    std::uint64_t types = 0;
    std::uint64_t map_types = 0;
    bool types_known = false;
    std::vector<LayerOption> expand_options;
    std::vector<std::string> problems;
};

void to_json(nlohmann::ordered_json& json, const HeapLayer& layer);

// None when the map has no readable terrainDetailHeight entry. Fails when the i3d or the map's
// documents cannot be read.
Result<std::optional<HeapLayer>> read_heap_layer(const MapFiles& files);
// The same for an i3d already read and parsed (`doc` parsed from `i3d_text`).
Result<std::optional<HeapLayer>> read_heap_layer(const MapFiles& files, std::string_view i3d_text,
                                                 const XmlDocument& doc);

// The live terrainDetailHeight element (found in the parsed text, never inside a comment).
std::optional<HeapDetailLayer> find_heap_detail_layer(const MapFiles& files, std::string_view i3d_text);
std::optional<HeapDetailLayer> find_heap_detail_layer(const MapFiles& files, std::string_view i3d_text,
                                                      const XmlDocument& doc);

std::set<std::string> read_heap_type_names(std::string_view list_text);
std::optional<std::uint8_t> read_heap_list_channels(std::string_view list_text);
std::vector<LayerOption> heap_expand_options(std::uint8_t type_bits, std::uint8_t height_bits, std::uint8_t list_bits,
                                             bool gdm_ok);

// ---- widening ----

struct HeapExpansion {
    std::vector<PlannedWrite> writes;                          // in writing order
    std::vector<std::pair<std::string, std::string>> changes;  // (map-relative file, what changed)
    std::vector<std::string> notes;
    std::optional<RepackResult> convert;  // when the GDM was re-packed
    std::uint32_t capacity = 0;
};

// The answer of expand_heaps.
struct HeapExpandReport {
    std::uint8_t type_bits = 0;
    std::uint32_t capacity = 0;
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<std::string> notes;
    std::optional<RepackResult> convert;
};
void to_json(nlohmann::ordered_json& json, const HeapExpandReport& report);

// Plans every write of widening the heap layer to `target` heap type channels; writes nothing.
Result<HeapExpansion> expand_heap_layer(const MapFiles& files, std::uint8_t target);

// Re-packs the heap GDM to `target` type channels and verifies the statistics.
struct WidenedGdm {
    std::string bytes;
    GdmStats stats;
};
Result<WidenedGdm> widen_heap_gdm(std::string_view bytes, const HeapDetailLayer& layer, std::uint8_t target);

// The i3d text with the entry's start tag rewritten for `target` type channels.
std::string heap_layer_attrs(std::string_view i3d_text, const HeapDetailLayer& layer, std::uint8_t target);

// The list text with firstChannel="0" and numChannels set (the element added when missing).
Result<std::string> set_heap_list_channels(std::string_view list_text, std::uint8_t target);

// Plans (expand_heap_layer), then records each file in the backup and writes it, creating
// missing folders. The caller rolls the backup back on failure.
Result<HeapExpandReport> apply_expand_heaps(const MapFiles& files, Backup& backup, std::uint8_t target);

}  // namespace vrn
