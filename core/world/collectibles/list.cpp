/*
 * Reads the collectibles list that map.xml names, pairs its entries with the marked nodes of the
 * map i3d, and works out which file a saved list goes to. Reading goes from map.xml through the
 * reference to the list file, then to the i3d, which adds positions and strays. A map.xml or a
 * resolved list that cannot be read ends the call with an error, while an unreadable i3d only
 * leaves positions and strays out. Reading and locating look up the same key, but a list is
 * written in place only inside the mod folder.
 */
#include "core/world/collectibles/list.hpp"

#include <algorithm>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/map/mapfacts.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/collectibles/nodes.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListKey = "collectibles";
constexpr std::string_view kNewListName = "collectibles.xml";
constexpr std::string_view collectible_not_found_text = "{} could not be found.";
constexpr std::string_view unreadable_text = "{} cannot be read here ({}). Saving starts a new list in the map.";

// The attributes that have a field in ListGroup. Whatever is not named here lands in extra, so a
// newly read attribute must be added here as well, or it would be held twice.
constexpr std::string_view kGroupAttrs[] = {"name",       "target",     "dialogTitle", "dialogIntroText",
                                            "dialogText", "moneyReward"};
// There is no dialogIntroText here because ListItem has no field for it. Found on a collectible,
// it is carried in extra.
constexpr std::string_view kItemAttrs[] = {"name", "group", "target", "dialogTitle", "dialogText", "moneyReward"};

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
    return std::ranges::find(names, name) != names.end();
}

