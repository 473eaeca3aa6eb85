#pragma once
// Everything of a map that is not a tree and how far it is drawn: the shapes built into the map
// i3d, the files its reference nodes place, and the placeables of its default placeables list,
// each with the start-tag positions an edit needs. The reader here changes no file.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/objects/files.hpp"
#include "core/world/objects/placeables.hpp"

namespace vrn {

struct PlacedReference {
    std::string key;
    I3dRef file;
    std::uint64_t pos = 0;
    double own = clip_no_limit;
    double above = clip_no_limit;
};

struct PlacedObjects {
    std::string map_i3d;
    std::vector<PlacedReference> references;
    std::vector<ObjectShape> builtin;
    std::vector<std::string> groups;
    std::vector<PlaceableGroup> placeables;
    std::vector<std::string> unread;
    std::optional<std::string> placeables_xml;
    std::map<std::string, std::shared_ptr<const TextDoc>> texts;  // kept when asked, see ObjectReader
};

Result<PlacedObjects> read_placed_objects(const MapFiles& files, bool keep_texts = false);

}  // namespace vrn
