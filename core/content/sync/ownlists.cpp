/*
 * Finds or makes the file that holds a map's list of one kind and adds entries to it, working on
 * cached texts. add_child_entry gets the file from own_list_file, which answers with a copy made
 * earlier, else with the file the map already has, else with a new document seeded from fixed
 * text, game entries or the pack. The entry's file references are then rewritten, its identity is
 * compared with the entries already there, and only a new one is inserted. The map's recorded
 * documents are not updated here, so `own_copies` is what leads later calls to a copy. Each path
 * is checked against the mod folder before a document is put.
 */
#include "core/content/sync/ownlists.hpp"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

#include "core/base/nametaken.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/records.hpp"
#include "core/content/sync/refs.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view base_game_file_text = "the map takes its {} from a base-game file";
constexpr std::string_view no_mission_base_text =
    "contract vehicles for the new crops were not added - the map uses the game's built-in list and the library "
    "copy has no list to start from";
constexpr std::string_view no_game_spray_text =
    "the new spray type was not added - the map uses the game's spray types and the game folder is not set in "
    "Settings";
constexpr std::string_view own_list_outside_text =
    "the map's {} were not changed - map.xml names {} for them, which lies outside the map folder";
constexpr std::string_view file_outside_text = "{} lies outside the map folder, so nothing was written there";
constexpr std::string_view created_note = "Created {} for the map's own {} and pointed map.xml at it.";
constexpr std::string_view desc_store_note =
    "The map uses the game's shop list, so the new shop items were listed in modDesc.xml.";

// A root with no list element in it; has_equal_entry meets this as a parent path found only in
// part and reports no repeat.
constexpr std::string_view kEmptyMap = "<map>\n</map>\n";

// Fixed takes the row's body as it is, Bales and Spray fill entries into its "{}", and Missions
// ignores the body and uses the pack's text.
enum class Seed { Fixed, Bales, Spray, Missions };

// One list kind that can get a copy: the file stem, how its first content is made, and whether
// a base-game reference may be replaced by a copy.
struct OwnListRow {
    DocKind kind;
    std::string_view stem;
    Seed seed;
    std::string_view body;  // Fixed: the body; Bales, Spray: the template around the entries
    bool copies_game_file;
};

// A false in the last column refuses a copy only when the map takes the list from a game file; a
// map with no such list still gets one. The Store row serves direct calls of own_list_file, since
// add_child_entry turns to modDesc.xml when the map has no shop list.
constexpr OwnListRow kOwnListRows[] = {
    {DocKind::Fruit, "fruitTypes", Seed::Fixed, kEmptyMap, false},
    {DocKind::Fill, "fillTypes", Seed::Fixed, kEmptyMap, false},
    {DocKind::Height, "densityMapHeightTypes", Seed::Fixed, kEmptyMap, true},
    {DocKind::Bales, "bales", Seed::Bales, "<map>\n    <bales>\n{}\n    </bales>\n</map>\n", true},
    {DocKind::Store, "storeItems", Seed::Fixed, "<storeItems>\n</storeItems>\n", false},
    {DocKind::Missions, "missionVehicles", Seed::Missions, "", true},
    {DocKind::Spray, "sprayTypes", Seed::Spray, "<map>\n    <sprayTypes>\n{}\n    </sprayTypes>\n</map>\n", true},
    {DocKind::Damage, "foliageDamage", Seed::Fixed, kEmptyMap, false},
    {DocKind::Trees, "treeTypes", Seed::Fixed, "<map>\n    <treeTypes>\n    </treeTypes>\n</map>\n", true},
};

// The starting entries when the game's bale list is not used or yields nothing. Each string is one
// complete element, which fill_template puts on a line of its own.
constexpr std::string_view kBuiltInBales[] = {
    R"(<bale filename="$data/objects/bales/roundbales/roundbale125/roundbale125.xml"/>)",
    R"(<bale filename="$data/objects/bales/roundbales/roundbale150/roundbale150.xml"/>)",
    R"(<bale filename="$data/objects/bales/roundbales/roundbale180/roundbale180.xml"/>)",
    R"(<bale filename="$data/objects/bales/roundbales/cotton/cottonBale238.xml"/>)",
    R"(<bale filename="$data/objects/bales/roundbales/biomass/biomassBale125.xml"/>)",
    R"(<bale filename="$data/objects/bales/squarebales/squarebale240/squarebale240.xml"/>)",
    R"(<bale filename="$data/objects/bales/squarebales/squarebale220/squarebale220.xml"/>)",
    R"(<bale filename="$data/objects/bales/squarebales/squarebale180/squarebale180.xml"/>)",
    R"(<bale filename="$data/objects/bales/squarebales/squarebale120/squarebale120.xml"/>)",
    R"(<bale filename="$data/objects/bales/squarebales/squarebale120/packedSquareBale120.xml" isAvailable="false"/>)",
    R"(<bale filename="$data/objects/bales/squarebales/cotton/cottonSquarebale488.xml"/>)",
};

