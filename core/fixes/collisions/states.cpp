// Where each collision finding's node stands now, read from its i3d and the i3d's shapes file: still
// detailed, replaced by a simple collision (cooked or not), without a body, out of reach, or gone.

#include "core/fixes/collisions/collisions.hpp"
#include "core/fixes/collisions/nodes.hpp"
#include "core/fixes/collisions/mesh.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/steps/physics.hpp"
#include "core/formats/shapes/shapes.hpp"

namespace vrn {

namespace fs = std::filesystem;

// Named rather than anonymous: the unity build joins this file with the other fix steps.
namespace collision_reading {

// What the notes of the states say.
constexpr struct {
    std::string_view i3d_moved = "the i3d is not where it was when the TestRunner ran";
    std::string_view i3d_unreadable = "the i3d cannot be read";
    std::string_view shapes_outside = "its shapes file {} lies outside the map folder";
    std::string_view shapes_missing = "its shapes file {} is not in the map";
    std::string_view dynamic_drawn =
        "a dynamic body that is drawn: its body cannot move to a simple collision below it without changing the "
        "hierarchy";
    std::string_view compound =
        "part of a compound body: its collision cannot be replaced without changing the hierarchy";
    std::string_view mesh_missing = "its mesh (shape {}) is not in {}";
    std::string_view uncooked = "{} (shape {}) needs its {} cooked";
    std::string_view triangle_mesh = "triangle mesh";
    std::string_view skinned =
        "it is skinned (its mesh bends with bones), so a fixed simple collision would not follow it: give it a "
        "collision in GIANTS Editor";
    std::string_view not_a_mesh = "it is a {} with no mesh of its own, so there is nothing to simplify";
    std::string_view no_path = "the TestRunner gave no index path for it, so it cannot be found in the i3d";
    std::string_view other_node = "another node ({}) is at its place in the i3d now";
    std::string_view no_node = "the node is not there any more";
    std::string_view convex_hull = "convex hull";
    std::string_view other_copy =
        "two copies match its index path: top-level node {} of the Scene was taken (its first position counted "
        "from 1); top-level node {} (counted from 0) matches as well";
    std::string_view no_collision = "it has no collision to simplify (collision=\"false\")";
    std::string_view kept_small = "its mesh of {} is no more than a simple collision has, so it is kept as it is";
    std::string_view kept_empty =
        "its mesh has no whole triangle with an area at a finite place, so there is nothing to simplify";
} state_texts;

constexpr std::string_view kStateNames[] = {"todo", "done", "unbaked", "no_body", "blocked", "gone", "kept"};

// "node NAME (-1|a|b) has a collision with N tris" taken apart; none without an index path.
std::optional<NamedPath> named_path(std::string_view text) {
    const std::string label = collision_node_label(text);
    std::string_view head = text.substr(0, text.find(" has "));
    const std::size_t open = head.rfind("(-1");
    const std::size_t close = head.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    auto positions = read_node_index_path(head.substr(open + 1, close - open - 1));
    if (!positions) return std::nullopt;
    return NamedPath{label, std::move(*positions)};
}

// The first positions the path's first level may stand for, the one its run's base gives first
// (counted from 1 while the base is unknown).
std::vector<std::uint64_t> first_candidates(const NamedPath& path, FirstLevelBase base) {
    const std::uint64_t first = path.positions.empty() ? 0 : path.positions.front();
    if (first == 0) return {first};
    if (base == FirstLevelBase::Zero) return {first, first - 1};
    return {first - 1, first};
}

std::size_t top_level_count(const XmlNode& scene) {
    std::size_t count = 0;
    for (const XmlNode child : scene.child_elements()) count += child.is_element();
    return count;
}

FirstLevelBase base_shown(const NamedPath& path, std::optional<std::size_t> top_level) {
    if (path.positions.empty()) return FirstLevelBase::Unknown;
    if (path.positions.front() == 0) return FirstLevelBase::Zero;
    if (top_level && *top_level >= 1 && path.positions.front() == *top_level) return FirstLevelBase::One;
    return FirstLevelBase::Unknown;
}

FindingNode finding_node(const XmlDocument& xml, std::string_view text, FirstLevelBase base) {
    const auto path = named_path(text);
    if (!path) return {{}, std::string(state_texts.no_path), {}};
    const XmlNode scene = first_scene_element(xml);
    const std::vector<std::uint64_t> candidates = first_candidates(*path, base);
    std::vector<std::pair<std::uint64_t, XmlNode>> named;  // candidates with a node of the finding's name
    std::optional<XmlNode> other;
    for (const std::uint64_t candidate : candidates) {
        const auto found = scene ? follow_node_path(scene, candidate, path->positions, {}) : std::nullopt;
        if (!found) continue;
        if (found->node.attribute("name") == std::string_view(path->name))
            named.emplace_back(candidate, found->node);
        else if (!other)
            other = found->node;
    }
    if (named.empty() && other)
        return {{}, fmt::format(fmt::runtime(state_texts.other_node), other->attribute("name").value_or("?")), {}};
    if (named.empty()) return {{}, std::string(state_texts.no_node), {}};
    FindingNode out{named.front().second, {}, {}};
    if (named.size() > 1 && base == FirstLevelBase::Unknown)
        out.other_copy = fmt::format(fmt::runtime(state_texts.other_copy), named[0].first + 1, named[1].first + 1);
    return out;
}

bool is_moving(const XmlNode& node) {
    return attribute_is_true(node, "dynamic") || attribute_is_true(node, "kinematic");
}

bool has_body(const XmlNode& node) {
    return attribute_is_true(node, "static") || is_moving(node) || attribute_is_true(node, "compoundChild");
}

std::optional<std::uint32_t> shape_id_of(const XmlNode& node) {
    return read_game_u32(node.attribute("shapeId").value_or(""));
}

// The i3d with its shapes file, each read once for all the findings in it.
struct LoadedI3d {
    std::optional<XmlDocument> xml;
    std::string problem;                                 // why there is no document
    std::string shapes_name;                             // map path of the shapes file it names, empty when none
    std::optional<Result<EncipheredShapesFile>> shapes;  // read on first need
};

// The shapes file as the i3d names it, empty when it names none.
std::string external_shapes_name(const XmlDocument& xml) {
    const XmlNode shapes = xml.root().child("Shapes");
    return slash_path(trim_white_space(shapes ? shapes.attribute("externalShapesFile").value_or("") : ""));
}

// Its map path, beside the i3d; none when the name climbs out of the map.
std::optional<std::string> shapes_map_path(std::string_view i3d, const std::string& external) {
    const std::string i3d_path = slash_path(i3d);
    const std::size_t slash = i3d_path.rfind('/');
    return collapse_dot_segments(slash == std::string::npos ? external : i3d_path.substr(0, slash + 1) + external);
}

LoadedI3d load_i3d(const fs::path& map_dir, const std::string& file) {
    LoadedI3d loaded;
    const auto doc = read_map_file_doc(map_dir, file);
    if (!doc) {
        loaded.problem = state_texts.i3d_moved;
        return loaded;
    }
    auto parsed = parse_xml(doc->text, file);
    if (!parsed) {
        loaded.problem = state_texts.i3d_unreadable;
        return loaded;
    }
    loaded.xml = std::move(*parsed);
    const std::string external = external_shapes_name(*loaded.xml);
    if (external.empty()) return loaded;
    const auto shapes = shapes_map_path(file, external);
    loaded.shapes_name = shapes.value_or(external);
    if (!shapes) loaded.shapes = fail_msg(fmt::format(fmt::runtime(state_texts.shapes_outside), external));
    return loaded;
}

// The shapes file, read the first time a finding needs it; none when the i3d names none.
const Result<EncipheredShapesFile>* shapes_of(const fs::path& map_dir, LoadedI3d& loaded) {
    if (loaded.shapes_name.empty()) return nullptr;
    if (!loaded.shapes) {
        const auto path = inside_map_file(map_dir, loaded.shapes_name);
        if (!path) {
            loaded.shapes = fail_msg(fmt::format(fmt::runtime(state_texts.shapes_outside), loaded.shapes_name));
        } else if (!path_is_file(*path)) {
            loaded.shapes = fail_msg(fmt::format(fmt::runtime(state_texts.shapes_missing), loaded.shapes_name));
        } else {
            loaded.shapes = read_shapes_file_as_it_lies(*path, loaded.shapes_name);
        }
    }
    return &*loaded.shapes;
}

// The cooked data the game needs for a body: a convex hull for moving bodies, triggers and the
// pieces of a moving compound, a triangle mesh for the rest.
ShapeAttachmentKind needed_cook_kind(const XmlNode& node) {
    if (is_moving(node) || attribute_is_true(node, "trigger")) return ShapeAttachmentKind::ConvexHull;
    if (attribute_is_true(node, "compoundChild"))
        for (XmlNode up = node.parent(); up && up.is_element(); up = up.parent())
            if (attribute_is_true(up, "compound") && is_moving(up)) return ShapeAttachmentKind::ConvexHull;
    return ShapeAttachmentKind::TriangleMesh;
}

// What one simple collision's shape holds: its triangles, and why it is not cooked yet (empty when
// it carries the kind its body needs).
struct SimpleCollisionRead {
    std::uint64_t triangles = 0;
    std::string uncooked;
};

SimpleCollisionRead read_simple_collision(const XmlNode& collision, const EncipheredShapesFile* shapes) {
    const ShapeAttachmentKind needed = needed_cook_kind(collision);
    const std::optional<std::uint32_t> id = shape_id_of(collision);
    const ShapesEntityPlace* entity = shapes && id ? find_shapes_entity(*shapes, *id) : nullptr;
    SimpleCollisionRead read;
    if (entity) {
        auto record = parse_shape_record(entity_data(*shapes, *entity), shapes->version);
        if (record) {
            read.triangles = record->indices.size() / 3;
            if (std::ranges::any_of(record->attachments,
                                    [&](const ShapeAttachment& a) { return attachment_kind(a) == needed; }))
                return read;
        }
    }
    read.uncooked =
        fmt::format(fmt::runtime(state_texts.uncooked), collision.attribute("name").value_or(""),
                    collision.attribute("shapeId").value_or("?"),
                    needed == ShapeAttachmentKind::ConvexHull ? state_texts.convex_hull : state_texts.triangle_mesh);
    return read;
}

// The simple collisions that took the node's place: non-renderable Shape children with a body;
// only the one the simplification made when there is one, as others were there beside the body.
std::vector<XmlNode> simple_collisions(const XmlNode& node) {
    std::vector<XmlNode> found, made;
    const std::string made_name = std::string(node.attribute("name").value_or("")) + std::string(kCollisionChildSuffix);
    for (const XmlNode child : node.child_elements()) {
        if (child.name() != "Shape" || !attribute_is_true(child, "nonRenderable") || !has_body(child)) continue;
        found.push_back(child);
        if (child.attribute("name") == std::string_view(made_name)) made.push_back(child);
    }
    return made.empty() ? found : made;
}

CollisionStateRead detailed_state(const XmlNode& node, const Result<EncipheredShapesFile>* shapes,
                                  std::string_view shapes_name) {
    if (attribute_is_true(node, "compound") || attribute_is_true(node, "compoundChild"))
        return {CollisionState::Blocked, std::string(state_texts.compound)};
    if (attribute_is_true(node, "dynamic") && !attribute_is_true(node, "nonRenderable"))
        return {CollisionState::Blocked, std::string(state_texts.dynamic_drawn)};
    if (node.attribute("skinBindNodeIds")) return {CollisionState::Blocked, std::string(state_texts.skinned)};
    const std::optional<std::uint32_t> id = shape_id_of(node);
    if (!id && node.name() != "Shape")
        return {CollisionState::Blocked, fmt::format(fmt::runtime(state_texts.not_a_mesh), node.name())};
    if (!shapes) return {CollisionState::Todo, {}};
    if (!*shapes) return {CollisionState::Blocked, shapes->error().message()};
    const ShapesEntityPlace* entity = id ? find_shapes_entity(**shapes, *id) : nullptr;
    if (!entity)
        return {CollisionState::Blocked, fmt::format(fmt::runtime(state_texts.mesh_missing),
                                                     node.attribute("shapeId").value_or("?"), shapes_name)};
    const auto record = parse_shape_record(entity_data(**shapes, *entity), (*shapes)->version);
    if (record && (record->options & shape_options::kSkinning))
        return {CollisionState::Blocked, std::string(state_texts.skinned)};
    if (const auto kept = record ? never_simpler(record->positions, record->indices) : std::nullopt)
        return {CollisionState::Kept,
                *kept == 0 ? std::string(state_texts.kept_empty)
                           : fmt::format(fmt::runtime(state_texts.kept_small), plural_count(*kept, "triangle"))};
    return {CollisionState::Todo, {}};
}

CollisionStateRead finding_state(const fs::path& map_dir, LoadedI3d& loaded, const FindingNode& found) {
    if (!loaded.xml) return {CollisionState::Blocked, loaded.problem};
    const XmlNode node = found.node;
    if (!node) return {CollisionState::Gone, found.gone};
    if (has_body(node) && node.attribute("collision") && !attribute_is_true(node, "collision"))
        return {CollisionState::NoBody, std::string(state_texts.no_collision)};
    if (has_body(node)) return detailed_state(node, shapes_of(map_dir, loaded), loaded.shapes_name);
    const std::vector<XmlNode> collisions = simple_collisions(node);
    if (collisions.empty()) return {CollisionState::NoBody, {}};
    const Result<EncipheredShapesFile>* shapes = shapes_of(map_dir, loaded);
    if (shapes && !*shapes) return {CollisionState::Blocked, shapes->error().message()};
    std::vector<std::string> notes;
    std::uint64_t triangles = 0;
    for (const XmlNode& collision : collisions) {
        SimpleCollisionRead read = read_simple_collision(collision, shapes ? &**shapes : nullptr);
        triangles += read.triangles;
        if (!read.uncooked.empty()) notes.push_back(std::move(read.uncooked));
    }
    if (notes.empty()) return {CollisionState::Done, {}, triangles};
    return {CollisionState::Unbaked, fmt::format("{}", fmt::join(notes, "; ")), triangles};
}

}  // namespace collision_reading

using namespace collision_reading;

std::string_view collision_state_name(CollisionState state) { return kStateNames[static_cast<std::size_t>(state)]; }

std::string collision_node_label(std::string_view item_text) {
    std::string_view node = trim_white_space(item_text.substr(0, item_text.find(" has ")));
    if (node.starts_with("node")) node = trim_white_space(node.substr(4));
    if (const std::size_t cut = node.rfind(" ("); cut != std::string_view::npos) node = node.substr(0, cut);
    return std::string(trim_white_space(node));
}

namespace collision_reading {

// What findings show of their run's base; findings that show both counts tell nothing.
struct BaseSeen {
    bool zero = false;
    bool one = false;
    void add(FirstLevelBase shown) {
        zero |= shown == FirstLevelBase::Zero;
        one |= shown == FirstLevelBase::One;
    }
    FirstLevelBase base() const {
        if (zero == one) return FirstLevelBase::Unknown;
        return zero ? FirstLevelBase::Zero : FirstLevelBase::One;
    }
};

// The findings' states read with a base, and what their i3d files show of the run's base; whether
// any finding had two copies to choose from.
struct StatesPass {
    std::vector<CollisionStateRead> states;
    BaseSeen seen;
    bool two_copies = false;
};

// Each i3d (and its shapes file) is read once, for all its findings, and let go before the next.
StatesPass read_states_pass(const fs::path& map_dir, std::span<const FilePair> findings, FirstLevelBase base) {
    std::map<std::string_view, std::vector<std::size_t>> by_file;
    for (std::size_t i = 0; i < findings.size(); ++i) by_file[findings[i].first].push_back(i);
    StatesPass pass{std::vector<CollisionStateRead>(findings.size()), {}, false};
    for (const auto& [file, positions] : by_file) {
        LoadedI3d loaded = load_i3d(map_dir, std::string(file));
        const XmlNode scene = loaded.xml ? first_scene_element(*loaded.xml) : XmlNode();
        const std::optional<std::size_t> top_level = scene ? std::optional(top_level_count(scene)) : std::nullopt;
        std::map<std::size_t, std::size_t> first_of_node;  // start of the node's tag -> its first finding
        for (const std::size_t i : positions) {
            if (const auto path = named_path(findings[i].second)) pass.seen.add(base_shown(*path, top_level));
            const FindingNode found = loaded.xml ? finding_node(*loaded.xml, findings[i].second, base) : FindingNode{};
            pass.states[i] = finding_state(map_dir, loaded, found);
            pass.states[i].other_copy = found.other_copy;
            pass.two_copies |= !found.other_copy.empty();
            if (!found.node) continue;
            const auto [first, added] = first_of_node.try_emplace(found.node.start(), i);
            if (!added) pass.states[i].same_node_as = first->second;
        }
    }
    return pass;
}

CollisionRunRead read_collision_run(const fs::path& map_dir, std::span<const FilePair> findings) {
    BaseSeen by_texts;
    for (const auto& [file, text] : findings)
        if (const auto path = named_path(text)) by_texts.add(base_shown(*path, std::nullopt));
    StatesPass pass = read_states_pass(map_dir, findings, by_texts.base());
    // The Scenes showed a base the texts alone did not: read again where it decides between copies.
    FirstLevelBase used = by_texts.base();
    if (pass.seen.base() != used && pass.two_copies)
        pass = read_states_pass(map_dir, findings, used = pass.seen.base());
    return {std::move(pass.states), used};
}

}  // namespace collision_reading

std::vector<CollisionStateRead> read_collision_states(const fs::path& map_dir, std::span<const FilePair> findings) {
    return read_collision_run(map_dir, findings).states;
}

}  // namespace vrn
