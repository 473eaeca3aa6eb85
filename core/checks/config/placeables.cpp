// The placeables a map places in its scene, checked the way the game sets them up and keeps them in
// a new game, and every placeable file the map brings handed once to the placeable file check.

#include "core/checks/config/placeables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/map/refs.hpp"

namespace vrn {

namespace {

// Tests the map's preplaced placeables and its default placeables list, and hands the placeable
// files met on the way to check_placeable_file. One PlaceableScan travels through the steps: the
// scene nodes fill its uniqueId counts and first sources, then the list and the store items add
// more sources. The nodes must be scanned before the list is checked, because the list is compared
// with their uniqueIds. The file check runs last, over all gathered sources, and takes each path
// once.
constexpr std::string_view kPlaceablesArea = "Placeables";

// Filled as "A preplaced placeable ... sits ... ignores it" for one node and "Preplaced placeables
// ... sit ... ignores them" for more, with the names before the last pronoun.
constexpr std::string_view kNested =
    "{} in the map i3d {} inside another preplaced placeable, so the game ignores {} (\"Ensure placeables are not "
    "nested in the map\"): {}. Move {} out of the other placeable.";
constexpr std::string_view kInvalidNodes =
    "The game cannot set up {} in the map i3d (\"is not a valid preplaced placeable node\"): {}. {} missing from "
    "the map.";
constexpr std::string_view kSharedUniqueId =
    "Preplaced placeables in the map i3d share a uniqueId: {} (\"Tried to add existing placeable with unique id\"). "
    "Give each its own.";
constexpr std::string_view kRepeatedInList =
    "The default placeables list has {} more than once: {}. The game skips the later {} (\"another placeable has "
    "the same uniqueId\").";
constexpr std::string_view kNoListEntry =
    "{} preplaced {} in the map i3d {} no entry in the default placeables list: a new game deletes {} (\"No entry "
    "defined for map preplaced placeable ... Deleting preplaced placeable\"): {}. Add <placeable "
    "isPreplaced=\"true\" uniqueId=\"...\"/> for each.";

// One placeable file the map brings.
struct PlaceableSource {
    std::string reference;  // as written
    RefTarget target;
};

// What one run gathers before it reports.
struct PlaceableScan {
    // Holds plain node names, while the invalid list below holds names with the reason in
    // brackets.
    std::vector<std::string> nested;
    std::vector<std::string> invalid;
    std::map<std::string, std::size_t> unique_id_counts;  // valid nodes, uniqueIds as written
    // Kept in the order gathered: scene nodes, default list, store items. When two sources lead to
    // the same file, the earlier one's reference is passed on.
    std::vector<PlaceableSource> sources;
    // Where in the map i3d the first node of each kind and of each uniqueId starts.
    std::optional<std::size_t> first_nested;
    std::optional<std::size_t> first_invalid;
    // Gets an entry whenever unique_id_counts does, so at() finds an offset for every counted id.
    std::map<std::string, std::size_t> unique_id_offsets;
};

// Whitespace alone counts as blank. The trimming serves this test only; the id is later counted
// and compared as written.
bool blank(const std::optional<std::string>& value) { return !value || trim_white_space(*value).empty(); }

// Why the game cannot set the node up, or none when it can.
std::optional<std::string> invalid_node_reason(const ConfigCheckContext& context, const PreplacedPlaceable& node,
                                               RefTarget& target) {
    // The tests run in a fixed order and the first failure is the only reason given: a node with
    // neither children nor a uniqueId is reported for its children.
    if (!node.has_children) return fmt::format("{} (no child nodes)", node.name);
    if (blank(node.unique_id)) return fmt::format("{} (no uniqueId)", node.name);
    if (blank(node.xml_filename)) return fmt::format("{} (no xmlFilename)", node.name);
    // The blank test above ensures there is a value to dereference here. The target is handed back
    // to the caller, so a valid node's reference is resolved only once.
    target = resolve_reference(context.files.mod_dir, context.env, *node.xml_filename);
    // An unresolved reference has no path to look for, so the node passes as valid and its
    // uniqueId still counts; check_placeable_files leaves out its file later.
    if (target.kind != RefTarget::Kind::Unresolved && !path_is_file(target.path))
        return fmt::format("{} ({} does not exist)", node.name, *node.xml_filename);
    return std::nullopt;
}

void scan_preplaced_nodes(const ConfigCheckContext& context, const std::vector<PreplacedPlaceable>& placeables,
                          PlaceableScan& scan) {
    for (const PreplacedPlaceable& node : placeables) {
        if (node.nested) {
            scan.nested.push_back(node.name);
            if (!scan.first_nested) scan.first_nested = node.offset;
            // Nested and invalid nodes stop before the uniqueId is counted. They are therefore not
            // also reported as sharing an id or lacking a list entry, and their files are not
            // gathered from here.
            continue;
        }
        RefTarget target;
        if (auto reason = invalid_node_reason(context, node, target)) {
            scan.invalid.push_back(std::move(*reason));
            if (!scan.first_invalid) scan.first_invalid = node.offset;
            continue;
        }
        ++scan.unique_id_counts[*node.unique_id];
        // emplace leaves an existing entry alone, so the offset stays that of the first node with
        // this id.
        scan.unique_id_offsets.emplace(*node.unique_id, node.offset);
        scan.sources.push_back({*node.xml_filename, std::move(target)});
    }
}

// Reports up to three findings: nested nodes, invalid nodes and shared ids. Each points at one
// place in the i3d and lists all its names in the text.
void report_preplaced_nodes(ConfigCheckContext& context, const std::string& i3d_file, const PlaceableScan& scan) {
    if (!scan.nested.empty()) {
        const bool one = scan.nested.size() == 1;
        context.add_at(
            "error", kPlaceablesArea,
            fmt::format(kNested, one ? "A preplaced placeable" : "Preplaced placeables", one ? "sits" : "sit",
                        one ? "it" : "them", list_names(scan.nested), one ? "it" : "them"),
            i3d_file, scan.first_nested);
    }
    if (!scan.invalid.empty()) {
        const bool one = scan.invalid.size() == 1;
        context.add_at("error", kPlaceablesArea,
                       fmt::format(kInvalidNodes, one ? "a preplaced placeable" : "these preplaced placeables",
                                   list_names(scan.invalid), one ? "It is" : "They are"),
                       i3d_file, scan.first_invalid);
    }
    std::vector<std::string> shared;
    // The map is sorted by id, so the finding points at the smallest shared id, not the first in
    // the scene: nodes b, b, a, a give "a, b" and the offset of the first a.
    for (const auto& [unique_id, count] : scan.unique_id_counts)
        if (count > 1) shared.push_back(unique_id);
    if (shared.empty()) return;
    context.add_at("warning", kPlaceablesArea, fmt::format(kSharedUniqueId, list_names(shared)), i3d_file,
                   scan.unique_id_offsets.at(shared.front()));
}

// The uniqueIds of the default placeables list, as the game reads them.
struct ListedIds {
    // The transparent comparison lets a view from the XML be looked up without building a string
    // first.
    std::set<std::string, std::less<>> listed;
    std::vector<std::string> repeated;  // one per later occurrence
    XmlNode first_repeat;
};

// Every "placeable" element of the list: its uniqueId, and the file it names unless the game skips
// the entry as a repeat.
ListedIds walk_placeables_list(const ConfigCheckContext& context, const XmlNode& root, PlaceableScan& scan) {
    ListedIds ids;
    const auto visit = [&](const XmlNode& element) {
        if (!element.is_element() || element.name() != "placeable") return;
        if (const auto unique_id = element.attribute("uniqueId")) {
            // A repeat returns before its filename is read, so the file is not gathered from it.
            // An id found three times is entered in repeated twice, and only the first repeat's
            // element is kept for the finding.
            if (ids.listed.contains(*unique_id)) {
                ids.repeated.emplace_back(*unique_id);
                if (!ids.first_repeat) ids.first_repeat = element;
                return;
            }
            ids.listed.emplace(*unique_id);
        }
        // Reached also by entries without a uniqueId: they cannot be repeats, and their file is
        // still gathered.
        const auto filename = element.attribute("filename");
        if (!filename) return;
        RefTarget target = resolve_reference(context.files.mod_dir, context.env, *filename);
        // Keeps only files that resolve into the mod; other targets would be passed over by
        // check_placeable_files anyway.
        if (target.kind == RefTarget::Kind::Mod) scan.sources.push_back({std::string(*filename), std::move(target)});
    };
    // The walk below covers the elements under the root, at any depth; this call gives the root
    // the same test.
    visit(root);
    for (const XmlNode node : root.descendants()) visit(node);
    return ids;
}

// Entries the list lacks point at its root, where they would be added.
void report_placeables_list(ConfigCheckContext& context, const std::string& file, const XmlNode& root,
                            const ListedIds& ids, const PlaceableScan& scan) {
    if (!ids.repeated.empty()) {
        const bool one = ids.repeated.size() == 1;
        context.add("error", kPlaceablesArea,
                    fmt::format(kRepeatedInList, one ? "a uniqueId" : "uniqueIds", list_names(ids.repeated),
                                one ? "entry" : "entries"),
                    file, ids.first_repeat);
    }
    std::vector<std::string> unlisted;  // the count map keeps them in byte order
    // Compares ids, not numbers of entries: valid nodes p1, p2, p3 and a list with p2 give p1 and
    // p3, reported as 2 placeables. An id shared by several nodes counts once.
    for (const auto& [unique_id, count] : scan.unique_id_counts)
        if (!ids.listed.contains(unique_id)) unlisted.push_back(unique_id);
    if (unlisted.empty()) return;
    const bool one = unlisted.size() == 1;
    context.add("warning", kPlaceablesArea,
                fmt::format(kNoListEntry, unlisted.size(), one ? "placeable" : "placeables", one ? "has" : "have",
                            one ? "it" : "them", list_names(unlisted)),
                file, root);
}

// The map's default placeables list (the one its modDesc.xml entry names), when it can be read.
void check_default_placeables_list(ConfigCheckContext& context, PlaceableScan& scan) {
    const auto& lists = context.files.default_lists;
    const auto list =
        std::find_if(lists.begin(), lists.end(), [](const auto& entry) { return entry.first == "placeables"; });
    // The end test must come first, as it protects the access to the entry's path. A map without
    // the list, or with one that is not on disk, gets no finding from here.
    if (list == lists.end() || !path_is_file(list->second)) return;
    const auto text = read_text(list->second);
    if (!text) return;
    const std::string file = rel_path(context.files.mod_dir, list->second);
    const auto doc = parse_xml(*text, file);
    if (!doc) return;
    // The result holds an element of this document as its first repeat, so the document has to
    // stay alive until the report is made.
    const ListedIds ids = walk_placeables_list(context, doc->root(), scan);
    report_placeables_list(context, file, doc->root(), ids, scan);
}

// The store items of the mod's own store items list.
void gather_store_items(const ConfigCheckContext& context, PlaceableScan& scan) {
    const auto list = find_config_file(context.root, context.files, context.env, "storeItems");
    // A list from outside the mod is left out, since its store items are not files the map brings.
    if (!list || !list->in_mod) return;
    const auto doc = config_xml(*list);
    if (!doc) return;
    // Only direct children of the root named storeItem are read, and those without an xmlFilename
    // are passed over.
    for (const XmlNode& item : doc->root().child_elements()) {
        if (item.name() != "storeItem") continue;
        if (const auto filename = item.attribute("xmlFilename"))
            scan.sources.push_back(
                {std::string(*filename), resolve_reference(context.files.mod_dir, context.env, *filename)});
    }
}

void check_placeable_files(ConfigCheckContext& context, const std::vector<PlaceableSource>& sources) {
    std::set<std::filesystem::path> handled;
    for (const PlaceableSource& source : sources) {
        // The kind is tested first, so only mod paths enter the set; insert reports false for a
        // path already there. A file named by both a scene node and a store item is checked once,
        // under the scene node's reference.
        if (source.target.kind != RefTarget::Kind::Mod || !handled.insert(source.target.path).second) continue;
        check_placeable_file(context, source.target.path, source.reference);
    }
}

}  // namespace

// An empty vector is fine: the default list and the store items are still read and their files
// checked.
void check_preplaced_placeables(ConfigCheckContext& context, const std::vector<PreplacedPlaceable>& placeables) {
    PlaceableScan scan;
    scan_preplaced_nodes(context, placeables, scan);
    report_preplaced_nodes(context, rel_path(context.files.mod_dir, context.files.map_i3d), scan);
    check_default_placeables_list(context, scan);
    gather_store_items(context, scan);
    check_placeable_files(context, scan.sources);
}

}  // namespace vrn
