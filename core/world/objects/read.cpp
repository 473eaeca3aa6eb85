// Reading object i3d files into their drawn shapes, and the walk of the map i3d.

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/world/objects/objects.hpp"
#include "core/world/objects/files.hpp"
#include "core/world/trees/trees.hpp"

namespace vrn {

namespace fs = std::filesystem;

std::string_view object_source_name(ObjectSource source) {
    // Indexed by the enum's value, so this must keep the order of `ObjectSource`; a new source
    // needs its name at the same place.
    constexpr std::string_view names[] = {"game", "map", "mod", "builtin", "unread"};
    return names[static_cast<std::size_t>(source)];
}

// Null stands for a tree or an unread file. The pointer is borrowed from the shared pointer inside
// `ref` and must not outlive the last owner of the file.
const ObjectFile* read_file_of(const I3dRef& ref) {
    const auto* file = std::get_if<std::shared_ptr<const ObjectFile>>(&ref);
    return file ? file->get() : nullptr;
}

bool is_drawn_shape(const XmlNode& element) {
    if (element.name() != "Shape") return false;
    const auto materials = element.attribute("materialIds");
    if (!materials || trim_white_space(*materials).empty()) return false;
    // Only the exact text "true" hides a shape; a missing attribute compares unequal and leaves it
    // drawn.
    return element.attribute("nonRenderable") != std::optional<std::string_view>("true");
}

// Infinity for a missing distance lets callers use a plain std::min with the limits above.
double own_clip(const XmlNode& element) { return node_clip(element).value_or(clip_no_limit); }

namespace {

struct ObjectWalkEntry {
    XmlNode node;
    std::string label;
    // Smallest clip distance of the nodes above, not counting this node's own.
    double above;
    std::optional<std::size_t> enclosing;
};

// Every drawn shape below the scene's child, depth first in document order; what a reference
// node places is read on its own, so nothing below one is listed.
void walk_object_nodes(const XmlNode& top, std::vector<ObjectShape>& list) {
    std::vector<ObjectWalkEntry> stack{{top, std::string(node_name(top)), clip_no_limit, std::nullopt}};
    while (!stack.empty()) {
        // Taken out of the stack first: the pushes below may move the stack's storage, and `e`
        // refers to this local entry.
        ObjectWalkEntry entry = std::move(stack.back());
        stack.pop_back();
        const XmlNode& e = entry.node;
        if (e.name() == "ReferenceNode") continue;
        const double own = own_clip(e);
        std::optional<std::size_t> enclosing = entry.enclosing;
        if (is_drawn_shape(e)) {
            // The shape records the shape around it; only its children get its own index. An
            // enclosing index is therefore always smaller than the shape's own, which the apply's
            // single pass relies on.
            list.push_back({entry.enclosing, entry.label, own, entry.above, e.start(), 0});
            enclosing = list.size() - 1;
        }
        // A node below 300 and then 500 gets 300: a child cannot be drawn farther than its parent
        // allows.
        const double above = std::min(entry.above, own);
        const std::size_t first = stack.size();
        for (XmlNode child : e.child_elements())
            stack.push_back(
                {child, fmt::format("{}{}{}", entry.label, label_separator, node_name(child)), above, enclosing});
        // The stack hands out the last entry first. Reversing just the new children makes the
        // first child come out next, which keeps document order.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
}

// Needs forward slashes and a folder above: "maps/Trees/oak.i3d" matches, "trees/oak.i3d" does
// not.
bool looks_like_tree(std::string_view reference) { return ascii_lower(reference).find("/trees/") != std::string::npos; }

I3dRef read_and_walk(ObjectReader& reader, const fs::path& path, const std::string& reference) {
    const bool tree_like = looks_like_tree(reference);
    const bool own = path_inside_folder(reader.files.mod_dir, path);
    const std::string name = own ? rel_path(reader.files.mod_dir, path.lexically_normal()) : reference;
    auto text = read_text_doc(path);
    Result<XmlDocument> doc = text ? parse_xml(text->text, name) : fail(std::move(text.error()));
    if (!doc) {
        // A tree file that cannot be read still counts as a tree here, and is not reported as
        // unread.
        if (tree_like) return I3dTree{};
        reader.unread.insert(name);
        return I3dUnread{name};
    }
    if (tree_like) return I3dTree{};
    if (own && reader.keep_texts) reader.texts[name] = std::make_shared<const TextDoc>(std::move(*text));
    auto file = std::make_shared<ObjectFile>();
    file->path = name;
    file->own = own;
    if (const XmlNode scene = find_scene(*doc)) {
        const XmlNode first = scene.first_child_element();
        // A file whose scene holds a single tree node is a tree even if its path does not say so.
        // A scene with several children is read as an object.
        if (first && !first.next_sibling_element() && is_tree_node(first)) return I3dTree{};
        for (XmlNode child : scene.child_elements()) walk_object_nodes(child, file->shapes);
    }
    return std::shared_ptr<const ObjectFile>(std::move(file));
}

}  // namespace

I3dRef read_object_file(ObjectReader& reader, const std::optional<fs::path>& resolved, const std::string& reference) {
    // This outcome is not cached, since there may be no path to make a key from. The reference is
    // noted as unread even when it looks like a tree.
    if (!resolved || !readable_for_map(reader.files, *resolved)) {
        reader.unread.insert(reference);
        if (looks_like_tree(reference)) return I3dTree{};
        return I3dUnread{reference};
    }
    // Different spellings that lead to the same path key share one entry, named after the
    // reference met first.
    const std::string key = path_key(*resolved);
    if (auto known = reader.cache.find(key); known != reader.cache.end()) return known->second;
    I3dRef ref = read_and_walk(reader, *resolved, reference);
    // Trees and failures are stored as well, so a broken file placed a hundred times is parsed
    // once.
    reader.cache.emplace(key, ref);
    return ref;
}

// ---- the map i3d ----

namespace {

// Nodes with these tags are left out together with everything below them.
constexpr std::string_view hidden_tags[] = {"Light", "Camera", "TerrainTransformGroup"};

struct SceneEntry {
    XmlNode node;
    std::optional<std::size_t> enclosing;
    // Empty only for the scene's direct children, which each open a group.
    std::optional<std::size_t> group;
    // Holds the parent's label until `visit` adds this node's name.
    std::string label;
    double above = clip_no_limit;
    std::uint64_t depth = 0;
};

// Borrows the reader, the result and the id table, which must all outlive the walk.
struct SceneWalk {
    ObjectReader& reader;
    PlacedObjects& out;
    const std::vector<std::pair<std::string, std::string>>& ids;
    fs::path folder;
    std::unordered_map<std::string, std::size_t> group_table;

