// Changing the clip distances of trees: plan every edit against a fresh read of the map, then
// write the changed files through the backup.

#include "core/world/trees/apply.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/world/trees/trees.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view outside_text = "{} lies outside the map's folder: it is not changed.";
constexpr std::string_view moved_text = "{} is not as it was read: the map has changed. Reload and try again.";

// True only when the whole element name stands at `pos`: the character after it must end the name,
// so with tag "Shape" the text "<Shape name=" matches and "<Shapes>" does not. The length test
// comes first and also makes sure that this following character exists before it is read.
bool holds_start_tag(std::string_view text, std::size_t pos, std::string_view tag) {
    if (pos + 1 + tag.size() >= text.size() || text[pos] != '<' || text.substr(pos + 1, tag.size()) != tag)
        return false;
    const char after = text[pos + 1 + tag.size()];
    return after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '/' || after == '>';
}

// The path of one of the map's own files, refused when it leads outside the mod folder.
Result<fs::path> own_file_path(const MapFiles& files, const std::string& rel) {
    const fs::path relative = utf8_path(rel);
    const bool plain = !rel.empty() && relative.is_relative() && !relative.has_root_name() &&
                       rel.find(':') == std::string::npos && rel.find('\\') == std::string::npos;
    // Folding ".." before the folder check is what catches a path that climbs out:
    // "maps/../../other.i3d" looks relative and plain, but folded it no longer starts with the mod
    // folder.
    const fs::path full = (files.mod_dir / relative).lexically_normal();
    if (!plain || !path_inside_folder(files.mod_dir, full))
        return fail_msg(fmt::format(fmt::runtime(outside_text), rel));
    return full;
}

}  // namespace

Status check_clip_distance(std::uint32_t to) {
    // Both bounds are themselves allowed. `apply_tree_clip` runs this over its changes before it
    // reads the map.
    if (to < clip_min || to > clip_max) return fail_msg(fmt::format(fmt::runtime(clip_range_text), clip_min, clip_max));
    return {};
}

std::string ids_not_found_text(const std::vector<std::string>& ids) {
    return fmt::format("{} {} not on the map any more: the map has changed. Reload and try again.",
                       fmt::join(ids, ", "), ids.size() == 1 ? "is" : "are");
}

// Nothing is written here: the result holds the finished bytes, so a caller can plan several files
// and write only once each of them has succeeded. The edits are taken by value because they get
// sorted.
Result<PlannedWrite> plan_clip_edits(const MapFiles& files, const std::string& rel, std::vector<NodeClipEdit> edits,
                                     const TextDoc* read) {
    auto full = own_file_path(files, rel);
    if (!full) return fail(std::move(full.error()));
    // A text kept from the scan is the one the positions were counted in. A file read here may
    // have changed since, which the start tag checks below are there to notice.
    auto doc = read ? Result<TextDoc>(*read) : read_text_doc(*full);
    if (!doc) return fail(std::move(doc.error()));
    std::string text = doc->text;
    // Removing an attribute moves only the text behind its start tag's '<'. Working from the
    // highest position down therefore leaves each lower position valid without any correction.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const NodeClipEdit& a, const NodeClipEdit& b) { return a.position > b.position; });

    std::vector<std::pair<std::uint64_t, std::int64_t>> shifts;  // removal position, change in length
    for (const NodeClipEdit& edit : edits) {
        if (edit.value) continue;
        // The text may already be shorter at this point, but the earlier removals lay at higher
        // positions, so the original position still applies.
        if (!holds_start_tag(text, edit.position, edit.tag))
            return fail_msg(fmt::format(fmt::runtime(moved_text), rel));
        const std::size_t before = text.size();
        text = remove_attribute(text, edit.position, "clipDistance");
        // The change is negative for a shortened text, and the signed casts are needed because the
        // plain sizes would wrap around.
        shifts.emplace_back(edit.position, static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(before));
    }
    std::vector<AttrEdit> sets;
    for (const NodeClipEdit& edit : edits) {
        if (!edit.value) continue;
        std::int64_t moved = 0;
        // Only removals in front of this tag move it. If a removal at 100 shortened the text by
        // 19, a value for the tag at 500 is set at 481, while a tag at 50 stays where it was.
        for (const auto& [at, delta] : shifts)
            if (at < edit.position) moved += delta;
        const auto pos = static_cast<std::size_t>(static_cast<std::int64_t>(edit.position) + moved);
        if (!holds_start_tag(text, pos, edit.tag)) return fail_msg(fmt::format(fmt::runtime(moved_text), rel));
        sets.push_back({pos, *edit.value});
    }
    // The offsets are all counted in the text after the removals and before the first value is
    // set, so the values go over in one call, lowest offset first, and not one by one.
    std::sort(sets.begin(), sets.end(), [](const AttrEdit& a, const AttrEdit& b) { return a.offset < b.offset; });
    text = set_attribute_many(text, sets, "clipDistance");

    // The parsed document is dropped: parsing only proves that the edited text is still
    // well-formed, before it is turned into bytes.
    if (auto parsed = parse_xml(text, rel); !parsed) return fail(std::move(parsed.error()));
    auto bytes = encode_text_doc(*doc, text, rel);
    if (!bytes) return fail(std::move(bytes.error()));
    return PlannedWrite{*full, std::move(*bytes), PlannedWrite::Form::Bytes, {}};
}

