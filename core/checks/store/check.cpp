/*
 * Checks the store items that a map mod lists and turns what it finds into findings with a
 * severity, a file and, where known, an offset. check_store drives it: it reads the mod
 * description, loads the game's and the mod's lists, gathers the listings and then checks them one
 * by one. The order matters, because checking the listings also builds the set of the mod's own
 * items, which the check of default placements receives. All steps append to one findings list,
 * which is sorted by severity at the end.
 */
#include "core/checks/store/check.hpp"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "core/base/quoted.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/unreadable.hpp"
#include "core/formats/readonce.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRepeatNamesShown = 5;

constexpr std::string_view kListMissing =
    "map.xml names the store items list {}, which does not exist: the items it should add are not in the shop.";
constexpr std::string_view kListWrongRoot =
    "The store items list {} has <{}> as its root, but the game reads <storeItems>: none of its items reach the "
    "shop.";
constexpr std::string_view kListInvalidPath =
    "map.xml names the store items list {}: the game reads a path starting with $ as one in the game folder, so "
    "it finds nothing. Write it relative to the mod folder.";
constexpr std::string_view kItemNotInGame =
    "The store item {} is not in the game: the game skips it. Check the path, or remove the entry.";
constexpr std::string_view kItemInvalidPath =
    "The store item {}: the game reads a path starting with $ as one in the game folder, so it finds nothing. "
    "Write it relative to the mod folder, like maps/placeables/shed.xml.";
constexpr std::string_view kRepeats =
    "{} listed {}: {}{}. The game adds each file once and skips the repeat, so the extra entries can go.";

// The "storeItem" children with an "xmlFilename" of a list element, as listings of `source`.
void append_listings(const XmlNode& list, const std::string& source, std::vector<StoreListing>& listings) {
    // A missing list is allowed and adds nothing, so the result of find_child can be passed in
    // directly.
    if (!list) return;
    for (const XmlNode item : list.child_elements()) {
        if (item.name() != "storeItem") continue;
        // An item without xmlFilename is passed over. The path is stored as written;
        // check_store_listings trims and classifies it later.
        if (const auto written = item.attribute("xmlFilename"))
            listings.push_back({source, std::string(*written), item.start()});
    }
}

// The map's own store items list, read from the mod folder.
void read_map_store_list(const MapFiles& files, std::string_view list_path, const StoreRef& ref,
                         const XmlNode& map_element, ModFileCase& case_files, std::vector<StoreListing>& listings,
                         Findings& findings) {
    const std::string& rel = ref.path;
    const fs::path list_file = files.mod_dir / utf8_path(rel);
    auto text = read_text_once(list_file);
    // A failed read has two meanings: the file is there but unreadable, or it is not there. In the
    // second case other_case_text is asked first, and the plain "does not exist" message is used
    // only when it returns nothing.
    if (!text && path_is_file(list_file)) {
        findings.push_back(unreadable_file_finding(kStoreArea, rel, text.error()));
        return;
    }
    if (!text) {
        auto message = other_case_text(case_files, ref, list_path, false);
        findings.push_back(
            store_finding("error", message ? std::move(*message) : fmt::format(kListMissing, quoted_value(list_path)),
                          rel_path(files.mod_dir, files.map_xml), map_element));
        return;
    }
    auto doc = read_xml_once(list_file, rel);
    if (!doc) {
        findings.push_back(unreadable_file_finding(kStoreArea, rel, doc.error()));
        return;
    }
    const XmlNode root = xml_root_element(**doc);
    // The qualified name is compared, so a root with a namespace prefix is refused too.
    if (root.qname() != "storeItems") {
        findings.push_back(store_finding("error", fmt::format(kListWrongRoot, rel, root.qname()), rel, root));
        return;
    }
    append_listings(root, rel, listings);
}

void gather_map_store_list(const MapFiles& files, ModFileCase& case_files, std::vector<StoreListing>& listings,
                           Findings& findings) {
    auto doc = read_xml_once(files.map_xml, "map.xml");
    if (!doc) return;
    const XmlNode store_items = find_child(xml_root_element(**doc), "storeItems");
    if (!store_items) return;
    const auto filename = store_items.attribute("filename");
    if (!filename) return;
    const std::string list_path(trim_white_space(*filename));
    if (list_path.empty()) return;
    const StoreRef ref = classify_store_ref(list_path);
    // Only a path into the mod is opened. An invalid one is reported against map.xml at its
    // storeItems element, and any other kind adds neither listings nor a finding.
    if (ref.kind == StoreRefKind::Mod) {
        read_map_store_list(files, list_path, ref, store_items, case_files, listings, findings);
    } else if (ref.kind == StoreRefKind::Invalid) {
        findings.push_back(store_finding("error", fmt::format(kListInvalidPath, quoted_value(list_path)),
                                         rel_path(files.mod_dir, files.map_xml), store_items));
    }
}

// Repeated listings per (first source, repeating source), in byte order of the pair.
using RepeatGroups = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