// Keeps a missing attribute apart from an empty one: target="" gives an empty string, no target
// gives nullopt. The value is copied, so the record does not depend on the document.
std::optional<std::string> text_attr(const XmlNode& element, std::string_view name) {
    const auto value = element.attribute(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// A missing attribute and one whose text is not a whole number give the same empty result.
std::optional<std::int64_t> integer_attr(const XmlNode& element, std::string_view name) {
    const auto value = element.attribute(name);
    return value ? read_list_integer(*value) : std::nullopt;
}

AttrPairs other_attrs(const XmlNode& element, std::span<const std::string_view> known) {
    AttrPairs pairs;
    for (const XmlAttribute& attr : element.attributes()) {
        // Local names: a prefix does not make a known attribute unknown.
        const std::string_view local = attr.name.substr(attr.name.find(':') + 1);
        // The local name is compared, but the pair keeps the name as written, prefix included.
        // Without a colon find returns npos, and npos + 1 wraps to 0, so the whole name is
        // compared.
        if (!is_one_of(local, known)) pairs.emplace_back(std::string(attr.name), std::string(attr.value));
    }
    return pairs;
}

ListGroup read_group(const XmlNode& element) {
    ListGroup group;
    group.name = text_attr(element, "name").value_or("");
    group.reward = integer_attr(element, "moneyReward");
    group.target = text_attr(element, "target");
    group.dialog_title = text_attr(element, "dialogTitle");
    group.dialog_intro_text = text_attr(element, "dialogIntroText");
    group.dialog_text = text_attr(element, "dialogText");
    group.extra = other_attrs(element, kGroupAttrs);
    return group;
}

// An element without a name gets an empty name and no was, while name="" gives an empty string in
// both. The position stays unset until match_list_with_nodes fills it.
ListItem read_item(const XmlNode& element) {
    ListItem item;
    item.was = text_attr(element, "name");
    item.name = item.was.value_or("");
    item.group = text_attr(element, "group").value_or("");
    item.reward = integer_attr(element, "moneyReward");
    item.target = text_attr(element, "target");
    item.dialog_title = text_attr(element, "dialogTitle");
    item.dialog_text = text_attr(element, "dialogText");
    item.extra = other_attrs(element, kItemAttrs);
    return item;
}

std::array<float, 3> float_position(const CollectibleNode& node) {
    const auto p = node.position();
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

struct MapXml {
    std::string text;
    XmlDocument doc;
};

Result<MapXml> read_map_xml(const MapFiles& files) {
    auto text = read_text(files.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    return MapXml{std::move(*text), std::move(*doc)};
}

// The kind is set only after the file has been found, read and parsed. Until then the list keeps
// "none", and any failure here makes read_collectible_list fail as a whole.
Status read_named_list(const MapFiles& files, const GameEnv& env, const ConfigFileRef& ref, CollectibleList& list) {
    const RefTarget target = resolve_reference(files.mod_dir, env, ref.reference);
    if (target.kind == RefTarget::Kind::Unresolved)
        return fail_msg(fmt::format(collectible_not_found_text, ref.reference));
    auto text = read_text(target.path);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, ref.reference);
    if (!doc) return fail(std::move(doc.error()));
    list.kind = ref.kind;
    read_list_document(*text, *doc, list);
    return {};
}

// The map i3d is only read for positions: a map i3d that cannot be read gives none.
std::optional<XmlDocument> read_map_i3d(const MapFiles& files) {
    auto text = read_text(files.map_i3d);
    if (!text) return std::nullopt;
    auto doc = parse_xml(*text, "map i3d");
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

// How many entries the unnamed list holds and how many of them have no node, so that the offer
// to use it says so before map.xml names it.
void count_unnamed_entries(const fs::path& file, const std::optional<XmlDocument>& i3d, CollectibleList& list) {
    // A file that cannot be read or parsed leaves both counts unset, though its path has already
    // been put in the list by the caller.
    auto text = read_text(file);
    if (!text) return;
    auto doc = parse_xml(*text, path_display(file.filename()));
    if (!doc) return;
    CollectibleList unnamed;
    // A separate list is filled, so these entries do not mix with those of the list being
    // returned. With three entries and nodes for two of them, the counts become 3 and 1.
    read_list_document(*text, *doc, unnamed);
    list.unnamed_entries = static_cast<std::int64_t>(unnamed.items.size());
    // Without the i3d no entry has a position, and counting would report every one as lacking a
    // node. The count stays unset instead.
    if (!i3d) return;
    match_list_with_nodes(*i3d, unnamed);
    list.unnamed_without_node =
        static_cast<std::int64_t>(std::ranges::count_if(unnamed.items, [](const ListItem& item) { return !item.pos; }));
}

// For maps/map.xml this gives maps/config when that folder exists, otherwise maps. A map.xml path
// without a parent falls back to the mod folder.
fs::path new_list_folder(const MapFiles& files) {
    fs::path folder = files.map_xml.has_parent_path() ? files.map_xml.parent_path() : files.mod_dir;
    if (path_is_folder(folder / "config")) folder /= "config";
    return folder;
}

}  // namespace

std::optional<std::int64_t> read_list_integer(std::string_view text) { return read_game_whole(text); }

// Groups, items and other elements are appended, so the list should come in with these empty. The
// text must be the one the document was parsed from, because element offsets are used to cut
// pieces out of it.
void read_list_document(std::string_view text, const XmlDocument& doc, CollectibleList& list) {
    const XmlNode root = doc.root();
    if (!root) return;
    list.achievement = text_attr(root, "achievementName");
    list.threshold = integer_attr(root, "hotspotThreshold");
    constexpr std::string_view root_attrs[] = {"achievementName", "hotspotThreshold"};
    list.root_extra = other_attrs(root, root_attrs);
    for (const XmlNode child : root.child_elements()) {
        if (child.name() == "group") {
            list.groups.push_back(read_group(child));
        } else if (child.name() == "collectible") {
            list.items.push_back(read_item(child));
        } else {
            // The element is carried as its exact source text, children and spacing included,
            // since no record describes it.
            list.other_xml.emplace_back(text.substr(child.start(), child.end() - child.start()));
        }
    }
}

// Built apart from the scan's loop: the optimiser otherwise takes the position's matrix for
// uninitialised.
static ListItem stray_item(const std::string& name, const std::array<float, 3>& pos) {
    ListItem stray;
    stray.name = name;
    stray.pos = pos;
    return stray;
}

// Pairs by name in document order. An item that already has a position is passed over, so the
// items should arrive without any. Two items called A and two nodes called A are matched first to
// first and second to second; a third node A is dropped and does not become a stray.
void match_list_with_nodes(const XmlDocument& i3d, CollectibleList& list) {
    std::unordered_set<std::string> item_names;
    for (const ListItem& item : list.items) item_names.insert(item.name);
    std::unordered_set<std::string> stray_names;
    for (const CollectibleNode& node : scan_collectible_nodes(i3d)) {
        // Targets are not collectibles themselves, and a node without a name cannot be matched to
        // an entry.
        if (node.is_target || !node.name) continue;
        if (item_names.contains(*node.name)) {
            const auto open = std::ranges::find_if(
                list.items, [&](const ListItem& item) { return item.name == *node.name && !item.pos; });
            if (open != list.items.end()) open->pos = float_position(node);
            continue;
        }
        // insert reports false for a name seen before, so strays sharing a name are listed once,
        // with the position of the first node.
        if (!stray_names.insert(*node.name).second) continue;
        list.stray.push_back(stray_item(*node.name, float_position(node)));
    }
}

Result<CollectibleList> read_collectible_list(const MapFiles& files, const GameEnv& env) {
    auto map_xml = read_map_xml(files);
    if (!map_xml) return fail(std::move(map_xml.error()));
    const ConfigFileRef ref = locate_map_config(files, env, map_xml->text, map_xml->doc.root(), kListKey);
    CollectibleList list;
    list.reference = ref.reference;
    // These two kinds have a file to read, and "none" means there is no list. Any other kind is
    // reported as a problem and leaves list.kind at "none", so the map still opens with an empty
    // list.
    if (ref.kind == "map" || ref.kind == "game") {
        if (Status read = read_named_list(files, env, ref, list); !read) return fail(std::move(read.error()));
    } else if (ref.kind != "none") {
        list.problem = fmt::format(unreadable_text, ref.reference, ref.kind);
    }
    // Read once and shared by the counts of the unnamed list and by the matching below.
    const std::optional<XmlDocument> i3d = read_map_i3d(files);
    // This tests list.kind and not ref.kind, so the search also runs when map.xml names a list
    // that cannot be read here.
    if (list.kind == "none") {
        if (const auto unnamed = find_unnamed_list_file(files)) {
            list.unnamed_file = rel_path(files.mod_dir, *unnamed);
            count_unnamed_entries(*unnamed, i3d, list);
        }
    }
    // With an empty list no name is known, so every named collectible node that is not a target
    // becomes a stray.
    if (i3d) match_list_with_nodes(*i3d, list);
    return list;
}

// The folder for new lists is tried first, then the one holding map.xml. Without a config folder
// the two are the same. A file that lies outside the mod folder is passed over.
std::optional<fs::path> find_unnamed_list_file(const MapFiles& files) {
    const fs::path beside = files.map_xml.has_parent_path() ? files.map_xml.parent_path() : files.mod_dir;
    for (const fs::path& folder : {new_list_folder(files), beside}) {
        const fs::path found = path_as_found(folder, kNewListName);
        if (path_is_file(found) && inside_mod_dir(files, found)) return found;
    }
    return std::nullopt;
}

Result<ListFileLocation> locate_collectibles_file(const MapFiles& files, const GameEnv& env) {
    auto map_xml = read_map_xml(files);
    if (!map_xml) return fail(std::move(map_xml.error()));
    const ConfigFileRef ref = locate_map_config(files, env, map_xml->text, map_xml->doc.root(), kListKey);
    // A list of kind "game" is read by read_collectible_list but not written in place. It falls
    // through to a new file in the mod, as does a map without a list.
    if (ref.kind == "map") {
        const RefTarget target = resolve_reference(files.mod_dir, env, ref.reference);
        // Written in place only when it lies inside the mod folder once ".." is collapsed.
        if (target.kind == RefTarget::Kind::Mod && inside_mod_dir(files, target.path))
            return ListFileLocation{target.path, false};
    }
    // is_new tells the caller that map.xml does not name this path yet and needs an entry for it.
    return ListFileLocation{unused_file_path(new_list_folder(files), kNewListName), true};
}

}  // namespace vrn