namespace {

// The edits of one run, by file, and the nodes a tree change has already decided.
struct TreeEditPlan {
    // Ordered by path, which also fixes the order of the writes and of the files in the result. An
    // entry here means a file to be written, so none may be made without an edit.
    std::map<std::string, std::vector<NodeClipEdit>> by_file;
    // File and position of nodes already given a value by a tree change. Group edits do not pass
    // through here.
    std::set<std::pair<std::string, std::uint64_t>> edited;
    std::vector<std::string> skipped;

    // The first change to reach a node wins and later ones are dropped. This also keeps a tree
    // file that is placed 500 times from getting 500 edits at the same tag.
    void set_node(const std::string& file, std::uint64_t position, std::string_view tag, std::uint32_t value) {
        if (!edited.emplace(file, position).second) return;
        by_file[file].push_back({position, std::string(tag), std::to_string(value)});
    }
    void skip(const std::string& name) {
        if (std::find(skipped.begin(), skipped.end(), name) == skipped.end()) skipped.push_back(name);
    }
};

std::string_view placed_tag(const PlacedTree& tree) {
    // Indexed by the number of the tree's kind, so the order has to follow TreeKindType:
    // reference, embedded, shape. A wrong name here would make `holds_start_tag` refuse the file.
    constexpr std::string_view tags[] = {"ReferenceNode", "TransformGroup", "Shape"};
    return tags[static_cast<std::size_t>(tree.kind)];
}

Status plan_group_changes(TreeEditPlan& plan, const TreeCollection& found, const std::vector<TreeGroupChange>& groups) {
    for (const TreeGroupChange& change : groups) {
        // A group's id is made of its file and position. If the map changed in front of the group,
        // the id matches nothing and the whole run is refused before a file is written.
        const auto group = std::find_if(found.groups.begin(), found.groups.end(),
                                        [&](const TreeGroup& g) { return tree_group_id(g) == change.group; });
        if (group == found.groups.end()) return fail_msg(std::string(tree_group_moved_text));
        // Setting the value a group already has, after rounding, is no edit. Taking the value away
        // is not tested, since the scan lists only groups that have one.
        if (change.to && round_clip(group->clip) == *change.to) continue;
        // Looked up only after the test above, because the lookup itself creates an entry, and a
        // file without edits would then be planned and reported as changed.
        auto& edits = plan.by_file[group->file];
        edits.push_back({group->position, group->tag,
                         change.to ? std::optional<std::string>(std::to_string(*change.to)) : std::nullopt});
    }
    return {};
}

void plan_whole_tree(TreeEditPlan& plan, const PlacedTree& tree, const TreeChange& change) {
    const TreeFile* file = placed_tree_file(tree);
    if (change.unset) {
        // Only references to a tree file qualify, and only those whose own node carries no value.
        if (tree.kind != TreeKindType::Reference || tree.clip) return;
        std::uint32_t value = change.to;
        // The tree file's own distance is kept where it is nearer than the wanted one, and raised
        // to clip_min if it is lower than that. With `to` at 300, a file value of 150 gives 150
        // (if clip_min allows it) and one of 800 gives 300.
        if (file && file->clip) value = std::min(std::max(round_clip(*file->clip), clip_min), change.to);
        plan.set_node(tree.file, tree.position, placed_tag(tree), value);
        return;
    }
    const auto cap = tree_cap(tree);
    // With a cap of 200, a change to 200 or 300 brings nothing nearer and is left out, while 150
    // goes on. A tree without a cap is not held back here.
    if (change.closer && cap && change.to >= round_clip(*cap)) return;
    if (tree.clip && round_clip(*tree.clip) == change.to) return;
    plan.set_node(tree.file, tree.position, placed_tag(tree), change.to);
}

// Decides for one part whether a value is written. For Lods, physical parts are left alone, LOD
// parts take any differing value, and the remaining ones may only come nearer; for Physical, just
// the physical parts count.
bool part_node_changes(const TreeNode& node, const PlacedTree& tree, const TreeChange& change) {
    if (change.closer) {
        const auto drawn = node_drawn(node, tree);
        if (drawn && change.to >= round_clip(*drawn)) return false;
    }
    if (change.part == TreePart::Lods) {
        if (node.role == NodeRole::Physical) return false;
        if (node.role == NodeRole::Other) {
            const TreeFile* file = placed_tree_file(tree);
            std::optional<double> tree_value = file ? file->clip : tree.clip;
            // Only a tree built into the map takes in the groups above it. A tree file is shared
            // by its placements, so the groups around one of them do not count.
            if (!file && tree.above) tree_value = tree_value ? std::min(*tree_value, *tree.above) : *tree.above;
            std::optional<double> value = node.clip;
            if (tree_value) value = value ? std::min(*value, *tree_value) : *tree_value;
            // With 300 on the node and 200 on the tree, the node counts as 200: a change to 250 is
            // left out and one to 150 is made. Where neither has a value, the change is made.
            return !value || change.to < round_clip(*value);
        }
    } else if (node.role != NodeRole::Physical) {
        return false;
    }
    return !(node.clip && round_clip(*node.clip) == change.to);
}

void plan_tree_parts(TreeEditPlan& plan, const PlacedTree& tree, const TreeChange& change) {
    const TreeFile* file = placed_tree_file(tree);
    const auto* nodes = placed_tree_nodes(tree);
    // Parts can be edited only in the mod's own files and only when they are known. Trees from the
    // game's data or from an unreadable file are reported by name instead, each name once.
    if ((file && !file->in_mod) || !nodes || nodes->empty()) {
        plan.skip(tree.name);
        return;
    }
    const std::string& target = file ? file->path : tree.file;
    // Just the direct children of the tree are parts; nodes deeper down are in the list too but
    // are not edited.
    for (const TreeNode& node : *nodes)
        if (node.is_part && part_node_changes(node, tree, change))
            plan.set_node(target, node.position, node.tag, change.to);
}

void plan_tree_changes(TreeEditPlan& plan, const TreeCollection& found, const std::vector<TreeChange>& changes) {
    // The keys are views into `changes`, which has to outlive this map. Each kind keeps its
    // changes in the order given, and that order decides which one wins a node in `set_node`.
    std::unordered_map<std::string_view, std::vector<const TreeChange*>> by_kind;
    for (const TreeChange& change : changes) by_kind[change.tree].push_back(&change);
    // A kind no tree of the map has any more matches nothing, and so changes nothing.
    for (const PlacedTree& tree : found.trees) {
        const auto kind = by_kind.find(tree.id);
        if (kind == by_kind.end()) continue;
        for (const TreeChange* change : kind->second) {
            if (change->part == TreePart::Tree)
                plan_whole_tree(plan, tree, *change);
            else
                plan_tree_parts(plan, tree, *change);
        }
    }
}

Status check_distances(const std::vector<TreeChange>& changes, const std::vector<TreeGroupChange>& groups) {
    for (const TreeChange& change : changes)
        if (Status ok = check_clip_distance(change.to); !ok) return ok;
    for (const TreeGroupChange& group : groups)
        if (group.to)
            if (Status ok = check_clip_distance(*group.to); !ok) return ok;
    return {};
}

}  // namespace

