// Bringing objects closer: plan against a fresh read of the map, then write.

#include "core/world/objects/apply.hpp"

#include <algorithm>
#include <map>

#include "core/world/objects/objects.hpp"
#include "core/world/objects/scan.hpp"
#include "core/world/trees/apply.hpp"

namespace vrn {

namespace {

struct PlannedNode {
    std::uint32_t to = 0;
    std::string_view tag;
};

// The planned edits by file and start-tag position; two changes reaching one node keep the smaller.
struct ObjectEditPlan {
    // Both maps are ordered, so files come out in path order and the edits of one file in rising
    // start-tag position.
    std::map<std::string, std::map<std::uint64_t, PlannedNode>> by_file;
    // Names of placeables with no i3d file inside the map's own folder. They are only reported,
    // while a single entry in `missing` stops the whole apply.
    std::vector<std::string> skipped;
    std::vector<std::string> missing;

    // Keyed by position, so a node reached by several changes is edited once: `to` 300 followed by
    // `to` 200 leaves 200, in either order. `tag` is kept as a view, so callers must pass text
    // that outlives the plan, as the literals here do.
    void plan(const std::string& file, std::uint64_t pos, std::string_view tag, std::uint32_t to) {
        auto [it, fresh] = by_file[file].try_emplace(pos, PlannedNode{to, tag});
        if (!fresh) it->second.to = std::min(it->second.to, to);
    }
};

// Strictly greater: a node already drawn at `to` or nearer is left alone, so a change can bring a
// node closer but not push it farther out.
bool changes_node(double drawn, std::uint32_t to) { return round_clip(drawn) > to; }

// Edits go into the placeable's i3d files, not into its XML. Another placeable built from the same
// file is therefore affected too, and changes to both meet in the same `by_file` entry.
void plan_placeable(ObjectEditPlan& plan, const PlacedObjects& objects, std::string_view key, std::uint32_t to,
                    const std::string& id) {
    const auto group = std::find_if(objects.placeables.begin(), objects.placeables.end(),
                                    [&](const PlaceableGroup& g) { return g.key == key; });
    if (group == objects.placeables.end()) return plan.missing.push_back(id);
    bool any_own = false;
    for (const I3dRef& ref : group->i3ds) {
        const ObjectFile* file = read_file_of(ref);
        // Trees and unread files give null here, and files outside the map's folder are not `own`;
        // neither is edited.
        if (!file || !file->own) continue;
        any_own = true;
        // True for a shape that gets an edit or lies inside one that does. One forward pass is
        // enough because the reader lists an enclosing shape before the shapes inside it.
        std::vector<bool> marked(file->shapes.size(), false);
        for (std::size_t i = 0; i < file->shapes.size(); ++i) {
            const ObjectShape& shape = file->shapes[i];
            // The enclosing shape's new distance already limits this one. With shape 1 inside 0
            // and 2 inside 1, an edit on 0 marks 1 and then 2, and only 0 is written.
            if (shape.enclosing && marked[*shape.enclosing]) {
                marked[i] = true;
            } else if (changes_node(shape_drawn(shape), to)) {
                marked[i] = true;
                plan.plan(file->path, shape.pos, "Shape", to);
            }
        }
    }
    if (!any_own && std::find(plan.skipped.begin(), plan.skipped.end(), group->name) == plan.skipped.end())
        plan.skipped.push_back(group->name);
}

// One key can stand for many reference nodes, and each is checked by itself. The edit goes on the
// reference node in the map i3d, so the placed file stays as it is even when it belongs to the
// game.
void plan_reference(ObjectEditPlan& plan, const PlacedObjects& objects, std::string_view key, std::uint32_t to,
                    const std::string& id) {
    bool found = false;
    for (const PlacedReference& ref : objects.references) {
        if (ref.key != key) continue;
        found = true;
        // What is placed is drawn no farther than the smallest of three limits: the node, the
        // nodes above it and the farthest shape in the file. An unlimited node placing a file
        // whose farthest shape is 400 counts as 400.
        double drawn = std::min(ref.own, ref.above);
        if (const ObjectFile* file = read_file_of(ref.file)) drawn = std::min(drawn, farthest_shape(*file));
        if (changes_node(drawn, to)) plan.plan(objects.map_i3d, ref.pos, "ReferenceNode", to);
    }
    if (!found) plan.missing.push_back(id);
}

void plan_builtin(ObjectEditPlan& plan, const PlacedObjects& objects, std::string_view path, std::uint32_t to,
                  const std::string& id) {
    const auto group = std::find(objects.groups.begin(), objects.groups.end(), path);
    if (group == objects.groups.end()) return plan.missing.push_back(id);
    const auto index = static_cast<std::uint64_t>(group - objects.groups.begin());
    // Covers the shapes of all groups, since an enclosing shape can belong to another group than
    // the shape inside it. Marks pass down whatever the group, but only shapes of the chosen group
    // start one.
    std::vector<bool> marked(objects.builtin.size(), false);
    for (std::size_t i = 0; i < objects.builtin.size(); ++i) {
        const ObjectShape& shape = objects.builtin[i];
        if (shape.enclosing && marked[*shape.enclosing]) {
            marked[i] = true;
        } else if (shape.group == index && changes_node(shape_drawn(shape), to)) {
            marked[i] = true;
            plan.plan(objects.map_i3d, shape.pos, "Shape", to);
        }
    }
}

void plan_change(ObjectEditPlan& plan, const PlacedObjects& objects, const ObjectChange& change) {
    const std::string_view id = change.object;
    // The length test makes a bare prefix count as not found: "placeable:" has 10 characters, so
    // at least one more is needed for a key.
    if (id.size() > 10 && id.starts_with("placeable:"))
        return plan_placeable(plan, objects, id.substr(10), change.to, change.object);
    if (id.size() > 4 && id.starts_with("ref:"))
        return plan_reference(plan, objects, id.substr(4), change.to, change.object);
    if (id.size() > 6 && id.starts_with("built:"))
        return plan_builtin(plan, objects, id.substr(6), change.to, change.object);
    plan.missing.push_back(change.object);
}

}  // namespace

Result<ObjectClipResult> apply_object_clips(const MapFiles& files, Backup& backup,
                                            const std::vector<ObjectChange>& changes) {
    // Every distance is checked before the map is read, so one bad value fails the call before any
    // work is done.
    for (const ObjectChange& change : changes)
        if (Status ok = check_clip_distance(change.to); !ok) return fail(std::move(ok.error()));
    // The texts are kept so that each edit is planned on the same text its start-tag position was
    // taken from.
    auto objects = read_placed_objects(files, true);
    if (!objects) return fail(std::move(objects.error()));

    ObjectEditPlan plan;
    for (const ObjectChange& change : changes) plan_change(plan, *objects, change);
    // One unknown id refuses all changes, before any write is planned.
    if (!plan.missing.empty()) return fail_msg(ids_not_found_text(plan.missing));

    ObjectClipResult result;
    std::vector<PlannedWrite> writes;
    for (const auto& [rel, nodes] : plan.by_file) {
        std::vector<NodeClipEdit> edits;
        for (const auto& [pos, node] : nodes) edits.push_back({pos, std::string(node.tag), std::to_string(node.to)});
        const auto kept = objects->texts.find(rel);
        auto write =
            plan_clip_edits(files, rel, std::move(edits), kept != objects->texts.end() ? kept->second.get() : nullptr);
        if (!write) return fail(std::move(write.error()));
        writes.push_back(std::move(*write));
        result.files.push_back(rel);
        // Counts distinct nodes, not changes: two changes that reach the same node add one.
        result.nodes += nodes.size();
    }
    // The only step that writes. All files have been planned by now, so a planning error in the
    // last file leaves the first one untouched too.
    if (Status written = apply_planned_writes(backup, writes); !written) return fail(std::move(written.error()));
    result.skipped = std::move(plan.skipped);
    return result;
}

}  // namespace vrn