const OwnListRow* own_list_row(DocKind kind) {
    const auto* row = std::ranges::find(kOwnListRows, kind, &OwnListRow::kind);
    return row == std::end(kOwnListRows) ? nullptr : row;
}

// check_map_reference reads this attribute and make_own_copy writes it, so both must get the name
// from here.
std::string_view list_attr(DocKind kind) { return kind == DocKind::Missions ? "vehicleFilename" : "filename"; }

// The source text of each `entry` child of the root's first `list` child, in document order.
std::vector<std::string> game_list_entries(const fs::path& file, std::string_view doc_name, std::string_view list,
                                           std::string_view entry) {
    auto text = read_text(file);
    // A file that cannot be read or parsed gives no entries rather than an error, which leaves the
    // choice to the caller: bales fall back to the built-in list, spray types are refused.
    if (!text) return {};
    auto doc = parse_xml(*text, doc_name);
    if (!doc) return {};
    std::vector<std::string> out;
    if (XmlNode holder = child_element(doc->root(), list)) {
        for (XmlNode el : child_elements_named(holder, entry)) {
            const ElementSpan span = element_span(el);
            // The entry is cut from the source text, so its attributes and inner layout stay as
            // written. It is copied into a string because `text` ends with this function.
            out.emplace_back(std::string_view(*text).substr(span.start, span.end - span.start));
        }
    }
    return out;
}

// Each entry on its own line below the list element; later lines keep their own indentation.
std::string fill_template(std::string_view templ, const std::vector<std::string>& entries) {
    std::string joined;
    for (const std::string& entry : entries) {
        if (!joined.empty()) joined += '\n';
        joined += "        " + entry;
    }
    // Entries "<a/>" and "<b/>" replace "{}" with two lines, each indented by eight spaces. The
    // template itself is read as a format string, so any other brace in a row's body would have to
    // be doubled; braces inside the entries are plain data.
    return fmt::format(fmt::runtime(templ), joined);
}

std::vector<std::string> game_bales(const SyncState& state) {
    const DocSource source = map_doc_lookup(state.docs, DocKind::Bales);
    constexpr std::string_view data_prefix = "$data/";
    if (state.game_dir && source.kind == DocSource::Kind::Game && source.reference.starts_with(data_prefix)) {
        // The reference stays inside the game's data folder, or the built-in list is used.
        if (auto rest = collapse_dot_segments(std::string_view(source.reference).substr(data_prefix.size()))) {
            auto entries = game_list_entries(*state.game_dir / "data" / utf8_path(*rest), "bales", "bales", "bale");
            // An empty result means a missing, unreadable or empty list, and the built-in one
            // below is used instead of an empty copy.
            if (!entries.empty()) return entries;
        }
    }
    return {std::begin(kBuiltInBales), std::end(kBuiltInBales)};
}

// The first content of the map's own copy of the list.
Result<std::string> own_list_content(const SyncState& state, const OwnListRow& row) {
    switch (row.seed) {
        case Seed::Missions:
            if (!state.pack.mission_base) return fail_msg(std::string(no_mission_base_text));
            // The pack's text is a whole document and goes in unchanged, without the header that
            // the other seeds get.
            return *state.pack.mission_base;
        case Seed::Spray: {
            std::vector<std::string> entries;
            // The file is a fixed one, not the one map.xml names. Without a game folder `entries`
            // stays empty and meets the same refusal as a list with no entries.
            if (state.game_dir) {
                entries = game_list_entries(*state.game_dir / "data/maps/maps_sprayTypes.xml", "sprayTypes",
                                            "sprayTypes", "sprayType");
            }
            if (entries.empty()) return fail_msg(std::string(no_game_spray_text));
            return std::string(kOwnListHeader) + fill_template(row.body, entries);
        }
        case Seed::Bales: return std::string(kOwnListHeader) + fill_template(row.body, game_bales(state));
        case Seed::Fixed: break;
    }
    return std::string(kOwnListHeader) + std::string(row.body);
}

// Refuses a list whose map.xml reference leads outside the mod folder or is absolute: the map
// counts such a list as absent, and a copy must not silently take its place.
Status check_map_reference(const SyncState& state, const XmlNode& element, DocKind kind) {
    if (!element) return {};
    std::string ref(trim_white_space(element.attribute(list_attr(kind)).value_or("")));
    std::ranges::replace(ref, '\\', '/');
    // An empty reference names nothing that a copy could displace, and a "$" reference is not a
    // map file, so both pass. A reference such as "../x.xml" is refused below. Only the place is
    // judged here, not whether the file exists.
    if (ref.empty() || ref.starts_with('$')) return {};
    if (!mod_file_of_ref(state.map, ref))
        return fail_msg(fmt::format(own_list_outside_text, doc_kind_label(kind), ref));
    return {};
}