// Each group becomes one info finding, filed under the source that repeats. Seven repeats between
// two lists read "7 store items are listed in both ...", then five paths and " and 2 more".
void report_repeats(const RepeatGroups& groups, Findings& findings) {
    for (const auto& [sources, paths] : groups) {
        const std::size_t n = paths.size();
        const std::string count = n == 1 ? std::string("A store item is") : fmt::format("{} store items are", n);
        const std::string where = sources.first != sources.second
                                      ? fmt::format("in both {} and {}", sources.first, sources.second)
                                      : fmt::format("twice in {}", sources.first);
        const std::size_t shown = std::min(n, kRepeatNamesShown);
        const std::string names =
            fmt::format("{}", fmt::join(paths.begin(), paths.begin() + static_cast<long>(shown), ", "));
        const std::string more = n > kRepeatNamesShown ? fmt::format(" and {} more", n - kRepeatNamesShown) : "";
        findings.push_back(store_finding("info", fmt::format(kRepeats, count, where, names, more), sources.second));
    }
}

}  // namespace

MapCheckFinding store_finding(std::string_view severity, std::string text, std::string file, const XmlNode& where) {
    MapCheckFinding finding{std::string(severity), std::string(kStoreArea), std::move(text), std::move(file),
                            std::nullopt};
    // Without a node the offset stays empty; a caller that holds only a number sets it afterwards.
    if (where) finding.offset = where.start();
    return finding;
}

// A missing element, one without text and one with blank text all give "", so callers need a
// single empty() test and cannot tell these cases apart.
std::string trimmed_element_text(const XmlNode& element) {
    if (!element) return {};
    const auto text = element.text();
    return text ? std::string(trim_white_space(*text)) : std::string();
}

std::string trimmed_child_text(const XmlNode& parent, std::string_view name) {
    return trimmed_element_text(find_child(parent, name));
}

std::string trimmed_attribute(const XmlNode& element, std::string_view name) {
    const auto value = element.attribute(name);
    return value ? std::string(trim_white_space(*value)) : std::string();
}

// The map's own list goes in before the mod description. check_store_listings takes the earlier
// listing as the first, so a file named in both counts as a repeat in the mod description.
std::vector<StoreListing> gather_store_listings(const MapFiles& files, const XmlNode& moddesc_root,
                                                ModFileCase& case_files, Findings& findings) {
    std::vector<StoreListing> listings;
    gather_map_store_list(files, case_files, listings, findings);
    append_listings(find_child(moddesc_root, "storeItems"), std::string(kModDescFile), listings);
    return listings;
}

StoreItemSet check_store_listings(const std::vector<StoreListing>& listings, const MapFiles& files, const GameEnv& env,
                                  const StoreGameLists& game, const StoreModLists& mod, ModFileCase& case_files,
                                  Findings& findings) {
    StoreItemSet store_items;
    std::map<std::string, std::string> first_listings;
    RepeatGroups repeats;
    const StoreItemContext context{files, env, game, mod, store_items, case_files, findings};
    for (const StoreListing& listing : listings) {
        const std::string value(trim_white_space(listing.written_path));
        const StoreRef ref = classify_store_ref(value);
        if (ref.kind == StoreRefKind::Mod) {
            // The lower-case path is the identity of an item: "maps/Shed.xml" and "maps/shed.xml"
            // count as one.
            std::string key = to_lower_unicode(ref.path);
            if (const auto first = first_listings.find(key); first != first_listings.end()) {
                // The repeat is filed under the pair of sources, and the continue keeps the same
                // file from being checked twice.
                repeats[{first->second, listing.source}].push_back(value);
                continue;
            }
            first_listings.emplace(key, listing.source);
            // The item enters the set before its own check and whatever that check finds, so an
            // item with findings still counts as listed. The key is moved from here, so it must be
            // copied into first_listings beforehand.
            store_items.insert(std::move(key));
            check_store_item(context, {listing.source, value, ref.path, false, listing.offset});
        } else if (ref.kind == StoreRefKind::Game) {
            // Items of the game are only tested for existence. They do not enter the returned set,
            // and their repeats are not collected.
            if (!store_ref_exists(files.mod_dir, env, ref, false)) {
                findings.push_back(
                    store_finding("warning", fmt::format(kItemNotInGame, quoted_value(value)), listing.source));
                // A listing carries an offset but no node, so the offset is put on the finding
                // just added. Nothing may be appended in between.
                findings.back().offset = listing.offset;
            }
        } else if (ref.kind == StoreRefKind::Invalid) {
            findings.push_back(
                store_finding("error", fmt::format(kItemInvalidPath, quoted_value(value)), listing.source));
            findings.back().offset = listing.offset;
        }
    }
    // Reported after the loop, when the groups are complete, so each pair of sources gives one
    // finding instead of one per repeat.
    report_repeats(repeats, findings);
    return store_items;
}

Findings check_store(const MapFiles& files, const GameEnv& env) {
    Findings findings;
    auto doc = read_xml_once(files.mod_dir / utf8_path(kModDescFile), kModDescFile);
    // Every later step starts from this document's root or from lists built out of it, so without
    // it the result is empty.
    if (!doc) return findings;
    const XmlNode root = xml_root_element(**doc);

    const StoreGameLists game = load_store_game_lists(env);
    const StoreModLists mod = collect_store_mod_lists(root, env);
    check_type_declarations(files.mod_dir, game, mod, findings);
    // One instance serves the gathering, the listing check, the store packs and the default
    // placements.
    ModFileCase case_files{files.mod_dir, std::nullopt};
    const auto listings = gather_store_listings(files, root, case_files, findings);
    const StoreItemSet store_items = check_store_listings(listings, files, env, game, mod, case_files, findings);
    check_store_packs(root, env, case_files, findings);
    check_default_placements(root, files, env, store_items, case_files, findings);

    // The steps append in the order they run, so sorting has to wait until the last of them is
    // done.
    sort_by_severity(findings);
    return findings;
}

}  // namespace vrn
