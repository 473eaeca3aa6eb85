// The placed-tree reader of one i3d file and the collection over a map's i3d files.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/world/trees/trees.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

// This and the two functions below index a table by the enum's number, so a new enum value needs
// its name added at the same place in the table.
std::string_view tree_kind_type_name(TreeKindType type) {
    constexpr std::string_view names[] = {"reference", "embedded", "shape"};
    return names[static_cast<std::size_t>(type)];
}

std::string_view tree_source_name(TreeSource source) {
    constexpr std::string_view names[] = {"game", "map", "builtin", "unread"};
    return names[static_cast<std::size_t>(source)];
}

std::string_view node_role_name(NodeRole role) {
    constexpr std::string_view names[] = {"physical", "lod", "other"};
    return names[static_cast<std::size_t>(role)];
}

// For example "group:maps/map.i3d#1042". The number is where the element starts in the text, so an
// edit in front of the group gives it another id; ids are good only until the file changes.
std::string tree_group_id(const TreeGroup& group) { return fmt::format("group:{}#{}", group.file, group.position); }

// ---- small readings ----

std::optional<double> node_clip(const XmlNode& element) {
    const auto attr = element.attribute("clipDistance");
    if (!attr) return std::nullopt;
    const auto value = read_game_decimal(*attr);
    // Zero, negative, infinite and unreadable values count as no value at all. The minimums taken
    // further on rely on this: a 0 let through would win each of them.
    if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
    return value;
}

bool is_split_shape(const XmlNode& element) {
    if (element.name() != "Shape") return false;
    const auto attr = element.attribute("splitType");
    if (!attr) return false;
    // A splitType that is "0" or cannot be read as a number does not make a split shape.
    return read_game_u32(*attr).value_or(0) != 0;
}

// Looks at direct children only: a split shape further down does not make this element a tree.
bool is_tree_node(const XmlNode& element) {
    if (element.name() != "TransformGroup") return false;
    std::size_t children = 0;
    bool split = false;
    for (XmlNode child : element.child_elements()) {
        ++children;
        split = split || is_split_shape(child);
    }
    // Without a lodDistance only a small group passes. A group of 30 shapes with a split one among
    // them is taken for an ordinary group, and its children are then walked one by one.
    return split && (element.has_attribute("lodDistance") || children <= 4);
}

// Unnamed elements go by their element name. The result is a view into the document and must not
// outlive it.
std::string_view node_name(const XmlNode& element) {
    const auto name = element.attribute("name");
    return name ? *name : element.qname();
}

// Both slash styles count as separators: "data/trees/oak.i3d" gives "oak".
std::string tree_file_name(std::string_view text) {
    const std::size_t cut = text.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? text : text.substr(cut + 1);
    if (name.ends_with(".i3d") || name.ends_with(".I3D")) name.remove_suffix(4);
    return std::string(name);
}

std::vector<std::pair<std::string, std::string>> file_id_map(const XmlDocument& doc) {
    std::vector<std::pair<std::string, std::string>> ids;
    const XmlNode root = doc.root();
    if (!root) return ids;
    for (XmlNode files : root.child_elements()) {
        if (files.name() != "Files") continue;
        for (XmlNode file : files.child_elements()) {
            const auto id = file.attribute("fileId");
            const auto name = file.attribute("filename");
            if (file.name() != "File" || !id || !name) continue;
            auto known = std::find_if(ids.begin(), ids.end(), [&](const auto& e) { return e.first == *id; });
            if (known != ids.end())
                known->second = std::string(*name);
            else
                ids.emplace_back(std::string(*id), std::string(*name));
        }
    }
    return ids;
}

// The returned view points into `ids`, so the list must stay alive and unchanged while the name is
// in use.
std::optional<std::string_view> file_id_lookup(const std::vector<std::pair<std::string, std::string>>& ids,
                                               std::string_view id) {
    for (const auto& [key, name] : ids)
        if (key == id) return std::string_view(name);
    return std::nullopt;
}

// Only a direct child of the root counts, and the first one is taken. The empty node returned
// otherwise tests false.
XmlNode find_scene(const XmlDocument& doc) {
    const XmlNode root = doc.root();
    if (!root) return {};
    for (XmlNode child : root.child_elements())
        if (child.name() == "Scene") return child;
    return {};
}

