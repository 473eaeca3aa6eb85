#pragma once
// What reading the ground layer and changing its angle channels both need.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/xml/xml.hpp"

namespace vrn {

struct MapFiles;  // core/store/mapfiles.hpp

// The game reads at most this many channels of the ground layer.
inline constexpr std::uint8_t kMaxGroundChannels = 16;

// Decimal 0..255 with no sign or spaces; none for anything else.
std::optional<std::uint8_t> strict_u8(std::optional<std::string_view> text);

// The path relative to the map folder, as the answers show it.
std::string map_rel(const MapFiles& files, const std::filesystem::path& path);

// The terrainDetail layer of a parsed i3d: its DetailLayer element, found through the tree so
// that nothing inside a comment is ever taken for it.
XmlNode find_terrain_detail(const XmlDocument& doc);

}  // namespace vrn
