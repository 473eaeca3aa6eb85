// Simplifying the detailed collisions of one i3d: each node gets a copy of its mesh with far fewer
// triangles (or its hull) as a new record of the shapes file and a non-renderable collision child
// carrying its body; then GIANTS Editor saves the i3d, which cooks the new shapes' physics data.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/run/editor.hpp"
#include "core/fixes/collisions/mesh.hpp"
#include "core/fixes/collisions/nodes.hpp"
#include "core/fixes/collisions/collisions.hpp"
#include "core/fixes/steps/physics.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace collision_simplifying {

using namespace collision_reading;

// What the simplification says about the collisions it leaves undone.
constexpr struct {
    std::string_view left = "{}: {}";
    std::string_view already_simple = "its collision is not the detailed one any more";
    std::string_view no_body = "it has no rigid body any more";
    std::string_view gone = "the node is not there any more";
    std::string_view inline_mesh = "its mesh is not in a shapes file: save the i3d in GIANTS Editor first";
    std::string_view mesh_unreadable = "its mesh (shape {}) cannot be read: {}";
    std::string_view unreadable_i3d = "{} cannot be read: {}";
    std::string_view not_written = "{} could not be written ({}); every file was put back as it was";
    std::string_view not_cooked = "{}: simplified, still to cook: {} ({})";
    std::string_view cook_left = "{} ({})";
    std::string_view no_editor = "GIANTS Editor is not set in Settings, so it cooks it the next time it saves the i3d";
    std::string_view save_failed = "GIANTS Editor's save failed: {}";
    std::string_view not_simpler =
        "it could not be simplified: its mesh of {} gives no simple collision with fewer triangles, so it is left "
        "as it is";
    std::string_view with_copy = "{} ({})";
    std::string_view with_note = "{} ({})";
    std::string_view wider_bound = "kept within {:.1f}% of its size: the game's triangle limit needs a wider bound";
    std::string_view no_bound = "cut down to the game's triangle limit: no bound it was tried at fits under it";
} texts;

// What the answer says of a simple collision whose shape the cap let stray past the usual bound.
std::string bound_note(const CollisionMesh& simple) {
    if (!simple.wider_bound) return {};
    if (!std::isfinite(*simple.wider_bound)) return std::string(texts.no_bound);
    // Rounded up, so that the answer never promises more than the check held.
    return fmt::format(fmt::runtime(texts.wider_bound), std::ceil(*simple.wider_bound * 1000) / 10);
}

// The attributes that make the body; they move from the detailed node to its collision child.
constexpr std::string_view kTrigger = "trigger";

std::string reason_for(const CollisionStateRead& state) {
    switch (state.state) {
        case CollisionState::Done:
        case CollisionState::Unbaked: return std::string(texts.already_simple);
        case CollisionState::NoBody: return state.note.empty() ? std::string(texts.no_body) : state.note;
        case CollisionState::Gone: return state.note.empty() ? std::string(texts.gone) : state.note;
        default: return state.note;
    }
}

std::uint64_t largest_node_id(const XmlDocument& xml) {
    std::uint64_t largest = 0;
    for (const XmlNode node : xml.root().descendants()) {
        if (!node.is_element()) continue;
        if (const auto id = read_game_unsigned(node.attribute("nodeId").value_or(""))) largest = std::max(largest, *id);
    }
    return largest;
}

std::string first_material(const XmlNode& node) {
    const std::string_view ids = trim_white_space(node.attribute("materialIds").value_or(""));
    return std::string(ids.substr(0, ids.find_first_of(", \t")));
}

// The simple mesh for the node's body. Bodies the game cooks as a convex hull (dynamic, kinematic,
// triggers) get the hull of the detailed mesh itself: the game would hull any mesh it is given, so a
// decimated copy would only lose detail the hull keeps (its vertices are the mesh's own, so it is
// exact and never leaves the mesh's bounds). A hull with more triangles than a simple collision may
// have, or none (a flat mesh), falls back to the decimated copy.
CollisionMesh simple_mesh_for(const XmlNode& node, const ShapeRecord& detailed) {
    if (needed_cook_kind(node) == ShapeAttachmentKind::ConvexHull)
        if (auto hull = convex_hull_mesh(detailed.positions); hull && hull->triangle_count() <= kCollisionMaxTriangles)
            return std::move(*hull);
    return simplified_collision_mesh(detailed.positions, detailed.indices);
}

ShapeRecord collision_record(const std::string& name, CollisionMesh mesh) {
    ShapeRecord record;
    record.name = name;
    record.options = shape_options::kCollisionMesh;
    record.normals = vertex_normals(mesh);
    record.uvs[0].assign(mesh.positions.size() / 3 * 2, 0.0f);
    record.subsets.push_back({0,
                              static_cast<std::uint32_t>(mesh.positions.size() / 3),
                              0,
                              static_cast<std::uint32_t>(mesh.indices.size()),
                              {0.0f},
                              {}});
    record.bounding_sphere = enclosing_sphere(mesh.positions);
    record.positions = std::move(mesh.positions);
    record.indices = std::move(mesh.indices);
    return record;
}

