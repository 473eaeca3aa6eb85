#pragma once
// How far everything of a map that is not a tree is drawn: one row per placeable, per placed
// file and per group of shapes built into the map i3d, with what of it is drawn too far.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/objects/objects.hpp"
#include "core/world/trees/trees.hpp"

namespace vrn {

enum class ObjectKind : std::uint8_t { Placeable, Reference, Builtin };
std::string_view object_kind_name(ObjectKind kind);

struct ObjectI3d {
    std::string file;
    ObjectSource source = ObjectSource::Map;
    std::uint64_t shapes = 0;
    std::optional<std::uint32_t> drawn;
};

struct FarNode {
    std::string node;
    std::optional<std::uint32_t> clip;
    std::uint64_t count = 0;
};

struct ObjectRow {
    std::string id;
    std::string name;
    ObjectKind kind = ObjectKind::Placeable;
    std::string category;
    ObjectSource source = ObjectSource::Map;
    std::optional<std::string> file;
    std::vector<ObjectI3d> i3ds;
    std::uint64_t count = 0;
    std::vector<std::pair<std::string, std::uint64_t>> placed_in;
    std::uint64_t shapes = 0;
    std::vector<ClipCount> drawn;
    std::vector<ClipCount> placed;
    std::uint64_t over_count = 0;
    std::vector<FarNode> far;
    bool can = true;
    std::optional<std::string> note;
    std::optional<std::string> hint;
};

struct ObjectClipScan {
    std::vector<ObjectRow> objects;
    std::uint64_t total = 0;
    std::uint64_t over = 0;
    std::vector<std::string> unread;
    std::uint32_t warn_at = clip_warn_at;
    std::uint32_t suggested = clip_warn_at;
};

// The terms the scan and the apply share: a distance shown (none for no limit), whether it is
// drawn too far, and how far a shape is drawn.
std::optional<std::uint32_t> shown_clip(double value);
bool drawn_too_far(double value);
double shape_drawn(const ObjectShape& shape);
// The farthest drawn shape of a file; no limit when it has none.
double farthest_shape(const ObjectFile& file);

ObjectClipScan object_rows(const PlacedObjects& objects);
Result<ObjectClipScan> scan_object_clips(const MapFiles& files);

}  // namespace vrn
