#pragma once
// Scene-file helpers and channel layouts shared by the foliage, heap and data layers: the i3d's
// file table, the density map behind a file reference, start-tag attributes, and the records
// of a channel split, a conversion target and a re-pack report.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// A split of a layer's channels: the low type-index channels and the state channels above.
struct Layout {
    std::uint8_t type_bits = 0;
    std::uint8_t state_bits = 0;
    bool operator==(const Layout&) const = default;
};

// One target layout a layer may be converted to.
struct LayerOption {
    std::uint8_t type_bits = 0;
    std::uint8_t num_channels = 0;  // type_bits plus the unchanged channels above
    std::uint32_t capacity = 0;     // 2^type_bits - 1
    bool operator==(const LayerOption&) const = default;
};

void to_json(nlohmann::ordered_json& json, const Layout& layout);
// `from` and `to` of a savegame conversion: {type_bits, state_bits} or [type_bits, state_bits].
Status decode_json(const nlohmann::ordered_json& json, Layout& out);
void to_json(nlohmann::ordered_json& json, const LayerOption& option);

// fileId -> filename of every File element with both attributes; a later id wins.
using I3dFileTable = std::map<std::string, std::string, std::less<>>;
I3dFileTable i3d_file_table(const XmlDocument& doc);

// The GDM behind a layer's file reference: the i3d's folder joined with the reference ('\' as
// '/'), extension replaced by "gdm". An empty reference gives the i3d's folder itself, which is
// never a file. Writers must check the result lies inside the map folder (layer_write_path).
std::filesystem::path density_map_path(const MapFiles& files, std::string_view file_ref);

// The path when it lies inside the map folder; otherwise a message refusing to write there.
Result<std::filesystem::path> layer_write_path(const MapFiles& files, const std::filesystem::path& path);

// The first `\s{name}\s*=\s*"..."` in the start tag's text, entities as written.
std::optional<std::string> start_tag_attr(std::string_view tag, std::string_view name);

// Trimmed decimal 0..255 with an optional leading '+'.
std::optional<std::uint8_t> parse_u8_attr(std::optional<std::string_view> text);

struct RepackResult {
    std::string gdm;
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;
    Layout from;
    Layout to;
    std::uint64_t types_verified = 0;
    std::uint64_t pixels_verified = 0;
};
void to_json(nlohmann::ordered_json& json, const RepackResult& result);

}  // namespace vrn
