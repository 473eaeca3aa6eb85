// The rows of tree kinds and of the groups above trees, and the scan that answers them.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/world/trees/trees.hpp"

namespace vrn {

namespace {

// None stands for no limit here, so it loses to a number and only two nones give none. std::min
// returns one of its inputs unchanged, which lets tree_over find by exact comparison where a cap
// came from.
std::optional<double> smaller(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// None stays none instead of becoming 0, because a missing limit and a distance of 0 metres sort
// at opposite ends in farther_clip.
std::optional<std::uint32_t> rounded(std::optional<double> value) {
    return value ? std::optional<std::uint32_t>(round_clip(*value)) : std::nullopt;
}

// The test runs on the rounded metres that the rows show: 1000.4 rounds to 1000 and is not over,
// 1000.5 rounds to 1001 and is. No limit counts as over.
bool is_over(std::optional<double> drawn) { return !drawn || round_clip(*drawn) > clip_warn_at; }

// The map hands the pairs back in name order. Callers that sort stably by count afterwards
// therefore keep names alphabetical among equal counts.
template <class Key>
std::vector<std::pair<std::string, std::uint64_t>> counted(const std::vector<Key>& keys) {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& key : keys) ++counts[std::string(key)];
    return {counts.begin(), counts.end()};
}

// Takes the second word of the text, so "0 80 200" gives 80. Fewer than two words, or a second
// word that is not a finite number above 0, gives none.
std::optional<std::uint32_t> switch_distance(const std::optional<std::string>& lod_distance) {
    if (!lod_distance) return std::nullopt;
    std::string_view rest = *lod_distance;
    std::string_view second;
    for (int word = 0; word < 2; ++word) {
        rest = trim_start_white_space(rest);
        std::size_t len = 0;
        while (len < rest.size()) {
            std::size_t n = 0;
            const char32_t cp = decode_utf8(rest, len, n);
            if (is_white_space(cp)) break;
            // Steps at least one byte even when the decoder reports a length of 0, otherwise the
            // loop would never end.
            len += n ? n : 1;
        }
        if (len == 0) return std::nullopt;
        second = rest.substr(0, len);
        rest.remove_prefix(len);
    }
    const auto value = read_game_decimal(second);
    if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
    return round_clip(*value);
}

struct OverEntry {
    std::uint64_t count = 0;
    std::optional<std::uint32_t> clip;
};

// The nodes of one tree that are drawn farther than the warning distance, by name.
std::vector<std::pair<std::string, std::optional<std::uint32_t>>> tree_over(const PlacedTree& tree) {
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> out;
    const auto cap = tree_cap(tree);
    // node_drawn never exceeds the cap, so a cap within the warning distance clears every node at
    // once and the node list need not be walked.
    if (cap && round_clip(*cap) <= clip_warn_at) return out;
    const auto* nodes = placed_tree_nodes(tree);
    // Without nodes to name, the tree still gets one entry, named after what sets its cap. When
    // the file's root clip equals the cap, the root is named even if the placed node has the same
    // value; with no cap at all it is the placed node.
    if (!nodes || nodes->empty()) {
        const TreeFile* file = placed_tree_file(tree);
        const bool root = file && file->clip && cap && *cap == *file->clip;
        out.emplace_back(root ? "tree file root" : "placed node", rounded(cap));
        return out;
    }
    for (const TreeNode& node : *nodes) {
        // A node that is neither a part nor has a clip of its own sets no limit, so listing it
        // would only repeat a limit set elsewhere.
        if (!node.is_part && !node.clip) continue;
        const auto drawn = node_drawn(node, tree);
        if (is_over(drawn)) out.emplace_back(node.label, rounded(drawn));
    }
    return out;
}

// Two counts are kept apart: over_count rises once per tree, while an entry's count rises once per
// node of that name. A tree with three nodes over the distance adds 1 to the first and 3 to the
// entries.
void add_over(TreeKind& kind, const std::vector<const PlacedTree*>& trees) {
    std::map<std::string, OverEntry> over;
    for (const PlacedTree* tree : trees) {
        const auto entries = tree_over(*tree);
        if (!entries.empty()) ++kind.over_count;
        for (const auto& [name, clip] : entries) {
            auto [it, fresh] = over.try_emplace(name, OverEntry{0, clip});
            ++it->second.count;
            // Keeps the farthest clip seen under the name. A fresh entry already holds its own
            // clip, and once none is stored nothing replaces it.
            if (!fresh && farther_clip(clip, it->second.clip)) it->second.clip = clip;
        }
    }
    for (const auto& [name, entry] : over) kind.over.push_back({name, entry.clip, entry.count});
    // Farthest first, no limit at the top. The entries come out of the map by name, and the stable
    // sort keeps that order among equal clips.
    std::stable_sort(kind.over.begin(), kind.over.end(),
                     [](const OverNode& a, const OverNode& b) { return farther_clip(a.clip, b.clip); });
}

struct PartValues {
    std::string label;
    NodeRole role;
    std::vector<std::optional<std::uint32_t>> values;
    std::vector<std::optional<std::uint32_t>> drawn;
};

// Parts are matched across trees by label and role together, so a physical part and a LOD part
// with the same label stay separate rows. The list keeps the order in which parts are first met.
void add_parts(TreeKind& kind, const std::vector<const PlacedTree*>& trees) {
    std::vector<PartValues> parts;
    for (const PlacedTree* tree : trees) {
        const auto* nodes = placed_tree_nodes(*tree);
        if (!nodes) continue;
        for (const TreeNode& node : *nodes) {
            if (!node.is_part) continue;
            auto part = std::find_if(parts.begin(), parts.end(),
                                     [&](const PartValues& p) { return p.label == node.label && p.role == node.role; });
            if (part == parts.end()) part = parts.insert(parts.end(), PartValues{node.label, node.role, {}, {}});
            // The node's own clip goes in here, and the distance left after ancestors and cap goes
            // in below. The two lists stay the same length.
            part->values.push_back(rounded(node.clip));
            part->drawn.push_back(rounded(node_drawn(node, *tree)));
        }
    }
    for (const PartValues& p : parts)
        kind.parts.push_back({p.label, p.role, clip_histogram(p.values), clip_histogram(p.drawn)});
}

// How far the tree is drawn as a whole: its farthest LOD part, else its cap.
std::optional<std::uint32_t> whole_tree_drawn(const PlacedTree& tree) {
    const auto* nodes = placed_tree_nodes(tree);
    bool any_lod = false;
    std::optional<std::uint32_t> farthest = 0;
    for (const TreeNode& node : nodes ? *nodes : std::vector<TreeNode>{}) {
        if (!node.is_part || node.role != NodeRole::Lod) continue;
        const auto drawn = rounded(node_drawn(node, tree));
        // The first LOD part is always taken, whatever the starting 0. With parts at 80, 300 and
        // none the result is none, since no limit is farthest.
        if (!any_lod || farther_clip(drawn, farthest)) farthest = drawn;
        any_lod = true;
    }
    return any_lod ? farthest : rounded(tree_cap(tree));
}

// Reads kind.parts, so it must run after add_parts. Whether the nodes can be edited is judged from
// the first tree alone: its file lies in the mod, or its nodes are its own.
void add_flags(TreeKind& kind, const PlacedTree& first) {
    const TreeFile* file = placed_tree_file(first);
    const bool editable = (file && file->in_mod) || std::holds_alternative<OwnTreeNodes>(first.nodes);
    for (const TreeKindPart& part : kind.parts) {
        kind.can.lods = kind.can.lods || (editable && part.role != NodeRole::Physical);
        kind.can.physical = kind.can.physical || (editable && part.role == NodeRole::Physical);
    }
}

}  // namespace

// The range is checked before the cast, because converting a double that does not fit the integer
// type is undefined. NaN and negatives give 0, values beyond clip_max give clip_max, and halves
// round up.
std::uint32_t round_clip(double value) {
    if (std::isnan(value) || value < 0) return 0;
    if (value > clip_max) return clip_max;
    return static_cast<std::uint32_t>(std::round(value));
}

// A strict comparison, so it can serve as a sort order: equal distances, and two nones, are not
// farther than each other.
bool farther_clip(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
    if (!a) return b.has_value();
    return b && *a > *b;
}

// An empty optional sorts before any number in the map, and the stable sort by count keeps that
// order. The values 300, none, 80, none, 300 give none twice, 300 twice, 80 once.
std::vector<ClipCount> clip_histogram(const std::vector<std::optional<std::uint32_t>>& values) {
    std::map<std::optional<std::uint32_t>, std::uint64_t> counts;
    for (const auto& v : values) ++counts[v];
    std::vector<ClipCount> out(counts.begin(), counts.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const ClipCount& a, const ClipCount& b) { return a.second > b.second; });
    return out;
}

