#pragma once
// Pictures of a map for the front end: the overview picture that map.xml names (cut to its
// middle half) with the map's size, and the shop picture of a default list entry, found through
// the entry's XML the way the game finds it. Neither writes anything; a picture that cannot be
// found or decoded is simply absent.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/picture/picture.hpp"

namespace vrn {

struct MapFiles;

struct MapOverview {
    std::array<float, 2> size{2048.0f, 2048.0f};
    std::optional<PictureData> overview;
};

class XmlNode;

// The overview picture file map.xml's root names in imageFilename, resolved inside the map (no
// mods) and found with its "dds" or "png" alternative; none when there is no such file.
std::optional<std::filesystem::path> overview_picture_file(const MapFiles& files, const XmlNode& map_root);

// A side of the map from map.xml's root ("width" or "height"): a number above 0, else 2048.
float map_xml_side(const XmlNode& root, std::string_view name);

// The largest entry XML read from disk, in bytes.
inline constexpr std::uintmax_t kMaxEntryXml = 4194304;

Result<MapOverview> read_map_overview(const MapFiles& files, std::uint32_t longest_side);

// The entry's shop picture, limited to 16..1024 pixels a side; none when it cannot be had.
std::optional<PictureData> read_object_icon(const MapFiles& files, std::span<const std::filesystem::path> mods_dirs,
                                            std::string_view mod_name, std::string_view reference,
                                            std::uint32_t longest_side);

// {url, width, height, format}, the format "DDS" for a DDS source and "PNG" for any other.
nlohmann::ordered_json picture_json(const PictureData& picture);
void to_json(nlohmann::ordered_json& json, const MapOverview& overview);

}  // namespace vrn