// The collision child: not drawn, in the node's own frame, with the node's body.
std::string collision_element(const XmlNode& node, const std::string& name, std::uint32_t shape_id,
                              std::uint64_t node_id) {
    std::string element = fmt::format(
        "<Shape name=\"{}\" shapeId=\"{}\" nodeId=\"{}\" nonRenderable=\"true\" castsShadows=\"false\" "
        "receiveShadows=\"false\" materialIds=\"{}\"",
        escape_attr(name), shape_id, node_id, escape_attr(first_material(node)));
    auto carry = [&](std::string_view attribute) {
        if (const auto value = node.attribute(attribute))
            element += fmt::format(" {}=\"{}\"", attribute, escape_attr(*value));
    };
    for (const std::string_view attribute : kRigidBodyAttributes) carry(attribute);
    carry(kTrigger);
    return element + "/>";
}

// The node takes its collision child as its last child, so no index path of the file changes, and
// keeps its mesh and materials without its body.
std::string with_collision_child(std::string_view text, const XmlNode& node, std::string_view child) {
    std::string edited = insert_child_node(text, node, child);
    for (const std::string_view attribute : kRigidBodyAttributes)
        edited = remove_attribute(edited, node.start(), attribute);
    return remove_attribute(edited, node.start(), kTrigger);
}

struct I3dWork {
    std::string i3d;
    TextDoc doc;
    std::string text;
    EncipheredShapesFile shapes;
    std::string shapes_path;  // map path
    std::uint64_t next_node_id = 1;
};

// A finding simplified, and what its answer says of the bound its shape was kept within.
struct SimplifiedFinding {
    std::string text;
    std::string note;
};

// One todo finding simplified into the work, with its bound's note; a text for the not-done list
// when it cannot be.
std::optional<std::string> simplify_one(I3dWork& work, std::string_view finding, FirstLevelBase base,
                                        std::string& note) {
    auto xml = parse_xml(work.text, work.i3d);
    if (!xml) return xml.error().message();
    const FindingNode found = finding_node(*xml, finding, base);
    const XmlNode node = found.node;
    if (!node) return found.gone;
    const std::optional<std::uint32_t> id = shape_id_of(node);
    const ShapesEntityPlace* entity = id ? find_shapes_entity(work.shapes, *id) : nullptr;
    if (!entity) return std::string(texts.inline_mesh);
    auto detailed = parse_shape_record(entity_data(work.shapes, *entity), work.shapes.version);
    if (!detailed) return fmt::format(fmt::runtime(texts.mesh_unreadable), *id, detailed.error().message());
    CollisionMesh simple = simple_mesh_for(node, *detailed);
    // A mesh that comes out no smaller is not worth a second body: nothing changes.
    if (simple.triangle_count() == 0 || simple.triangle_count() >= detailed->triangle_count())
        return fmt::format(fmt::runtime(texts.not_simpler), plural_count(detailed->triangle_count(), "triangle"));
    note = bound_note(simple);
    const std::string name = std::string(node.attribute("name").value_or("")) + std::string(kCollisionChildSuffix);
    auto shape_id = append_shape(work.shapes, collision_record(name, std::move(simple)));
    if (!shape_id) return shape_id.error().message();
    work.text = with_collision_child(work.text, node, collision_element(node, name, *shape_id, work.next_node_id++));
    return std::nullopt;
}

Result<I3dWork> open_work(const fs::path& map_dir, std::string_view i3d) {
    auto doc = read_map_file_doc(map_dir, i3d);
    if (!doc) return fail(std::move(doc.error()));
    auto xml = parse_xml(doc->text, i3d);
    if (!xml) return fail_msg(fmt::format(fmt::runtime(texts.unreadable_i3d), i3d, xml.error().message()));
    I3dWork work{std::string(i3d), *doc, doc->text, {}, {}, largest_node_id(*xml) + 1};
    const std::string external = external_shapes_name(*xml);
    if (external.empty()) return work;  // no shapes file: every finding is told so
    const auto shapes = shapes_map_path(i3d, external);
    const auto full = shapes ? inside_map_file(map_dir, *shapes) : std::nullopt;
    if (!full)
        return fail_msg(fmt::format(fmt::runtime(texts.unreadable_i3d), *shapes, "it lies outside the map folder"));
    auto read = read_shapes_file_as_it_lies(*full, *shapes);
    if (!read) return fail(std::move(read.error()));
    work.shapes = std::move(*read);
    work.shapes_path = *shapes;
    return work;
}