const TreeFile* placed_tree_file(const PlacedTree& tree) {
    const auto* file = std::get_if<std::shared_ptr<const TreeFile>>(&tree.nodes);
    return file ? file->get() : nullptr;
}

// Returns null when the tree holds neither a file nor nodes of its own, which differs from a list
// that is empty. The pointer is valid only as long as the tree's nodes are.
const std::vector<TreeNode>* placed_tree_nodes(const PlacedTree& tree) {
    if (const TreeFile* file = placed_tree_file(tree)) return &file->tree_nodes;
    if (const auto* own = std::get_if<OwnTreeNodes>(&tree.nodes)) return &own->tree_nodes;
    return nullptr;
}

// The smallest of the placed node's clip, the limit above it and the file's root clip. With 500,
// none and 300 the cap is 300.
std::optional<double> tree_cap(const PlacedTree& tree) {
    const TreeFile* file = placed_tree_file(tree);
    return smaller(smaller(tree.clip, tree.above), file ? file->clip : std::nullopt);
}

std::optional<double> node_drawn(const TreeNode& node, const PlacedTree& tree) {
    return smaller(smaller(node.clip, node.inherited), tree_cap(tree));
}

// The list must hold at least one tree, since the first one supplies name, kind, source, file and
// LOD distance for the whole row. The group indices in the trees must point into the groups passed
// in.
TreeKind build_tree_kind(std::string_view id, const std::vector<const PlacedTree*>& trees,
                         const std::vector<TreeGroup>& groups) {
    const PlacedTree& first = *trees.front();
    const TreeFile* first_file = placed_tree_file(first);
    TreeKind kind;
    kind.id = std::string(id);
    if (first_file)
        kind.file = first_file->path;
    else if (id.size() >= 5 && id.starts_with("file:"))
        kind.file = std::string(id.substr(5));
    kind.name = first.name;
    kind.kind = first.kind;
    kind.source = first.source;
    add_parts(kind, trees);
    add_over(kind, trees);

    std::vector<std::string_view> files;
    std::vector<std::optional<std::uint32_t>> placed, drawn;
    std::vector<std::uint32_t> group_indices;
    for (const PlacedTree* tree : trees) {
        files.push_back(tree->file);
        placed.push_back(rounded(tree->clip));
        drawn.push_back(whole_tree_drawn(*tree));
        // Keeps the lowest limit found above any of the trees. Starting from clip_max is harmless
        // because round_clip never returns more.
        if (tree->above) kind.above = std::min(kind.above.value_or(clip_max), round_clip(*tree->above));
        if (tree->kind == TreeKindType::Reference && !tree->clip) ++kind.unset;
        group_indices.insert(group_indices.end(), tree->groups.begin(), tree->groups.end());
    }
    kind.placed_in = counted(files);
    std::stable_sort(kind.placed_in.begin(), kind.placed_in.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (first_file)
        kind.lod_distance = first_file->lod_distance;
    else if (const auto* own = std::get_if<OwnTreeNodes>(&first.nodes))
        kind.lod_distance = own->lod_distance;
    kind.switch_at = switch_distance(kind.lod_distance);
    kind.placed = clip_histogram(placed);
    if (first_file && first_file->clip) kind.root = round_clip(*first_file->clip);
    add_flags(kind, first);
    kind.drawn = clip_histogram(drawn);
    kind.count = trees.size();
    // Trees of one kind often share groups, and std::unique drops only neighbouring duplicates, so
    // the indices are sorted first. The ids then follow the order of the groups list.
    std::sort(group_indices.begin(), group_indices.end());
    group_indices.erase(std::unique(group_indices.begin(), group_indices.end()), group_indices.end());
    for (std::uint32_t index : group_indices) kind.groups.push_back(tree_group_id(groups[index]));
    return kind;
}

std::optional<TreeGroupRow> build_group_row(const TreeGroup& group, std::uint32_t index,
                                            const std::vector<const PlacedTree*>& trees,
                                            const std::vector<TreeGroup>& groups) {
    if (trees.empty()) return std::nullopt;
    TreeGroupRow row{tree_group_id(group),   group.name,   group.path, group.file,
                     round_clip(group.clip), trees.size(), {},         0};
    std::vector<std::string_view> names;
    for (const PlacedTree* tree : trees) {
        names.push_back(tree->name);
        const TreeFile* file = placed_tree_file(*tree);
        // Gathers every limit on the tree except this group's own. The group counts as limiting
        // only when it is strictly the smallest: at 200 it limits a tree whose other limit is 500,
        // but not one at 200 or 150.
        std::optional<double> other = smaller(tree->clip, file ? file->clip : std::nullopt);
        for (std::uint32_t g : tree->groups)
            if (g != index) other = smaller(other, groups[g].clip);
        if (!other || *other > group.clip) ++row.limits;
    }
    row.kinds = counted(names);
    return row;
}

namespace {

std::vector<TreeKind> kind_rows(const TreeCollection& found) {
    std::vector<std::string_view> order;
    // The keys and pointers refer into found.trees, so that vector must not change while the rows
    // are built.
    std::unordered_map<std::string_view, std::vector<const PlacedTree*>> by_id;
    for (const PlacedTree& tree : found.trees) {
        auto& list = by_id[tree.id];
        // The list is empty only the first time an id appears, so order holds each id once, in the
        // order found. The hash map itself has no dependable order.
        if (list.empty()) order.push_back(tree.id);
        list.push_back(&tree);
    }
    std::vector<TreeKind> rows;
    for (std::string_view id : order) rows.push_back(build_tree_kind(id, by_id[id], found.groups));
    const auto farthest = [](const TreeKind& k) -> std::optional<std::uint32_t> {
        std::optional<std::uint32_t> best = 0;
        for (const auto& [clip, count] : k.drawn)
            if (farther_clip(clip, best)) best = clip;
        return best;
    };
    // Farthest drawn first, then the most trees, then the name. Kinds equal in all three stay in
    // the order found.
    std::stable_sort(rows.begin(), rows.end(), [&](const TreeKind& a, const TreeKind& b) {
        const auto fa = farthest(a), fb = farthest(b);
        if (fa != fb) return farther_clip(fa, fb);
        if (a.count != b.count) return a.count > b.count;
        return a.name < b.name;
    });
    return rows;
}

std::vector<TreeGroupRow> group_rows(const TreeCollection& found) {
    // One list per group under the same index as found.groups. A tree goes into the list of every
    // group it names, so group counts can add up to more than the number of trees.
    std::vector<std::vector<const PlacedTree*>> below(found.groups.size());
    for (const PlacedTree& tree : found.trees)
        for (std::uint32_t g : tree.groups) below[g].push_back(&tree);
    std::vector<TreeGroupRow> rows;
    for (std::uint32_t g = 0; g < found.groups.size(); ++g)
        if (auto row = build_group_row(found.groups[g], g, below[g], found.groups)) rows.push_back(std::move(*row));
    // Tightest group first, the reverse of the tree rows, then the most trees, then the path.
    std::stable_sort(rows.begin(), rows.end(), [](const TreeGroupRow& a, const TreeGroupRow& b) {
        if (a.clip != b.clip) return a.clip < b.clip;
        if (a.count != b.count) return a.count > b.count;
        return a.path < b.path;
    });
    return rows;
}

}  // namespace

Result<TreeClipScan> scan_tree_clips(const MapFiles& files) {
    auto found = collect_placed_trees(files);
    if (!found) return fail(std::move(found.error()));
    TreeClipScan scan;
    // The rows copy their strings and keep no pointers into the collection, so the scan may
    // outlive it.
    scan.trees = kind_rows(*found);
    scan.groups = group_rows(*found);
    scan.total = found->trees.size();
    for (const TreeKind& kind : scan.trees) {
        scan.over += kind.over_count;
        scan.unset += kind.unset;
    }
    scan.files = std::move(found->files);
    scan.unread = std::move(found->unread);
    return scan;
}

}  // namespace vrn
