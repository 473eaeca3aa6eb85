#pragma once
// The placeables of a map's default placeables list: grouped by placeable file, each with its
// kind and the i3d files it is built from, and how a placeable's file reference is resolved.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/mapfiles.hpp"
#include "core/world/objects/files.hpp"

namespace vrn {

struct PlaceableGroup {
    std::string key;
    std::string name;
    std::string category = "placeable";
    std::string file;
    std::vector<I3dRef> i3ds;
    std::optional<std::string> note;
    std::uint64_t count = 0;
    ObjectSource source = ObjectSource::Map;
};

struct PlacedFileTarget {
    std::optional<std::filesystem::path> path;
    ObjectSource source = ObjectSource::Map;
};

PlacedFileTarget resolve_placed_file(const MapFiles& files, std::string_view reference,
                                     const std::filesystem::path& base);
bool has_child_element(const XmlNode& element, std::string_view name);

struct PlaceablesRead {
    std::vector<PlaceableGroup> groups;
    std::optional<std::string> placeables_xml;
};
PlaceablesRead read_placeables(ObjectReader& reader);

}  // namespace vrn