Result<TreeClipResult> apply_tree_clip(const MapFiles& files, Backup& backup, const std::vector<TreeChange>& changes,
                                       const std::vector<TreeGroupChange>& groups) {
    // Everything that can be refused is settled before the first write: distances, then a fresh
    // scan, then the plan of every file. A failure in any of these leaves the files as they were.
    if (Status ok = check_distances(changes, groups); !ok) return fail(std::move(ok.error()));
    auto found = collect_placed_trees(files, true);
    if (!found) return fail(std::move(found.error()));

    TreeEditPlan plan;
    if (Status ok = plan_group_changes(plan, *found, groups); !ok) return fail(std::move(ok.error()));
    plan_tree_changes(plan, *found, changes);

    TreeClipResult result;
    std::vector<PlannedWrite> writes;
    for (auto& [rel, edits] : plan.by_file) {
        // Counted before the edits are moved into the plan below, which leaves this list empty.
        result.nodes += edits.size();
        // The scan keeps texts only for the files it walked. A tree file of the mod is classified
        // but not walked, so it has no kept text and `plan_clip_edits` reads it from disk.
        const auto kept = found->texts.find(rel);
        auto write =
            plan_clip_edits(files, rel, std::move(edits), kept != found->texts.end() ? kept->second.get() : nullptr);
        if (!write) return fail(std::move(write.error()));
        writes.push_back(std::move(*write));
        result.files.push_back(rel);
    }
    if (Status written = apply_planned_writes(backup, writes); !written) return fail(std::move(written.error()));
    result.skipped = std::move(plan.skipped);
    return result;
}

}  // namespace vrn