    void reference(const SceneEntry& entry) {
        const auto id = entry.node.attribute("referenceId");
        const auto filename = id ? file_id_lookup(ids, *id) : std::nullopt;
        if (!filename || !ends_with_ascii_ci(*filename, ".i3d")) return;
        std::string key(*filename);
        std::replace(key.begin(), key.end(), '\\', '/');
        const auto resolved = resolve_file_ref(key, folder, reader.files.game_dir);
        I3dRef file = read_object_file(reader, resolved, key);
        // Trees are left out, and so are files without a drawn shape. Unread files stay in the
        // list, so the reference is still shown.
        if (std::holds_alternative<I3dTree>(file)) return;
        if (const ObjectFile* read = read_file_of(file); read && read->shapes.empty()) return;
        out.references.push_back({key, std::move(file), entry.node.start(), own_clip(entry.node), entry.above});
    }

    // Nodes with the same label share a group, and the index returned is the position in
    // `out.groups`.
    std::size_t open_group(const std::string& label) {
        auto [it, fresh] = group_table.try_emplace(label, out.groups.size());
        if (fresh) out.groups.push_back(label);
        return it->second;
    }

    // Groups go at most two levels deep. For buildings, barn, wall: "buildings" (depth 0) opens a
    // group, "barn" (depth 1) opens another if it has children and is not itself drawn, and the
    // wall at depth 2 stays in the barn's group.
    std::size_t group_of(const SceneEntry& entry, bool drawn) {
        if (!entry.group) return open_group(entry.label);
        if (entry.depth >= 2 || drawn || !entry.node.first_child_element()) return *entry.group;
        return open_group(entry.label);
    }