// Makes the map's own copy of the list and points map.xml at it, all in the cache.
Result<fs::path> make_own_copy(SyncState& state, const OwnListRow& row) {
    const fs::path& map_xml = state.docs.map_xml;
    if (auto inside = require_inside_mod(state, map_xml); !inside) return fail(std::move(inside.error()));
    auto map_text = doc_text(state.cache, map_xml);
    if (!map_text) return fail(std::move(map_text.error()));
    auto map_doc = parse_xml(*map_text, "map.xml");
    if (!map_doc) return fail(std::move(map_doc.error()));
    const XmlNode element = child_element(map_doc->root(), doc_kind_element_name(row.kind));
    if (auto checked = check_map_reference(state, element, row.kind); !checked) return fail(std::move(checked.error()));

    // The content is made before a name is chosen, so a missing seed ends the call with nothing
    // put in the cache.
    auto content = own_list_content(state, row);
    if (!content) return fail(std::move(content.error()));
    const fs::path path = free_list_path(state, row.stem);
    if (auto inside = require_inside_mod(state, path); !inside) return fail(std::move(inside.error()));
    const std::string rel = rel_path(state.map.mod_dir, path);
    // The offset belongs to the very text that point_map_element receives below, so map.xml must
    // not be changed between the parse and that call.
    const auto start = element ? std::optional<std::size_t>(element.start()) : std::nullopt;
    auto pointed = point_map_element(*map_text, start, doc_kind_element_name(row.kind), list_attr(row.kind), rel);
    if (!pointed) return fail(std::move(pointed.error()));

    // All steps that can fail are done, so the new list and the map.xml that names it go into the
    // cache together.
    put_doc(state.cache, path, std::move(*content));
    put_doc(state.cache, map_xml, std::move(*pointed));
    state.notes.insert(fmt::format(created_note, rel, doc_kind_label(row.kind)));
    // Without this record a second call for the kind would find "bales.xml" taken in the cache and
    // make "bales_added.xml" as well.
    state.own_copies.insert_or_assign(row.kind, path);
    return path;
}

// The trimmed, lower-cased value of each identity attribute; a list entry's values also read
// "\" as "/".
std::vector<std::string> identity_of(const XmlNode& element, const std::vector<std::string>& ids, bool slashes) {
    std::vector<std::string> out;
    for (const std::string& id : ids) {
        // A missing attribute reads as empty, so two entries that both lack it agree on it. The
        // values keep the order of `ids`, which lets the vectors be compared directly.
        std::string value = ascii_lower(trim_white_space(element.attribute(id).value_or("")));
        if (slashes) std::ranges::replace(value, '\\', '/');
        out.push_back(std::move(value));
    }
    return out;
}

bool has_equal_entry(const XmlDocument& list, const std::vector<Step>& parent, const XmlNode& entry,
                     const std::vector<std::string>& ids) {
    // With no attributes to compare, both identities would be empty vectors and equal, and any
    // entry with the same tag would block the new one.
    if (ids.empty()) return false;
    const PathMatch found = find_path(list, parent);
    // Part of the parent path is not there yet, so no entry can be either.
    if (found.count != parent.size()) return false;
    const std::vector<std::string> wanted = identity_of(entry, ids, false);
    for (XmlNode child : child_elements_named(found.element, entry.name())) {
        // With `ids` holding "filename", a listed "Data\Tree.xml" reads as "data/tree.xml" and
        // equals a new entry's "data/tree.xml".
        if (identity_of(child, ids, true) == wanted) return true;
    }
    return false;
}

}  // namespace

std::optional<fs::path> mod_file_of_ref(const MapFiles& map, std::string_view ref) {
    std::string text(trim_white_space(ref));
    // Slashes are turned first, so that a leading "\" is caught as absolute too.
    std::ranges::replace(text, '\\', '/');
    // Checked before collapsing, which would turn "/x" into "x".
    if (text.starts_with('/') || contains_colon(text)) return std::nullopt;
    // "maps/./old/../bales.xml" becomes "maps/bales.xml".
    auto collapsed = collapse_dot_segments(text);
    if (!collapsed || collapsed->empty()) return std::nullopt;
    fs::path path = path_as_found(map.mod_dir, *collapsed);
    if (!inside_mod_dir(map, path)) return std::nullopt;
    return path;
}

Status require_inside_mod(const SyncState& state, const fs::path& path) {
    if (inside_mod_dir(state.map, path)) return {};
    return fail_msg(fmt::format(file_outside_text, rel_path(state.map.mod_dir, path)));
}

