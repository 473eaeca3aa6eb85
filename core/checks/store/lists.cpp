// The mod's store packs and the default placement lists a new game starts with.

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/base/files.hpp"
#include "core/base/quoted.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/unreadable.hpp"
#include "core/checks/store/check.hpp"
#include "core/formats/readonce.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Checks two kinds of lists that name store items: the store packs in modDesc.xml and the
// placement files a new game is started from. Packs are checked entry by entry. For placements,
// check_default_placements picks the map's element and the list files it names; check_default_list
// then sorts the entries of each file into groups by written file name, and report_groups gives
// one finding per name however often it occurs. The placement check compares with the set of store
// items, so that set must already hold the listed items and their bundle parts.
constexpr std::string_view kPackAttributes[] = {"name", "title", "image"};

constexpr std::string_view kPackMissingAttribute =
    "{} has no {}: the game does not add the pack (\"Could not register store pack\").";
constexpr std::string_view kPackBadName =
    "{}: the name may only hold letters, digits and _, so the game does not add the pack.";
constexpr std::string_view kPackItemMissing =
    "{} lists {}, which does not exist, so the pack goes without it (\"StoreItem not found for storepack\").";

// The placeholders are the list's label, the name as written, the repeat count, the quoted log
// text and the mod-relative path to put into modDesc.xml. The third and fourth may be empty and
// bring their own leading space.
constexpr std::string_view kNotInStore =
    "The default {} list places {}{}, which is not one of the map's store items, so a new game starts without "
    "it{}. Add <storeItem xmlFilename=\"{}\"/> to <storeItems> in modDesc.xml.";
constexpr std::string_view kPlacedMissing =
    "The default {} list places {}{}, which does not exist, so a new game starts without it. Fix the path or "
    "remove the entry.";
constexpr std::string_view kPlacedNotInGame =
    "The default {} list places {}{}, which is not in the game, so a new game starts without it.";
constexpr std::string_view kPlacedUnprefixed =
    "The default {} list places {}{}: the game only finds files here written as $mapdir$/..., $moddir$ModName/... "
    "or $data/..., so a new game starts without it. Put $mapdir$/ in front of the map's own files.";

// Ties an attribute of the map element to the entries its file holds: `element` is the node name
// to look for there, and `label` is the word used in messages.
struct DefaultList {
    std::string_view attribute;
    std::string_view element;
    std::string_view label;
    std::string_view log_text;  // empty: the game logs nothing
};

constexpr DefaultList kDefaultLists[] = {
    {"defaultPlaceablesXMLFilename", "placeable", "placeables", "Placeable '...' not defined in store items"},
    {"defaultVehiclesXMLFilename", "vehicle", "vehicles", "Unable to retrieve store item for vehicle xml"},
    {"defaultHandToolsXMLFilename", "handTool", "hand tools", ""},
};
// These may stand in front of a list file's own path and are cut off before it is classified. They
// differ from the $moddir$ModName/ form used by entries inside a list.
constexpr std::string_view kListPrefixes[] = {"$mapdir$/", "$moddir$/"};