    // Trees and their growth-stage shapes belong to the tree list.
    static bool is_tree_like(const XmlNode& e) {
        if (is_tree_node(e)) return true;
        const auto name = e.attribute("name");
        return e.name() == "Shape" && name && stage_name(*name);
    }

    void visit(SceneEntry entry, std::vector<SceneEntry>& stack) {
        const XmlNode& e = entry.node;
        // Checked before a label or group is made, so a hidden node leaves no empty group behind.
        if (std::find(std::begin(hidden_tags), std::end(hidden_tags), e.name()) != std::end(hidden_tags)) return;
        const std::string_view name = node_name(e);
        entry.label =
            entry.label.empty() ? std::string(name) : fmt::format("{}{}{}", entry.label, label_separator, name);
        if (e.name() == "ReferenceNode") return reference(entry);
        if (is_tree_like(e)) return;
        const bool drawn = is_drawn_shape(e);
        const std::size_t group = group_of(entry, drawn);
        const double own = own_clip(e);
        std::optional<std::size_t> enclosing = entry.enclosing;
        if (drawn) {
            out.builtin.push_back({entry.enclosing, entry.label, own, entry.above, e.start(), group});
            enclosing = out.builtin.size() - 1;
        }
        const std::size_t first = stack.size();
        for (XmlNode child : e.child_elements())
            stack.push_back({child, enclosing, group, entry.label, std::min(entry.above, own), entry.depth + 1});
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
};

}  // namespace

Result<PlacedObjects> read_placed_objects(const MapFiles& files, bool keep_texts) {
    // One reader serves both the scene and the placeables, so a file used by both is read once.
    ObjectReader reader{files, {}, {}, keep_texts, {}};
    // The map i3d must be readable and parse, or the call fails; a placed file that fails only
    // ends up among the unread.
    auto text = read_text_doc(files.map_i3d);
    if (!text) return fail(std::move(text.error()));
    PlacedObjects out;
    out.map_i3d = rel_path(files.mod_dir, files.map_i3d.lexically_normal());
    auto doc = parse_xml(text->text, out.map_i3d);
    if (!doc) return fail(std::move(doc.error()));
    if (keep_texts) reader.texts[out.map_i3d] = std::make_shared<const TextDoc>(std::move(*text));
    const auto ids = file_id_map(*doc);

    if (const XmlNode scene = find_scene(*doc)) {
        SceneWalk walk{reader, out, ids, files.map_i3d.parent_path(), {}};
        std::vector<SceneEntry> stack;
        for (XmlNode child : scene.child_elements())
            stack.push_back({child, std::nullopt, std::nullopt, {}, clip_no_limit, 0});
        std::reverse(stack.begin(), stack.end());
        while (!stack.empty()) {
            SceneEntry entry = std::move(stack.back());
            stack.pop_back();
            walk.visit(std::move(entry), stack);
        }
    }
    // Comes before the unread names and texts are taken out of the reader, because the placeables
    // add to both.
    PlaceablesRead placeables = read_placeables(reader);
    out.placeables = std::move(placeables.groups);
    out.placeables_xml = std::move(placeables.placeables_xml);
    out.unread.assign(reader.unread.begin(), reader.unread.end());
    out.texts = std::move(reader.texts);
    return out;
}

}  // namespace vrn
