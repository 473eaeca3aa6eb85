// The special nodes of the map's scene, read once from their "onCreate" user attributes
// (preplaced placeables, collectibles, material holders), and the collectibles file that map.xml
// names checked against the collectible nodes.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/files.hpp"
#include "core/formats/readonce.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"

namespace vrn {

namespace {

// Gathers facts about the map's scene and tests its collectible nodes against the collectibles
// file in both directions. Two walks over one parsed i3d feed MapI3dFacts: the first indexes the
// user attributes by nodeId, the second goes through the scene and looks each node up in that
// index. The list is then read only as far as the game would read it, and the names that survive
// are compared with the node names. The scan has to come first, since both comparisons need its
// facts, and the same facts are returned for the placeable and material checks.
constexpr std::string_view kCollectiblesArea = "Collectibles";

constexpr std::string_view kPlaceableOnCreate = "Placeable.onCreate";
constexpr std::string_view kCollectibleOnCreate = "Collectible.onCreate";

// The game reads at most this many collectibles from the file.
constexpr std::size_t kMaxCollectibles = 255;

constexpr std::string_view kTooMany =
    "There are more than 255 collectibles: the game ignores the rest (\"No more than 255 collectibles are "
    "supported\").";
constexpr std::string_view kCollectibleNoName =
    "Collectible {} has no name: the game stops reading the collectibles there (\"Collectible has no name\").";
// The second placeholder takes a whole phrase, either "no group" or the undefined group's name
// with "which is not defined", so one text serves both cases.
constexpr std::string_view kNoGroup =
    "Collectible {} has {}: the game stops reading the collectibles there, so it and the ones after it cannot be "
    "collected (\"Collectible has no group\").";
constexpr std::string_view kNamelessNodes =
    "{} in the map i3d {} no 'name' user attribute: the game ignores {} (\"Collectible has no 'name' defined\").";
constexpr std::string_view kUnlistedNodes =
    "The map i3d has {} that {} does not list: {}. The game logs \"Collectible with name ... is unknown\" and {} "
    "cannot be collected. Give the nodes names from the file, or add them to it.";
// Six placeholders are filled in order: the file, the amount, the names, then three pronouns. One
// missing name reads "a collectible ... It cannot be found ... Place it ... take it out"; three
// read "3 collectibles ... They ... them ... them".
constexpr std::string_view kEntriesWithoutNode =
    "{} lists {} the map i3d has no node for: {}. {} cannot be found in the game. Place {} on the map, or take {} out "
    "of the list.";
constexpr std::string_view kNoCollectiblesFile =
    "The map i3d has {} collectibles, but map.xml names no collectibles file: the game logs \"Collectible with name "
    "... is unknown\" for each and none can be collected. Add <collectibles filename=\"...\"/> to map.xml.";

// ---- The map i3d scan ----

// The user attributes of each scene node, by the nodeId text they are written under. The views
// point into the parsed i3d.
using UserAttributes = std::unordered_map<std::string_view, std::string_view>;
using UserAttributeTables = std::unordered_map<std::string_view, UserAttributes>;

// Joins attributes to nodes through the nodeId text, because the i3d keeps them in UserAttribute
// elements apart from the scene nodes. Keys and values are views, so the tables may be used only
// while the document is alive.
UserAttributeTables read_user_attributes(const XmlDocument& doc) {
    UserAttributeTables tables;
    for (const XmlNode node : doc.root().descendants()) {
        if (!node.is_element() || node.name() != "UserAttribute") continue;
        const auto node_id = node.attribute("nodeId");
        if (!node_id) continue;
        // Several UserAttribute elements with the same nodeId share one table, and an element
        // without attributes still leaves an empty one.
        UserAttributes& table = tables[*node_id];
        for (const XmlNode& attribute : select_elements(node, "Attribute")) {
            const auto name = attribute.attribute("name");
            const auto value = attribute.attribute("value");
            // An attribute lacking either half is skipped. When a name occurs twice for one node,
            // the later value replaces the earlier.
            if (name && value) table.insert_or_assign(*name, *value);
        }
    }
    return tables;
}

// Null covers both a node without a nodeId and a node that no UserAttribute element refers to. The
// pointer leads into the tables and is not owned by the caller.
const UserAttributes* user_attributes_of(const UserAttributeTables& tables, const XmlNode& element) {
    const auto node_id = element.attribute("nodeId");
    if (!node_id) return nullptr;
    const auto found = tables.find(*node_id);
    return found == tables.end() ? nullptr : &found->second;
}

// An absent attribute gives nullopt while an empty one gives an empty view, so a collectible whose
// name is "" still counts as named.
std::optional<std::string_view> user_attribute(const UserAttributes& table, std::string_view name) {
    const auto found = table.find(name);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// The optional is compared directly with the text: nullopt equals no string, so a node without
// onCreate gives false and needs no test of its own.
bool is_placeable_node(const UserAttributeTables& tables, const XmlNode& element) {
    const UserAttributes* table = user_attributes_of(tables, element);
    return table && user_attribute(*table, "onCreate") == kPlaceableOnCreate;
}

// Starts at the parent, so a node never counts as its own ancestor, and climbs through all levels:
// a placeable in a plain group inside another placeable is nested too.
bool has_placeable_ancestor(const UserAttributeTables& tables, const XmlNode& element) {
    for (XmlNode up = element.parent(); up; up = up.parent())
        if (up.is_element() && is_placeable_node(tables, up)) return true;
    return false;
}

// The node's first child with a nodeId has a child with a nodeId of its own.
bool has_child_nodes(const XmlNode& element) {
    for (const XmlNode child : element.child_elements()) {
        if (!child.has_attribute("nodeId")) continue;
        for (const XmlNode grandchild : child.child_elements())
            if (grandchild.has_attribute("nodeId")) return true;
        // Only the first child with a nodeId decides. If that child A is childless and its sibling
        // B has children, the answer is still false; going on to B would change the rule.
        return false;
    }
    return false;
}

// Copies the texts into strings because the result outlives the parsed i3d the views point into.
// The name comes from the scene element itself, the uniqueId and xmlFilename from its user
// attributes; those two stay empty when absent, and the placeables check gives that as the reason
// a node is invalid.
PreplacedPlaceable preplaced_placeable(const UserAttributeTables& tables, const UserAttributes& table,
                                       const XmlNode& element) {
    PreplacedPlaceable placeable;
    if (const auto name = element.attribute("name")) placeable.name = std::string(*name);
    if (const auto id = user_attribute(table, "uniqueId")) placeable.unique_id = std::string(*id);
    if (const auto xml = user_attribute(table, "xmlFilename")) placeable.xml_filename = std::string(*xml);
    placeable.nested = has_placeable_ancestor(tables, element);
    placeable.has_children = has_child_nodes(element);
    placeable.offset = element.start();
    return placeable;
}

// Sorts one node by the exact text of its onCreate attribute; a node with any other value, or with
// none, leaves the facts unchanged.
void note_special_node(const UserAttributeTables& tables, const XmlNode& element, MapI3dFacts& facts) {
    const UserAttributes* table = user_attributes_of(tables, element);
    if (!table) return;
    const auto on_create = user_attribute(*table, "onCreate");
    if (on_create == kPlaceableOnCreate) {
        facts.placeables.push_back(preplaced_placeable(tables, *table, element));
    } else if (on_create == kCollectibleOnCreate) {
        if (const auto name = user_attribute(*table, "name")) {
            // The name goes into the set and the offset map together. report_collectible_nodes
            // depends on that pairing, as it looks up an offset for a name from the set without
            // testing the result.
            facts.collectible_names.emplace(*name);
            facts.collectible_offsets.emplace(*name, element.start());
        } else {
            ++facts.nameless_collectibles;
            // Set once only, so a finding points at the first nameless node in scene order.
            if (!facts.first_nameless_offset) facts.first_nameless_offset = element.start();
        }
    } else if (on_create == kMaterialOnCreate) {
        if (const auto material = user_attribute(*table, "materialName")) facts.materials.emplace_back(*material);
    }
}

// The root is tested separately so that a document whose root is the Scene works too; otherwise
// the first Scene in document order is taken. An empty node means there is none.
XmlNode first_scene(const XmlDocument& doc) {
    if (doc.root().name() == "Scene") return doc.root();
    for (const XmlNode node : doc.root().descendants())
        if (node.is_element() && node.name() == "Scene") return node;
    return {};
}

// Empty facts when the map i3d cannot be read or parsed.
MapI3dFacts scan_map_i3d(const MapFiles& files) {
    MapI3dFacts facts;
    const auto doc = read_xml_once(files.map_i3d, "map i3d");
    if (!doc) return facts;
    // Built from the whole document and before the scene walk, since the check for placeable
    // ancestors may ask for the attributes of any node above the current one.
    const UserAttributeTables tables = read_user_attributes(**doc);
    const XmlNode scene = first_scene(**doc);
    if (!scene) return facts;
    // Tells a scene without collectibles from an i3d that could not be read. Both have no names,
    // but only the first allows the conclusion that a listed collectible has no node.
    facts.scene_read = true;
    note_special_node(tables, scene, facts);
    for (const XmlNode node : scene.descendants())
        if (node.is_element()) note_special_node(tables, node, facts);
    return facts;
}

// ---- The collectibles file ----

// Reads the collectibles in order up to where the game stops; gives the names it lists. The
// findings about the file itself are made for a file of the mod only.
ConfigNameSet read_listed_collectibles(ConfigCheckContext& context, const LoadedConfigFile& file, const XmlNode& root) {
    // The groups are collected before any collectible is looked at, so a collectible may name a
    // group that stands further down in the file.
    std::unordered_set<std::string_view> groups;
    for (const XmlNode& group : select_elements(root, "group"))
        if (const auto name = group.attribute("name")) groups.insert(*name);
    ConfigNameSet listed;
    // Drops the finding for a file outside the mod, but the loop below still stops at the same
    // places, so the returned names do not depend on whose file it is.
    const auto note = [&](std::string_view severity, std::string text, const XmlNode& where) {
        if (file.in_mod) context.add(severity, kCollectiblesArea, std::move(text), file.display_name, where);
    };
    std::size_t count = 0;
    for (const XmlNode& collectible : select_elements(root, "collectible")) {
        // Tested before counting: 255 entries pass without a warning, and the 256th raises one and
        // ends the reading.
        if (count == kMaxCollectibles) {
            note("warning", std::string(kTooMany), collectible);
            break;
        }
        // Counted before the name test, so the message for a nameless entry gives its position
        // starting at 1.
        ++count;
        const auto name = collectible.attribute("name");
        if (!name) {
            note("error", fmt::format(kCollectibleNoName, count), collectible);
            break;
        }
        const auto group = collectible.attribute("group");
        // A missing group and an undefined one both end the reading. With entries a, b, c and a
        // bad group on b, only a is listed, and nodes named b or c are later reported as unlisted.
        if (!group || !groups.contains(*group)) {
            const std::string why = group ? fmt::format("group \"{}\", which is not defined", *group) : "no group";
            note("error", fmt::format(kNoGroup, *name, why), collectible);
            break;
        }
        listed.emplace(*name);
    }
    return listed;
}

void report_collectible_nodes(ConfigCheckContext& context, const MapI3dFacts& facts, const ConfigNameSet& listed,
                              const std::string& list_file) {
    const std::string map_i3d = rel_path(context.files.mod_dir, context.files.map_i3d);
    if (facts.nameless_collectibles > 0) {
        const bool one = facts.nameless_collectibles == 1;
        context.add_at("error", kCollectiblesArea,
                       fmt::format(kNamelessNodes, facts.nameless_collectibles,
                                   one ? "collectible has" : "collectibles have", one ? "it" : "them"),
                       map_i3d, facts.first_nameless_offset);
    }
    std::vector<std::string> unlisted;
    for (const std::string& name : facts.collectible_names)
        if (!listed.contains(name)) unlisted.push_back(name);
    // Besides ending the check when all names are listed, this guards the front() call below.
    if (unlisted.empty()) return;
    const bool one = unlisted.size() == 1;
    context.add_at("error", kCollectiblesArea,
                   fmt::format(kUnlistedNodes, one ? "a collectible" : "collectibles", list_file, list_names(unlisted),
                               one ? "it" : "they"),
                   map_i3d, facts.collectible_offsets.find(unlisted.front())->second);
}

// Entries of a list copied from another map name nodes this map does not have: none of them can
// be found, however many the list holds.
void report_entries_without_node(ConfigCheckContext& context, const MapI3dFacts& facts, const ConfigNameSet& listed,
                                 const LoadedConfigFile& file, const XmlNode& element) {
    // Without a scene the name set is empty, and every entry of the list would be reported as
    // having no node.
    if (!facts.scene_read) return;
    std::vector<std::string> missing;
    for (const std::string& name : listed)
        if (!facts.collectible_names.contains(name)) missing.push_back(name);
    if (missing.empty()) return;
    const bool one = missing.size() == 1;
    std::string text = fmt::format(kEntriesWithoutNode, file.display_name,
                                   one ? std::string("a collectible") : fmt::format("{} collectibles", missing.size()),
                                   list_names(missing), one ? "It" : "They", one ? "it" : "them", one ? "it" : "them");
    // A list of the game's is told on the map.xml entry that names it.
    if (file.in_mod)
        context.add("warning", kCollectiblesArea, std::move(text), file.display_name);
    else
        context.add("warning", kCollectiblesArea, std::move(text), context.map_xml_file, element);
}

void check_collectibles(ConfigCheckContext& context, const MapI3dFacts& facts) {
    const XmlNode element = context.root.child("collectibles");
    // A missing collectibles element and one without a filename are treated alike: no list is
    // named, which matters only when the scene has named collectibles.
    const auto filename = element ? element.attribute("filename") : std::nullopt;
    if (!filename) {
        if (!facts.collectible_names.empty())
            context.add("error", kCollectiblesArea, fmt::format(kNoCollectiblesFile, facts.collectible_names.size()),
                        context.map_xml_file, context.root);
        return;
    }
    const auto file =
        load_config_file(context.files, resolve_reference(context.files.mod_dir, context.env, *filename), *filename);
    // A list that cannot be loaded ends the check with no finding added here. Going on with an
    // empty list would report every collectible node as unlisted.
    if (!file) return;
    const auto doc = config_xml(*file);
    if (!doc) return;
    const ConfigNameSet listed = read_listed_collectibles(context, *file, doc->root());
    report_collectible_nodes(context, facts, listed, file->display_name);
    report_entries_without_node(context, facts, listed, *file, element);
}

}  // namespace

// Returns the facts even when the collectibles check ends early, so a missing or unreadable list
// does not affect what the other checks receive.
MapI3dFacts check_map_i3d_and_collectibles(ConfigCheckContext& context) {
    MapI3dFacts facts = scan_map_i3d(context.files);
    check_collectibles(context, facts);
    return facts;
}

}  // namespace vrn