// True for an empty name, so check_pack tests for that separately.
bool pack_name_valid(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

// Every problem is reported, not just the first: a pack without a title still has its items
// checked. Nothing here asks whether an item is among the map's store items, only whether its file
// can be found.
void check_pack(const XmlNode& pack, const GameEnv& env, ModFileCase& case_files, Findings& findings) {
    auto warn = [&](std::string text, const XmlNode& where) {
        findings.push_back(store_finding("warning", std::move(text), std::string(kModDescFile), where));
    };
    const std::string name = trimmed_attribute(pack, "name");
    const std::string label =
        name.empty() ? std::string("A store pack") : fmt::format("Store pack {}", quoted_value(name));
    for (std::string_view attribute : kPackAttributes)
        if (trimmed_attribute(pack, attribute).empty())
            warn(fmt::format(kPackMissingAttribute, label, attribute), pack);
    // An empty name has already been reported as a missing attribute, so its form is not judged as
    // well.
    if (!name.empty() && !pack_name_valid(name)) warn(fmt::format(kPackBadName, label), pack);
    for (const XmlNode item : pack.child_elements()) {
        if (item.name() != "storeItem") continue;
        const auto text = item.text();
        const std::string written = text ? std::string(trim_white_space(*text)) : std::string();
        if (written.empty()) continue;
        const StoreRef ref = classify_store_ref(written);
        // An invalid reference counts as missing without a look at the disk.
        if (ref.kind == StoreRefKind::Invalid || !store_ref_exists(case_files.mod_dir, env, ref, false)) {
            auto message = other_case_text(case_files, ref, written, false);
            warn(message ? std::move(*message) : fmt::format(kPackItemMissing, label, quoted_value(written)), item);
        }
    }
}

// The "map" element of the map files' id, else the first with a configFilename.
XmlNode chosen_map_element(const XmlNode& root, std::string_view map_id) {
    // Remembers the first usable element while the search for the id goes on, so a later element
    // with the right id still wins.
    XmlNode first;
    for (const XmlNode node : root.descendants()) {
        if (!node.is_element() || node.name() != "map" || !node.has_attribute("configFilename")) continue;
        // An element without an id compares as "", so it matches at once when the map files carry
        // no id.
        if (node.attribute("id").value_or("") == map_id) return node;
        if (!first) first = node;
    }
    return first;
}

// Entry counts per written file name, in byte order.
using PlacementGroup = std::map<std::string, std::size_t>;

// The problems of one list file, keyed by the file name as written. Two spellings of the same file
// are therefore counted apart.
struct PlacementGroups {
    PlacementGroup not_in_store, missing, not_in_game, unprefixed;
    std::map<std::string, std::string> other_case;  // written file name -> its text
    // Filled for every entry that names a file, also those without a problem; report_groups uses
    // it to place a finding at the first of several equal entries.
    std::map<std::string, XmlNode> first_entry;     // written file name -> the first entry naming it
};

// Puts one entry into the group of its problem, or into none when it is fine. A mod file is looked
// for on disk first and only then among the store items, so a missing file is not also reported as
// unlisted.
void sort_entry(const std::string& filename, const MapFiles& files, const GameEnv& env, const StoreItemSet& store_items,
                ModFileCase& case_files, PlacementGroups& groups) {
    const auto ref = classify_placement_ref(filename, env.mod_name);
    if (!ref || ref->kind == StoreRefKind::Invalid) {
        ++groups.unprefixed[filename];
    } else if (ref->kind == StoreRefKind::Mod) {
        if (path_is_plain_file(files.mod_dir / utf8_path(ref->path))) {
            // The set holds lower-cased paths, so the lookup must lower the path too; otherwise a
            // listed Shed.xml would seem unlisted.
            if (!store_items.contains(to_lower_unicode(ref->path))) ++groups.not_in_store[filename];
        } else if (auto message = other_case_text(case_files, *ref, filename, false)) {
            groups.other_case.emplace(filename, std::move(*message));
        } else {
            ++groups.missing[filename];
        }
    } else if (ref->kind == StoreRefKind::Game && !store_ref_exists(files.mod_dir, env, *ref, false)) {
        ++groups.not_in_game[filename];
    }
}

// A single entry adds nothing to the message; three give " (3 times)".
std::string times_text(std::size_t count) { return count >= 2 ? fmt::format(" ({} times)", count) : std::string(); }

// Findings come out group by group, and within a group in byte order of the names, not in the
// order of the file.
void report_groups(const DefaultList& list, const PlacementGroups& groups, const std::string& file,
                   std::string_view mod_name, Findings& findings) {
    auto warn = [&](std::string text, const std::string& name) {
        const auto entry = groups.first_entry.find(name);
        findings.push_back(store_finding("warning", std::move(text), file,
                                         entry != groups.first_entry.end() ? entry->second : XmlNode()));
    };
    const std::string hint = list.log_text.empty() ? std::string() : fmt::format(" (\"{}\")", list.log_text);
    for (const auto& [name, count] : groups.not_in_store) {
        // The dereference relies on sort_entry: a name enters this group only after it was
        // classified as a mod file. `mod_name` must therefore be the same one that was used for
        // sorting.
        const std::string path = classify_placement_ref(name, mod_name)->path;
        warn(fmt::format(kNotInStore, list.label, quoted_value(name), times_text(count), hint, quoted_value(path)),
             name);
    }
    for (const auto& [name, count] : groups.missing)
        warn(fmt::format(kPlacedMissing, list.label, quoted_value(name), times_text(count)), name);
    for (const auto& [name, message] : groups.other_case) warn(message, name);
    for (const auto& [name, count] : groups.not_in_game)
        warn(fmt::format(kPlacedNotInGame, list.label, quoted_value(name), times_text(count)), name);
    for (const auto& [name, count] : groups.unprefixed)
        warn(fmt::format(kPlacedUnprefixed, list.label, quoted_value(name), times_text(count)), name);
}

// The mod path of a list attribute, or none when the list is not the mod's own file.
std::optional<std::string> list_file_path(const XmlNode& map, std::string_view attribute) {
    // "$mapdir$/config/placeables.xml" becomes "config/placeables.xml". A missing or empty
    // attribute, or a path that still leads into the game folder, gives none, so that list is not
    // checked.
    std::string_view value = trim_white_space(map.attribute(attribute).value_or(""));
    if (value.empty()) return std::nullopt;
    for (std::string_view prefix : kListPrefixes)
        if (value.starts_with(prefix)) {
            value.remove_prefix(prefix.size());
            // At most one prefix is taken off.
            break;
        }
    StoreRef ref = classify_store_ref(value);
    if (ref.kind != StoreRefKind::Mod) return std::nullopt;
    return std::move(ref.path);
}

void check_default_list(const DefaultList& list, const std::string& path, const MapFiles& files, const GameEnv& env,
                        const StoreItemSet& store_items, ModFileCase& case_files, Findings& findings) {
    // A list named but not there is the map entry's finding; one that is there is read or named.
    const fs::path file = files.mod_dir / utf8_path(path);
    if (!path_is_file(file)) return;
    // The text is read before the XML is asked for, so a file that cannot be read is reported as
    // such before any parsing.
    if (auto text = read_text_once(file); !text) {
        findings.push_back(unreadable_file_finding(kStoreArea, path, text.error()));
        return;
    }
    auto doc = read_xml_once(file, path);
    if (!doc) {
        findings.push_back(unreadable_file_finding(kStoreArea, path, doc.error()));
        return;
    }
    // The groups keep nodes of the document, so `doc` must stay in scope until report_groups has
    // run.
    PlacementGroups groups;
    const XmlNode root = (*doc)->root();
    auto visit = [&](const XmlNode& node) {
        if (!node.is_element() || node.name() != list.element) return;
        // Entries marked as preplaced are left out before anything is counted. Only the exact
        // value "true" does this.
        if (node.attribute("isPreplaced") == std::optional<std::string_view>("true")) return;
        const std::string filename = trimmed_attribute(node, "filename");
        if (filename.empty()) return;
        // emplace leaves an existing entry alone, so the first node with this name is kept while
        // the count goes on rising.
        groups.first_entry.emplace(filename, node);
        sort_entry(filename, files, env, store_items, case_files, groups);
    };
    visit(root);
    for (const XmlNode node : root.descendants()) visit(node);
    report_groups(list, groups, path, env.mod_name, findings);
}

}  // namespace

void check_store_packs(const XmlNode& moddesc_root, const GameEnv& env, ModFileCase& case_files, Findings& findings) {
    const XmlNode packs = find_child(moddesc_root, "storePacks");
    if (!packs) return;
    for (const XmlNode pack : packs.child_elements())
        if (pack.name() == "storePack") check_pack(pack, env, case_files, findings);
}

void check_default_placements(const XmlNode& moddesc_root, const MapFiles& files, const GameEnv& env,
                              const StoreItemSet& store_items, ModFileCase& case_files, Findings& findings) {
    const XmlNode map = chosen_map_element(moddesc_root, files.map_id);
    if (!map) return;
    // Two attributes may name the same file. It is then checked once, for the first of them in
    // table order, and paths that differ only in letter case count as the same.
    std::set<std::string> examined;
    for (const DefaultList& list : kDefaultLists) {
        const auto path = list_file_path(map, list.attribute);
        if (!path || !examined.insert(to_lower_unicode(*path)).second) continue;
        check_default_list(list, *path, files, env, store_items, case_files, findings);
    }
}

}  // namespace vrn
