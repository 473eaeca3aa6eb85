#pragma once
// One object i3d file read into its drawn shapes, and the state every reading of a map's objects
// shares, so that each file is read once. Nothing here writes a file.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// A node without a clip distance of its own is drawn without limit.
inline constexpr double clip_no_limit = std::numeric_limits<double>::infinity();

enum class ObjectSource : std::uint8_t { Game, Map, Mod, Builtin, Unread };
std::string_view object_source_name(ObjectSource source);

struct ObjectShape {
    std::optional<std::size_t> enclosing;  // nearest drawn shape above, in the same list
    std::string path;
    double own = clip_no_limit;
    double above = clip_no_limit;
    std::uint64_t pos = 0;
    std::uint64_t group = 0;  // built into the map i3d: index into PlacedObjects::groups
};

struct ObjectFile {
    std::string path;  // map-relative for the map's own files, else the reference first met
    std::vector<ObjectShape> shapes;
    bool own = false;
};

struct I3dTree {};
struct I3dUnread {
    std::string name;
};
using I3dRef = std::variant<std::shared_ptr<const ObjectFile>, I3dTree, I3dUnread>;

const ObjectFile* read_file_of(const I3dRef& ref);

// The state one reading of a map's objects shares: every i3d is read at most once.
struct ObjectReader {
    const MapFiles& files;
    std::map<std::string, I3dRef> cache;  // by path compared component by component
    std::set<std::string> unread;
    // With `keep_texts`, the texts of the map's own files read, by map-relative path (an apply
    // edits them without reading them again).
    bool keep_texts = false;
    std::map<std::string, std::shared_ptr<const TextDoc>> texts;
};

bool is_drawn_shape(const XmlNode& element);
// The own value of a node: its clipDistance, or no limit.
double own_clip(const XmlNode& element);
I3dRef read_object_file(ObjectReader& reader, const std::optional<std::filesystem::path>& resolved,
                        const std::string& reference);

}  // namespace vrn