std::optional<std::string> stage_name(std::string_view name) {
    // Cuts the LOD ending off a growth-stage name, so that "oak_stage3", "oak_stage3LOD" and
    // "oak_stage3_LOD1" all give "oak_stage3". Only letters and digits may stand in front of
    // "_stage". The pattern is compiled once, on first use.
    static const RE2 pattern(R"(^([A-Za-z][A-Za-z0-9]*_stage_?\p{Nd}+)(?:_?LOD\p{Nd}*)?$)");
    std::string stage;
    if (!RE2::FullMatch(re2::StringPiece(name.data(), name.size()), pattern, &stage)) return std::nullopt;
    return stage;
}

// One spelling for paths that differ only in slashes and "." parts, used as a map key:
// "maps\./trees//oak.i3d" becomes "maps/trees/oak.i3d". It works on the text alone and does not
// look at the disk.
std::string path_key(const fs::path& path) {
    std::string text = path_utf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string key;
    std::size_t at = 0;
    // The loop drops empty parts, and with them the one in front of a leading slash, so the slash
    // is put in beforehand to keep absolute paths apart from relative ones.
    if (text.starts_with('/')) key = "/";
    while (at <= text.size()) {
        std::size_t next = text.find('/', at);
        if (next == std::string::npos) next = text.size();
        const std::string_view part(text.data() + at, next - at);
        if (!part.empty() && part != ".") {
            if (!key.empty() && key.back() != '/') key += '/';
            key += part;
        }
        at = next + 1;
    }
    return key;
}

// ---- the parts of a tree ----

