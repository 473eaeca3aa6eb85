// The rows of the object clip scan.

#include "core/world/objects/scan.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/base/unicode.hpp"

namespace vrn {

namespace {

// Limit on what FarTally::list gives back. Names past it are dropped without a mark, so a full far
// list may not be the whole set; over_count is counted apart and is not cut.
constexpr std::size_t far_limit = 12;

// Searched for as substrings of text that row_hint has lowered first, so an entry with a capital
// letter would never match.
constexpr std::string_view background_words[] = {"background", "horizon", "panorama", "skybox", "outerbound",
                                                 "mapbound",   "mapbdy",  "boundary", "border", "boarder"};
// Plain "water" is left to has_water_piece, which wants it as a whole word; as a substring here it
// would also hit a name like "watermill".
constexpr std::string_view water_words[] = {"waterplane", "water_plane", "river", "lake", "pond", "ocean"};

constexpr struct {
    std::string_view unread_reference =
        "The file could not be read: how far its shapes are drawn is not known. The value on the placed node still holds it.";
    // Four slots filled in order by placeable_note: count, verb, verb, ending. For 2 it reads "2
    // of its i3d files are not the map's own and are left as they are." The template is parsed at
    // run time, so a slot too many throws instead of failing to compile.
    std::string_view not_own_some = "{} of its i3d files {} not the map's own and {} left as {}.";
    std::string_view not_own_all = "Its i3d files are not the map's own: they are not changed.";
    std::string_view game_files = "In the game's own files: they are not changed.";
} object_scan_texts;

// The smaller of two values; a NaN gives way to the other.
double smaller(double a, double b) {
    // Tested before std::min, whose result with a NaN depends on the argument order. With two NaNs
    // the result is NaN, which shown_clip turns into no limit.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

// Far nodes by name: the farthest distance met and the count added.
struct FarTally {
    // Sorted by name, which decides the order of nodes that tie on both distance and count in
    // list().
    std::map<std::string, FarNode> nodes;

    void add(const std::string& name, double drawn, std::uint64_t count) {
        // A new node starts at count 0, so the line below adds to new and known names alike.
        // Adding "a" with 1 and again with 2 leaves one node with count 3.
        auto [it, fresh] = nodes.try_emplace(name, FarNode{name, shown_clip(drawn), 0});
        it->second.count += count;
        // Compares shown distances, not raw ones, so the clip kept is one a reader of the row can
        // also see.
        if (!fresh && farther_clip(shown_clip(drawn), it->second.clip)) it->second.clip = shown_clip(drawn);
    }
    std::vector<FarNode> list() const {
        std::vector<FarNode> out;
        for (const auto& [name, node] : nodes) out.push_back(node);
        // Farthest first, then the higher count. The second test is reached only when a is not
        // farther than b; asking the reverse leaves just equal distances for the count to decide.
        std::stable_sort(out.begin(), out.end(), [](const FarNode& a, const FarNode& b) {
            if (farther_clip(a.clip, b.clip)) return true;
            return !farther_clip(b.clip, a.clip) && a.count > b.count;
        });
        // Cut only after the sort, so it is the nearest and rarest nodes that go.
        if (out.size() > far_limit) out.resize(far_limit);
        return out;
    }
};

// The group's own note wins. Otherwise a group that can be changed gets a note only if some files
// stay as they are, and one that cannot be changed gets a reason chosen by its source.
std::optional<std::string> placeable_note(const PlaceableGroup& group, bool can, std::uint64_t not_own) {
    if (group.note) return group.note;
    if (can) {
        if (not_own == 0) return std::nullopt;
        const bool one = not_own == 1;
        return fmt::format(fmt::runtime(object_scan_texts.not_own_some), not_own, one ? "is" : "are",
                           one ? "is" : "are", one ? "it is" : "they are");
    }
    return std::string(group.source == ObjectSource::Game ? object_scan_texts.game_files
                                                          : object_scan_texts.not_own_all);
}

// Must not be called with an I3dTree: what read_file_of finds no file for is taken as I3dUnread,
// and std::get throws on another alternative. placeable_row filters the trees out first.
ObjectI3d placeable_i3d(const I3dRef& ref) {
    if (const ObjectFile* file = read_file_of(ref)) {
        ObjectI3d out{file->path, file->own ? ObjectSource::Map : ObjectSource::Game, file->shapes.size(),
                      std::nullopt};
        // With no shapes drawn stays empty, which is also how no limit is shown; the shape count
        // tells the two apart.
        if (!file->shapes.empty()) out.drawn = shown_clip(farthest_shape(*file));
        return out;
    }
    return {std::get<I3dUnread>(ref).name, ObjectSource::Unread, 0, std::nullopt};
}

// Folds all i3d files of one group into a single row. The copies are alike, so one far shape puts
// the whole group over: with 5 placed and shapes at 50 and without limit, drawn is one entry of no
// limit for 5, and over_count is 5.
std::optional<ObjectRow> placeable_row(const PlaceableGroup& group, const PlacedObjects& objects) {
    std::uint64_t shapes = 0, not_own = 0;
    bool can = false, all_read = true;
    double drawn = -clip_no_limit;
    FarTally far;
    for (const I3dRef& ref : group.i3ds) {
        const ObjectFile* file = read_file_of(ref);
        all_read = all_read && file;
        can = can || (file && file->own);
        // An unread file counts as not own too, since it cannot be changed either.
        if (!file || !file->own) ++not_own;
        if (!file) continue;
        shapes += file->shapes.size();
        for (const ObjectShape& shape : file->shapes) {
            drawn = std::max(drawn, shape_drawn(shape));
            if (drawn_too_far(shape_drawn(shape))) far.add(shape.path, shape_drawn(shape), 1);
        }
    }
    // A group is left out only when it surely has nothing to show. An unread file may still hold
    // shapes, and a note has to reach the reader, so either keeps the row.
    if (shapes == 0 && !group.note && all_read) return std::nullopt;
    ObjectRow row;
    row.id = fmt::format("placeable:{}", group.key);
    row.name = group.name;
    row.kind = ObjectKind::Placeable;
    row.category = group.category;
    row.source = group.source;
    row.file = group.file;
    for (const I3dRef& ref : group.i3ds)
        if (!std::holds_alternative<I3dTree>(ref)) row.i3ds.push_back(placeable_i3d(ref));
    row.count = group.count;
    if (objects.placeables_xml) row.placed_in.emplace_back(*objects.placeables_xml, group.count);
    row.shapes = shapes;
    // Without shapes drawn still holds its negative start value, so it may be used only behind
    // this test and the one below.
    if (shapes > 0) row.drawn.emplace_back(shown_clip(drawn), group.count);
    row.over_count = shapes > 0 && drawn_too_far(drawn) ? group.count : 0;
    row.far = far.list();
    row.can = can;
    row.note = placeable_note(group, can, not_own);
    return row;
}

// Makes one row for all placements under the same key. refs must not be empty, as the file of the
// first stands for all; object_rows only builds lists with at least one entry.
std::optional<ObjectRow> reference_row(const std::string& key, const std::vector<const PlacedReference*>& refs,
                                       const PlacedObjects& objects) {
    const I3dRef& first = refs.front()->file;
    if (std::holds_alternative<I3dTree>(first)) return std::nullopt;
    const ObjectFile* file = read_file_of(first);
    ObjectRow row;
    row.id = fmt::format("ref:{}", key);
    row.name = tree_file_name(key);
    row.kind = ObjectKind::Reference;
    row.category = "object";
    if (file) {
        row.file = file->path;
        row.shapes = file->shapes.size();
        // Game needs both signs: the file is not the map's own and the key starts with '$'. Any
        // other file that was read counts as the map's.
        row.source = !file->own && key.starts_with('$') ? ObjectSource::Game : ObjectSource::Map;
    } else {
        row.source = ObjectSource::Unread;
        row.file = std::get<I3dUnread>(first).name;
        row.note = std::string(object_scan_texts.unread_reference);
    }
    std::vector<std::optional<std::uint32_t>> drawn, placed;
    // The farthest node limit among the placements, NaN left out. It bounds the far shapes below,
    // so that loop has to run after this one.
    double cap = 0;
    for (const PlacedReference* ref : refs) {
        const double node = smaller(ref->own, ref->above);
        // The tightest limit wins: with own 300, above 200 and a farthest shape at 500 the
        // placement is drawn to 200. For an unread file only the node limits are known.
        const double distance = file ? smaller(node, farthest_shape(*file)) : node;
        if (drawn_too_far(distance)) ++row.over_count;
        drawn.push_back(shown_clip(distance));
        placed.push_back(shown_clip(ref->own));
        if (!std::isnan(node)) cap = std::max(cap, node);
    }
    row.drawn = clip_histogram(drawn);
    row.placed = clip_histogram(placed);
    if (file) {
        FarTally far;
        for (const ObjectShape& shape : file->shapes) {
            const double limited = smaller(shape_drawn(shape), cap);
            // Each far shape is counted once per placement that is too far, not once per file, so
            // over_count must be final here.
            if (drawn_too_far(limited)) far.add(shape.path, limited, row.over_count);
        }
        row.far = far.list();
    }
    row.count = refs.size();
    row.placed_in.emplace_back(objects.map_i3d, refs.size());
    return row;
}

// Shortens a path to the part below its group. A path outside the group, or one that is nothing
// but the group, stays whole so that the node keeps a name.
std::string far_node_name(const std::string& path, const std::string& group) {
    if (!path.starts_with(group)) return path;
    std::string_view rest = std::string_view(path).substr(group.size());
    while (rest.starts_with(label_separator)) rest.remove_prefix(label_separator.size());
    return rest.empty() ? path : std::string(rest);
}

ObjectRow builtin_row(const std::string& group, const std::vector<const ObjectShape*>& shapes,
                      const PlacedObjects& objects) {
    ObjectRow row;
    row.id = fmt::format("built:{}", group);
    const std::size_t cut = group.rfind(label_separator);
    row.name = cut == std::string::npos ? group : group.substr(cut + label_separator.size());
    row.kind = ObjectKind::Builtin;
    row.source = ObjectSource::Builtin;
    row.category = "built in";
    row.file = group;
    // Every built-in shape is an object of its own, so both counts are the same number and
    // over_count below goes up per shape.
    row.count = row.shapes = shapes.size();
    row.placed_in.emplace_back(objects.map_i3d, shapes.size());
    std::vector<std::optional<std::uint32_t>> drawn;
    FarTally far;
    for (const ObjectShape* shape : shapes) {
        const double distance = shape_drawn(*shape);
        drawn.push_back(shown_clip(distance));
        if (!drawn_too_far(distance)) continue;
        ++row.over_count;
        far.add(far_node_name(shape->path, group), distance, 1);
    }
    row.drawn = clip_histogram(drawn);
    row.far = far.list();
    return row;
}

// Finds "water" as a whole piece between spaces, slashes and U+203A signs. "props/water 01" holds
// it, "watermill" does not. The text must be lowered already.
bool has_water_piece(std::string_view text) {
    std::string spaced(text);
    // The sign takes three bytes in UTF-8, and all three must go or stray bytes would stick to the
    // next piece.
    for (std::size_t at = 0; (at = spaced.find("\u203A", at)) != std::string::npos;) spaced.replace(at, 3, " ");
    std::replace(spaced.begin(), spaced.end(), '/', ' ');
    std::size_t at = 0;
    // The end itself is allowed as a start, which gives one last empty piece; after it at is size
    // + 1 and the loop ends.
    while (at <= spaced.size()) {
        std::size_t next = spaced.find(' ', at);
        if (next == std::string::npos) next = spaced.size();
        if (std::string_view(spaced).substr(at, next - at) == "water") return true;
        at = next + 1;
    }
    return false;
}

// Background returns at once, while water is only remembered, because a later text can still hold
// a background word: a row named "lake" with a far node "horizon_1" gives "background".
std::optional<std::string> row_hint(const ObjectRow& row) {
    std::vector<std::string> looked{row.name};
    if (row.file) looked.push_back(*row.file);
    for (const FarNode& node : row.far) looked.push_back(node.node);
    bool water = false;
    for (const std::string& text : looked) {
        const std::string lowered = ascii_lower(text);
        const auto holds = [&](std::string_view word) { return lowered.find(word) != std::string::npos; };
        if (std::any_of(std::begin(background_words), std::end(background_words), holds)) return "background";
        water = water || std::any_of(std::begin(water_words), std::end(water_words), holds) || has_water_piece(lowered);
    }
    return water ? std::optional<std::string>("water") : std::nullopt;
}

std::optional<std::uint32_t> farthest_of(const std::vector<ClipCount>& drawn) {
    // Starts at 0, not at none, because none means no limit. A row with nothing drawn therefore
    // compares as distance 0.
    std::optional<std::uint32_t> best = 0;
    for (const auto& [clip, count] : drawn)
        if (farther_clip(clip, best)) best = clip;
    return best;
}

}  // namespace

std::string_view object_kind_name(ObjectKind kind) {
    // Indexed by the enum value: the order must be that of ObjectKind, and a new kind needs its
    // name here or the read runs past the end.
    constexpr std::string_view names[] = {"placeable", "reference", "builtin"};
    return names[static_cast<std::size_t>(kind)];
}

std::optional<std::uint32_t> shown_clip(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return round_clip(value);
}

// Tests the rounded value, so the verdict agrees with the distance shown. A value that rounds to
// exactly clip_warn_at is not too far; no limit is.
bool drawn_too_far(double value) { return !std::isfinite(value) || round_clip(value) > clip_warn_at; }

double shape_drawn(const ObjectShape& shape) { return smaller(shape.own, shape.above); }

double farthest_shape(const ObjectFile& file) {
    // With no limit for a shapeless file, the smaller() in reference_row leaves the node's own
    // distance standing.
    if (file.shapes.empty()) return clip_no_limit;
    double best = -clip_no_limit;
    for (const ObjectShape& shape : file.shapes) best = std::max(best, shape_drawn(shape));
    return best;
}

// Builds the rows from placeables, then references, then built-in shapes, and only then hints,
// sorts and sums them. The maps walk their keys in order, so equal input gives equal output.
ObjectClipScan object_rows(const PlacedObjects& objects) {
    ObjectClipScan scan;
    for (const PlaceableGroup& group : objects.placeables)
        if (auto row = placeable_row(group, objects)) scan.objects.push_back(std::move(*row));
    // Holds pointers into objects, which stays unchanged and alive for the whole call.
    std::map<std::string, std::vector<const PlacedReference*>> by_key;
    for (const PlacedReference& ref : objects.references) by_key[ref.key].push_back(&ref);
    for (const auto& [key, refs] : by_key)
        if (auto row = reference_row(key, refs, objects)) scan.objects.push_back(std::move(*row));
    std::map<std::uint64_t, std::vector<const ObjectShape*>> by_group;
    for (const ObjectShape& shape : objects.builtin) by_group[shape.group].push_back(&shape);
    // The group number is used as an unchecked index, so each shape's group must lie within
    // objects.groups.
    for (const auto& [index, shapes] : by_group)
        scan.objects.push_back(builtin_row(objects.groups[index], shapes, objects));

    // Needs finished rows, since the hint also looks at the far nodes.
    for (ObjectRow& row : scan.objects) row.hint = row_hint(row);
    // Farthest first, then more copies too far, then more copies, then the name. Rows equal in all
    // four keep the order they were built in.
    std::stable_sort(scan.objects.begin(), scan.objects.end(), [](const ObjectRow& a, const ObjectRow& b) {
        const auto fa = farthest_of(a.drawn), fb = farthest_of(b.drawn);
        if (fa != fb) return farther_clip(fa, fb);
        if (a.over_count != b.over_count) return a.over_count > b.over_count;
        if (a.count != b.count) return a.count > b.count;
        return a.name < b.name;
    });
    for (const ObjectRow& row : scan.objects) {
        scan.total += row.count;
        scan.over += row.over_count;
    }
    scan.unread = objects.unread;
    return scan;
}

Result<ObjectClipScan> scan_object_clips(const MapFiles& files) {
    auto objects = read_placed_objects(files);
    if (!objects) return fail(std::move(objects.error()));
    return object_rows(*objects);
}

}  // namespace vrn