bool doc_name_taken(const DocCache& cache, const fs::path& path) {
    // The cache counts as well as the disk, since documents made in this sync are held there
    // before any file exists.
    return cache.texts.contains(path) || name_taken(path);
}

fs::path free_list_path(const SyncState& state, std::string_view stem) {
    const fs::path& folder = state.docs.config_dir;
    fs::path path = folder / utf8_path(fmt::format("{}.xml", stem));
    if (!doc_name_taken(state.cache, path)) return path;
    path = folder / utf8_path(fmt::format("{}_added.xml", stem));
    // For "bales" the third name tried is "bales_added_2.xml". Nothing is reserved: the name stays
    // free until a document is put under it, so a caller has to do that before asking again for
    // the same stem.
    for (int n = 2; doc_name_taken(state.cache, path); ++n)
        path = folder / utf8_path(fmt::format("{}_added_{}.xml", stem, n));
    return path;
}

Result<std::string> point_map_element(std::string_view map_text, std::optional<std::size_t> element_start,
                                      std::string_view element, std::string_view attr, std::string_view rel) {
    if (element_start) return set_attribute(map_text, *element_start, attr, rel);
    // The element is built as text, so `rel` is escaped here: "a&b.xml" is written as
    // "a&amp;b.xml". The empty path stands for the root.
    return insert_at_path(map_text, {}, fmt::format("<{} {}=\"{}\"/>", element, attr, escape_attr(rel)));
}

Result<fs::path> own_list_file(SyncState& state, DocKind kind) {
    // Asked first, because `docs` still describes the map as it was before the copy and would lead
    // to making another.
    if (auto made = state.own_copies.find(kind); made != state.own_copies.end()) return made->second;
    if (auto path = map_doc_path(state.docs, kind)) {
        if (auto inside = require_inside_mod(state, *path); !inside) return fail(std::move(inside.error()));
        return *path;
    }
    const OwnListRow* row = own_list_row(kind);
    assert(row != nullptr);  // map.xml and modDesc.xml always have a path
    // The map takes the game's list and a copy is not allowed for this kind, so the call ends
    // before anything is made.
    if (map_doc_lookup(state.docs, kind).kind == DocSource::Kind::Game && !row->copies_game_file) {
        return fail_msg(fmt::format(base_game_file_text, doc_kind_label(kind)));
    }
    return make_own_copy(state, *row);
}

Result<bool> add_child_entry(SyncState& state, DocKind kind, const std::vector<Step>& parent, std::string_view xml,
                             const std::vector<std::string>& ids, const std::optional<std::string>& requires_tag) {
    // Taken before own_list_file can make a copy, so an entry with `requires_tag` never causes a
    // list to be created.
    const bool map_has_list = map_doc_path(state.docs, kind).has_value();
    if (requires_tag && !map_has_list) return false;
    if (kind == DocKind::Store && !map_has_list) {
        // The call goes one level deep, as the kind is now Desc. The caller's parent path is
        // replaced by modDesc.xml's own, and `requires_tag` is empty here because the line above
        // has already returned otherwise. A repeat leaves no note.
        auto added = add_child_entry(state, DocKind::Desc, {Step("storeItems")}, xml, ids, requires_tag);
        if (added && *added) state.notes.insert(std::string(desc_store_note));
        return added;
    }
    // This may put a new copy in the cache and change map.xml before the entry is examined, so
    // both can remain even when the result is false or an error.
    auto path = own_list_file(state, kind);
    if (!path) return fail(std::move(path.error()));
    auto text = doc_text(state.cache, *path);
    if (!text) return fail(std::move(text.error()));

    // References are rewritten before the comparison, so the entry is matched in the form in which
    // it would be stored; comparing the original text could miss an entry that an earlier sync
    // added.
    std::string entry_text = rewrite_filename_refs(xml, std::nullopt, state.pack_files, state.synced_dir);
    auto entry = parse_xml(entry_text, "snippet");
    // Parsing serves the comparison and stops a malformed entry before it reaches the list; what
    // is inserted is the text itself.
    if (!entry) return fail(std::move(entry.error()));
    auto list = parse_xml(*text, rel_path(state.map.mod_dir, *path));
    if (!list) return fail(std::move(list.error()));
    if (requires_tag && !child_element(list->root(), *requires_tag)) return false;
    // A repeat is a normal outcome, not an error: the list's text stays as it is and the caller
    // gets false.
    if (has_equal_entry(*list, parent, entry->root(), ids)) return false;

    auto inserted = insert_at_path(*text, parent, entry_text);
    if (!inserted) return fail(std::move(inserted.error()));
    put_doc(state.cache, *path, std::move(*inserted));
    return true;
}

}  // namespace vrn