// Both files recorded before either is written; a failed write leaves the backup to put them back.
Status write_work(const fs::path& map_dir, Backup& backup, const I3dWork& work) {
    auto i3d_bytes = encode_text_doc(work.doc, work.text, work.i3d);
    if (!i3d_bytes) return fail(std::move(i3d_bytes.error()));
    // The shapes file is written from its bytes as they lie, never copied whole.
    std::vector<PlannedWrite> writes;
    writes.push_back(
        {*inside_map_file(map_dir, work.shapes_path), {}, PlannedWrite::Form::Streamed, {}, [&](const ByteSink& sink) {
             return stream_shapes_file(work.shapes, sink);
         }});
    writes.push_back({*inside_map_file(map_dir, work.i3d), std::move(*i3d_bytes), PlannedWrite::Form::Bytes, {}});
    Status recorded = record_planned_writes(backup, writes);
    if (recorded) recorded = apply_planned_writes(backup, writes);
    if (!recorded) return fail_msg(fmt::format(fmt::runtime(texts.not_written), work.i3d, recorded.error().message()));
    return {};
}

// The todo findings written as simple collisions; those it cannot take go to the not-done list.
Result<std::vector<SimplifiedFinding>> write_simple_collisions(const fs::path& map_dir, Backup& backup,
                                                               std::string_view i3d,
                                                               std::span<const std::string> findings,
                                                               std::vector<std::string>& not_done) {
    std::vector<FilePair> pairs;
    for (const std::string& text : findings) pairs.emplace_back(std::string(i3d), text);
    const CollisionRunRead run = read_collision_run(map_dir, pairs);
    const std::vector<CollisionStateRead>& states = run.states;
    std::vector<SimplifiedFinding> simplified;
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (states[i].same_node_as)
            continue;  // its node is the earlier finding's
        else if (states[i].state == CollisionState::Todo)
            todo.push_back(i);
        else
            not_done.push_back(
                fmt::format(fmt::runtime(texts.left), collision_node_label(findings[i]), reason_for(states[i])));
    if (todo.empty()) return simplified;
    auto work = open_work(map_dir, i3d);
    if (!work) return fail(std::move(work.error()));
    for (const std::size_t i : todo) {
        std::string note;
        if (auto left = simplify_one(*work, findings[i], run.base, note))
            not_done.push_back(fmt::format(fmt::runtime(texts.left), collision_node_label(findings[i]), *left));
        else
            simplified.push_back({findings[i], std::move(note)});
    }
    if (simplified.empty()) return simplified;
    if (Status written = write_work(map_dir, backup, *work); !written) return fail(std::move(written.error()));
    return simplified;
}

// After the editor's save (or without one): a simplified node whose shape carries its cooked data
// is done; one still unbaked is listed with what is left to cook and why.
void tally_cooked(const fs::path& map_dir, std::string_view i3d, std::span<const SimplifiedFinding> simplified,
                  const std::string& why, SimplifiedCollisions& out) {
    std::vector<FilePair> pairs;
    for (const SimplifiedFinding& finding : simplified) pairs.emplace_back(std::string(i3d), finding.text);
    const std::vector<CollisionStateRead> states = read_collision_states(map_dir, pairs);
    for (std::size_t i = 0; i < simplified.size(); ++i) {
        std::string label = collision_node_label(simplified[i].text);
        if (!states[i].other_copy.empty())
            label = fmt::format(fmt::runtime(texts.with_copy), label, states[i].other_copy);
        if (!simplified[i].note.empty()) label = fmt::format(fmt::runtime(texts.with_note), label, simplified[i].note);
        if (states[i].state == CollisionState::Done)
            out.done.push_back(label);
        else
            out.not_done.push_back(
                fmt::format(fmt::runtime(texts.not_cooked), label,
                            states[i].state == CollisionState::Unbaked ? states[i].note : reason_for(states[i]), why));
    }
}

}  // namespace collision_simplifying

using namespace collision_simplifying;

Result<SimplifiedCollisions> simplify_reported_collisions(const fs::path& map_dir, Backup& backup,
                                                          const std::optional<EditorRun>& editor, std::string_view i3d,
                                                          std::span<const std::string> todo_texts,
                                                          std::span<const std::string> unbaked_notes) {
    SimplifiedCollisions out;
    auto simplified = write_simple_collisions(map_dir, backup, i3d, todo_texts, out.not_done);
    if (!simplified) return fail(std::move(simplified.error()));
    if (simplified->empty() && unbaked_notes.empty()) return out;
    std::string why(texts.no_editor);
    if (editor) {
        auto saved = apply_fixes_step(map_dir, backup, {std::string(i3d)}, *editor);
        if (!saved) return fail(std::move(saved.error()));
        why = saved->notes.empty() ? std::string() : fmt::format(fmt::runtime(texts.save_failed), saved->notes.front());
    }
    out.changed = simplified->size() + (why.empty() ? unbaked_notes.size() : 0);
    for (const std::string& note : unbaked_notes)
        if (why.empty())
            out.done.push_back(note);
        else
            out.not_done.push_back(fmt::format(fmt::runtime(texts.cook_left), note, why));
    tally_cooked(map_dir, i3d, *simplified, why.empty() ? std::string(texts.no_editor) : why, out);
    return out;
}

}  // namespace vrn
