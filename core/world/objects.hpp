#pragma once
// Everything of a map that is not a tree and how far it is drawn: the shapes built into the map
// i3d, the files its reference nodes place, and the placeables of its default placeables list,
// each with the start-tag positions an edit needs. The reader here changes no file.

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
#include "core/formats/xml.hpp"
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
};

bool is_drawn_shape(const XmlNode& element);
// The own value of a node: its clipDistance, or no limit.
double own_clip(const XmlNode& element);
I3dRef read_object_file(ObjectReader& reader, const std::optional<std::filesystem::path>& resolved,
                        const std::string& reference);

// ---- placeables ----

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

struct ResolvedFile {
    std::optional<std::filesystem::path> path;
    ObjectSource source = ObjectSource::Map;
};

ResolvedFile resolve_placed_file(const MapFiles& files, std::string_view reference, const std::filesystem::path& base);
std::filesystem::path game_data_path(const std::filesystem::path& game_dir, std::string_view rest);
bool has_child_element(const XmlNode& element, std::string_view name);

struct PlaceablesRead {
    std::vector<PlaceableGroup> groups;
    std::optional<std::string> placeables_xml;
};
PlaceablesRead read_placeables(ObjectReader& reader);

// ---- the map's objects ----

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
};

Result<PlacedObjects> read_placed_objects(const MapFiles& files);

}  // namespace vrn