namespace {

// Lists a part and everything below it, parents before children. The role is handed down
// unchanged, so a shape inside a physical part is physical too, while `is_part` holds for the top
// node only.
void walk_part_nodes(const XmlNode& node, std::string label, NodeRole role, bool is_part,
                     std::optional<double> inherited, std::vector<TreeNode>& list) {
    const std::optional<double> own = node_clip(node);
    list.push_back({own, inherited, label, node.start(), is_part, role, std::string(node.qname())});
    std::optional<double> below = inherited;
    // The nearest distance on the way down counts. Below a part at 300 with a child at 100, the
    // child inherits 300 and the child's own children inherit 100; a child at 500 would leave them
    // at 300.
    if (own) below = below ? std::min(*below, *own) : *own;
    for (XmlNode child : node.child_elements())
        walk_part_nodes(child, fmt::format("{}{}{}", label, label_separator, node_name(child)), role, false, below,
                        list);
}

NodeRole part_role(const XmlNode& part) {
    // Tested before the name, so a split shape stays physical even if it is called a shadow or a
    // proxy.
    if (is_split_shape(part)) return NodeRole::Physical;
    const std::string lowered = ascii_lower(node_name(part));
    if (lowered.find("proxy") != std::string::npos || lowered.find("shadow") != std::string::npos)
        return NodeRole::Other;
    return NodeRole::Lod;
}

std::optional<std::string> attribute_text(const XmlNode& node, std::string_view name) {
    const auto value = node.attribute(name);
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

}  // namespace

std::vector<TreeNode> tree_parts(const XmlNode& tree) {
    std::vector<TreeNode> list;
    for (XmlNode part : tree.child_elements())
        walk_part_nodes(part, std::string(node_name(part)), part_role(part), true, std::nullopt, list);
    return list;
}

// ---- one file ----

namespace {

// A file that could not be read or parsed but whose path suggests a tree. Its placements are still
// counted, without parts.
struct UnreadTreeFile {
    std::string name;
    std::string path;
};
// A file of the map that is not a tree and has to be walked for trees in its turn.
struct ReadNext {
    fs::path path;
};
// A file of the map read while it was classified, kept until it is walked so it is read once.
struct ReadAhead {
    std::shared_ptr<const TextDoc> text;
    std::shared_ptr<const XmlDocument> doc;
};
using ReferenceClass = std::variant<std::monostate, std::shared_ptr<const TreeFile>, UnreadTreeFile, ReadNext>;

// The state of one collection, shared by the walks over all its files. It holds the map's files by
// reference, so they must outlive it.
struct TreeCollector {
    const MapFiles& files;
    bool keep_texts = false;
    TreeCollection found;
    // What each referenced file turned out to be, by `path_key`. A tree placed a thousand times is
    // read and parsed once, and its placements share the same node list.
    std::unordered_map<std::string, ReferenceClass> classes;
    std::unordered_map<std::string, ReadAhead> read_ahead;  // by path_key
};

// An element waiting to be walked, with what the groups above it add up to. Label and group list
// are shared pointers because siblings have the same ones, which keeps the entries cheap to stack.
struct WalkEntry {
    XmlNode element;
    std::optional<double> above;
    std::shared_ptr<const std::string> label;
    std::shared_ptr<const std::vector<std::uint32_t>> groups;
};

bool lies_in_mod(const MapFiles& files, const fs::path& path) { return path_inside_folder(files.mod_dir, path); }

std::string map_relative(const MapFiles& files, const fs::path& path) {
    return rel_path(files.mod_dir, path.lexically_normal());
}

// Reads a referenced file once and sorts it: a tree file, an unread tree, a file to walk next, or,
// as monostate, something to ignore.
ReferenceClass classify_reference(TreeCollector& c, const fs::path& path, std::string_view filename,
                                  const std::string& norm, bool looks_like_tree) {
    // A file beyond the map and the game's data is not read; it stays unread like a broken one.
    auto read = readable_for_map(c.files, path) ? read_text_doc(path) : Result<TextDoc>(fail_msg(std::string(norm)));
    Result<XmlDocument> doc = read ? parse_xml(read->text, filename) : fail(std::move(read.error()));
    if (!doc) {
        // The path's look matters only here: an unreadable file is reported if it looks like a
        // tree, and otherwise passed over.
        if (!looks_like_tree) return std::monostate{};
        c.found.unread.push_back(norm);
        return UnreadTreeFile{tree_file_name(filename), norm};
    }
    const bool in_mod = lies_in_mod(c.files, path);
    const XmlNode scene = find_scene(*doc);
    const XmlNode only = scene ? scene.first_child_element() : XmlNode();
    // A tree file has exactly one element in its scene, and that one is a tree. A second element
    // beside it makes the file an ordinary scene.
    if (only && !only.next_sibling_element() && is_tree_node(only)) {
        auto tree = std::make_shared<TreeFile>();
        tree->clip = node_clip(only);
        tree->name = tree_file_name(filename);
        // For the mod's own files this is the path that edits of parts are planned under, so it
        // has to be relative to the mod folder. Other files keep the name the map gave them.
        tree->path = in_mod ? map_relative(c.files, path) : norm;
        tree->tree_nodes = tree_parts(only);
        tree->lod_distance = attribute_text(only, "lodDistance");
        tree->in_mod = in_mod;
        return std::shared_ptr<const TreeFile>(std::move(tree));
    }
    // Scenes from outside the mod are not searched for trees.
    if (!in_mod) return std::monostate{};
    // Both the text and the document are kept, as the walk needs the text again when the caller
    // asked for it.
    c.read_ahead[path_key(path)] = {std::make_shared<const TextDoc>(std::move(*read)),
                                    std::make_shared<const XmlDocument>(std::move(*doc))};
    return ReadNext{path};
}

PlacedTree placed_base(const WalkEntry& entry, const std::string& rel) {
    PlacedTree tree;
    // The node's own value and the one from the groups above are kept apart, since a change must
    // know whether the node itself carries an attribute.
    tree.clip = node_clip(entry.element);
    tree.above = entry.above;
    tree.file = rel;
    tree.groups = *entry.groups;
    tree.position = entry.element.start();
    return tree;
}

void handle_reference(TreeCollector& c, const WalkEntry& entry, const std::string& rel,
                      const std::vector<std::pair<std::string, std::string>>& ids, const fs::path& base,
                      std::vector<fs::path>& next) {
    const auto ref_id = entry.element.attribute("referenceId");
    const auto filename = ref_id ? file_id_lookup(ids, *ref_id) : std::nullopt;
    // A reference without an id, with an id missing from the file list, or to something other than
    // an i3d is no tree and is passed over.
    if (!filename || !ends_with_ascii_ci(*filename, ".i3d")) return;
    std::string norm(*filename);
    std::replace(norm.begin(), norm.end(), '\\', '/');
    const bool looks_like_tree = ascii_lower(norm).find("/trees/") != std::string::npos;
    // A name that cannot be resolved is used as it stands, so it still gets a key and a
    // classification.
    const fs::path path = resolve_file_ref(*filename, base, c.files.game_dir).value_or(utf8_path(*filename));
    const std::string key = path_key(path);
    auto known = c.classes.find(key);
    if (known == c.classes.end())
        known = c.classes.emplace(key, classify_reference(c, path, *filename, norm, looks_like_tree)).first;
    const ReferenceClass& cls = known->second;
    if (const auto* tree_file = std::get_if<std::shared_ptr<const TreeFile>>(&cls)) {
        PlacedTree tree = placed_base(entry, rel);
        tree.id = fmt::format("file:{}", (*tree_file)->path);
        tree.name = (*tree_file)->name;
        tree.nodes = *tree_file;
        tree.kind = TreeKindType::Reference;
        tree.source = (*tree_file)->in_mod ? TreeSource::Map : TreeSource::Game;
        c.found.trees.push_back(std::move(tree));
    } else if (const auto* unread = std::get_if<UnreadTreeFile>(&cls)) {
        // The list of nodes stays empty, so a change to the parts of this tree ends up among the
        // skipped names, while its placed node can still be edited.
        PlacedTree tree = placed_base(entry, rel);
        tree.id = fmt::format("file:{}", unread->path);
        tree.name = unread->name;
        tree.kind = TreeKindType::Reference;
        tree.source = TreeSource::Unread;
        c.found.trees.push_back(std::move(tree));
    } else if (const auto* read_next = std::get_if<ReadNext>(&cls)) {
        // Added for each reference to the file; `collect_placed_trees` drops the repeats.
        next.push_back(read_next->path);
    }
}

// A tree built into the i3d or a single growth-stage shape; false when the element is neither.
bool take_builtin_tree(TreeCollector& c, const WalkEntry& entry, const std::string& rel) {
    const XmlNode& e = entry.element;
    if (is_tree_node(e)) {
        PlacedTree tree = placed_base(entry, rel);
        tree.name = std::string(e.attribute("name").value_or("tree"));
        // Built-in trees are grouped by name alone: copies with the same name form one kind, and
        // all unnamed ones share "tree:tree".
        tree.id = fmt::format("tree:{}", tree.name);
        tree.nodes = OwnTreeNodes{tree_parts(e), attribute_text(e, "lodDistance")};
        tree.kind = TreeKindType::Embedded;
        c.found.trees.push_back(std::move(tree));
        // The caller does not walk into an element taken here, so the shapes of a tree are not
        // counted as trees of their own.
        return true;
    }
    const auto name = e.attribute("name");
    if (e.name() != "Shape" || !name) return false;
    auto stage = stage_name(*name);
    if (!stage) return false;
    PlacedTree tree = placed_base(entry, rel);
    // The id is built before the name is moved out in the next step. Shapes that differ only in
    // their LOD ending get the same id and so belong to one kind.
    tree.id = fmt::format("shape:{}", *stage);
    tree.name = std::move(*stage);
    tree.kind = TreeKindType::Shape;
    c.found.trees.push_back(std::move(tree));
    return true;
}

void push_children(std::vector<WalkEntry>& stack, const XmlNode& parent, std::optional<double> above,
                   const std::shared_ptr<const std::string>& label,
                   const std::shared_ptr<const std::vector<std::uint32_t>>& groups) {
    // Document order on the stack: the last one is taken first, so later siblings come first.
    for (XmlNode child : parent.child_elements()) stack.push_back({child, above, label, groups});
}

// Goes one level down in an ordinary element. Only elements with a distance of their own are
// recorded as groups, yet each one adds its name to the label.
void walk_group(TreeCollector& c, const WalkEntry& entry, const std::string& rel, std::vector<WalkEntry>& stack) {
    const XmlNode& e = entry.element;
    if (!e.first_child_element()) return;
    const std::string_view name = node_name(e);
    auto label = std::make_shared<const std::string>(
        entry.label->empty() ? std::string(name) : fmt::format("{}{}{}", *entry.label, label_separator, name));
    std::optional<double> above = entry.above;
    auto groups = entry.groups;
    if (const auto own = node_clip(e)) {
        // The group's place in the list, taken before it is added; placed trees name their groups
        // by this number, so the list must not be reordered later.
        const auto index = static_cast<std::uint32_t>(c.found.groups.size());
        c.found.groups.push_back({rel, std::string(name), *label, e.start(), *own, std::string(e.qname())});
        // A copy, because the old list is shared with the siblings of this element, which do not
        // lie below it.
        auto more = std::make_shared<std::vector<std::uint32_t>>(*entry.groups);
        more->push_back(index);
        groups = std::move(more);
        // The nearest group wins: a group at 500 inside one at 300 leaves 300 for its children,
        // and one at 200 lowers it to 200.
        above = above ? std::min(*above, *own) : *own;
    }
    push_children(stack, e, above, label, groups);
}

// The file's text and tree: read ahead while it was classified, else read now.
Result<ReadAhead> read_tree_file(TreeCollector& c, const fs::path& path, const std::string& rel) {
    if (auto ahead = c.read_ahead.find(path_key(path)); ahead != c.read_ahead.end()) {
        // Handed over and erased, so text and document live only as long as the walk needs them.
        // This works because `collect_placed_trees` walks each key once.
        ReadAhead taken = std::move(ahead->second);
        c.read_ahead.erase(ahead);
        return taken;
    }
    auto read = read_text_doc(path);
    if (!read) return fail(std::move(read.error()));
    auto doc = parse_xml(read->text, rel);
    if (!doc) return fail(std::move(doc.error()));
    return ReadAhead{std::make_shared<const TextDoc>(std::move(*read)),
                     std::make_shared<const XmlDocument>(std::move(*doc))};
}

// Adds the trees and groups of one file to the collection and returns the files it refers to that
// must be walked as well.
Result<std::vector<fs::path>> read_placed_trees(TreeCollector& c, const fs::path& path) {
    const std::string rel = map_relative(c.files, path);
    auto file = read_tree_file(c, path, rel);
    if (!file) return fail(std::move(file.error()));
    // Kept from the same read the positions were counted in, so edits planned later fit this text.
    if (c.keep_texts) c.found.texts[rel] = file->text;
    // The elements on the stack below point into this document; `file` owns it and has to stay
    // alive until the walk ends.
    const XmlDocument* doc = file->doc.get();
    const auto ids = file_id_map(*doc);
    const fs::path base = path.parent_path();
    std::vector<fs::path> next;
    const XmlNode scene = find_scene(*doc);
    // A file without a scene is no error: it has no trees and leads to no other file.
    if (!scene) return next;

    std::vector<WalkEntry> stack;
    push_children(stack, scene, std::nullopt, std::make_shared<const std::string>(),
                  std::make_shared<const std::vector<std::uint32_t>>());
    // An explicit stack in place of recursion, so a deeply nested scene does not use up the call
    // stack. References are tested first and their children are not walked; only what is neither a
    // reference nor a tree is opened as a group.
    while (!stack.empty()) {
        const WalkEntry entry = std::move(stack.back());
        stack.pop_back();
        if (entry.element.name() == "ReferenceNode")
            handle_reference(c, entry, rel, ids, base, next);
        else if (!take_builtin_tree(c, entry, rel))
            walk_group(c, entry, rel, stack);
    }
    return next;
}

}  // namespace

Result<TreeCollection> collect_placed_trees(const MapFiles& files, bool keep_texts) {
    TreeCollector c{files, keep_texts, {}, {}, {}};
    std::set<std::string> taken;
    std::vector<fs::path> stack{files.map_i3d};
    const std::string map_key = path_key(files.map_i3d);
    while (!stack.empty()) {
        const fs::path path = std::move(stack.back());
        stack.pop_back();
        const std::string key = path_key(path);
        // Marked before the file is read, so files that refer to each other, or to themselves, do
        // not loop forever.
        if (!taken.insert(key).second) continue;
        auto next = read_placed_trees(c, path);
        if (!next) {
            // Only the map's own i3d must be readable. Any other file that fails is left out of
            // the file list and the collection goes on.
            if (key == map_key) return fail(std::move(next.error()));
            continue;
        }
        c.found.files.push_back(map_relative(files, path));
        for (fs::path& more : *next) stack.push_back(std::move(more));
    }
    // Sorting comes first because `unique` removes only neighbours that are equal.
    std::sort(c.found.unread.begin(), c.found.unread.end());
    c.found.unread.erase(std::unique(c.found.unread.begin(), c.found.unread.end()), c.found.unread.end());
    return std::move(c.found);
}

}  // namespace vrn
