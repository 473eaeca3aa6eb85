// The placeables half of the objects reader: the default placeables list grouped by placeable
// file, each placeable's kind and the i3d files it is built from.

#include "core/world/objects/placeables.hpp"

#include <algorithm>
#include <map>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/map/mapfacts.hpp"
#include "core/world/trees/trees.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view unread_note = "The placeable XML could not be read.";
constexpr std::string_view other_mod_note = "In another mod: it is not changed here.";

// The first row whose words occur in the lowered type, or whose child element the root has.
struct CategoryRule {
    // Unused slots of the two arrays below are empty views, which the matching loops must pass
    // over.
    std::string_view category;
    std::string_view words[3];
    std::string_view children[2];
};
// The order decides: the bunker row must stay above the silo row, or a type such as "bunkerSilo"
// would be listed as a plain silo. Words are compared with the lowered type and so must be lower
// case; child names must match exactly.
constexpr CategoryRule category_rules[] = {
    {"production", {"production"}, {"productionPoint", "productions"}},
    {"selling point", {"selling"}, {}},
    {"buying point", {"buying"}, {}},
    {"bunker silo", {"bunker"}, {}},
    {"silo", {"silo"}, {}},
    {"animal pen", {"husbandry", "animal"}, {"husbandry"}},
    {"greenhouse", {"greenhouse"}, {}},
    {"train", {"train"}, {}},
    {"light", {"light"}, {}},
    {"fence", {"fence"}, {}},
};

std::string placeable_category(const XmlNode& root) {
    // A root without a type gives an empty string, which matches no word but can still match by
    // child element.
    const std::string type = ascii_lower(root.attribute("type").value_or(""));
    for (const CategoryRule& rule : category_rules) {
        // An empty word is found in every string, so without the test the first row with a spare
        // slot would match everything.
        for (std::string_view word : rule.words)
            if (!word.empty() && type.find(word) != std::string::npos) return std::string(rule.category);
        for (std::string_view child : rule.children)
            if (!child.empty() && has_child_element(root, child)) return std::string(rule.category);
    }
    return "placeable";
}

std::string placeable_name(std::string_view key) {
    // Repeated endings go as well: "shed.xml.xml" becomes "shed".
    std::string name = tree_file_name(key);
    while (name.ends_with(".xml")) name.resize(name.size() - 4);
    return name;
}

// The i3d references of a placeable XML, each text once, in document order.
std::vector<std::string> placeable_i3ds(const XmlNode& root) {
    std::vector<std::string> out;
    // Duplicates are found by the trimmed text as written, so two spellings of one path both stay
    // here; the reader's cache still reads that file once.
    const auto take = [&](std::string_view text) {
        const std::string_view trimmed = trim_white_space(text);
        if (!ends_with_ascii_ci(trimmed, ".i3d")) return;
        if (std::find(out.begin(), out.end(), trimmed) == out.end()) out.emplace_back(trimmed);
    };
    const auto visit = [&](const XmlNode& e) {
        // Other elements are also called `filename`, so it counts only directly below a `base`
        // element.
        if (e.name() == "filename" && e.parent() && e.parent().name() == "base") {
            if (const auto text = e.text()) take(*text);
        } else if (e.name() == "dynamicallyLoadedPart") {
            if (const auto file = e.attribute("filename")) take(*file);
        }
    };
    visit(root);
    for (XmlNode node : root.descendants())
        if (node.is_element()) visit(node);
    return out;
}

// Groups entries by their trimmed file text: a file listed three times gives one key with the
// count 3. Entries with a blank file name are dropped, and the map's order later becomes the order
// of the groups.
std::map<std::string, std::uint64_t> count_keys(const std::vector<PlacedPlaceable>& entries) {
    std::map<std::string, std::uint64_t> counts;
    for (const PlacedPlaceable& entry : entries) {
        const std::string_view key = trim_white_space(entry.filename);
        if (!key.empty()) ++counts[std::string(key)];
    }
    return counts;
}

// Always returns a group, even when nothing could be read, so the placeable still appears with its
// count and a note explaining why it has no i3d files.
PlaceableGroup read_placeable(ObjectReader& reader, const std::string& key, std::uint64_t count) {
    const MapFiles& files = reader.files;
    const PlacedFileTarget resolved = resolve_placed_file(files, key, files.mod_dir);
    PlaceableGroup group{key, placeable_name(key), "placeable", key, {}, std::nullopt, count, resolved.source};
    // A reference without a path is turned into a failed read, so the branch below handles both
    // cases.
    Result<TextDoc> text = resolved.path ? read_text_doc(*resolved.path) : Result<TextDoc>(fail_msg(""));
    if (!text) {
        // A file of another mod is expected to be out of reach, so it gets its own note and is not
        // added to the unread list.
        if (resolved.source == ObjectSource::Mod) {
            group.note = std::string(other_mod_note);
        } else {
            group.source = ObjectSource::Unread;
            group.note = std::string(unread_note);
            reader.unread.insert(key);
        }
        return group;
    }
    // Where the file really lies decides: inside the map's folder it counts as the map's own,
    // however the reference was written.
    if (path_inside_folder(files.mod_dir, *resolved.path)) {
        group.file = rel_path(files.mod_dir, resolved.path->lexically_normal());
        group.source = ObjectSource::Map;
    }
    auto doc = parse_xml(text->text, group.file);
    if (!doc) {
        group.note = std::string(unread_note);
        return group;
    }
    const XmlNode root = doc->root();
    group.category = placeable_category(root);
    // References inside a placeable start from the folder it came from: the mod folder for the
    // map's own, else the game folder, or an empty path when no game folder is known.
    const fs::path base = group.source == ObjectSource::Map ? files.mod_dir : files.game_dir.value_or(fs::path());
    for (const std::string& reference : placeable_i3ds(root)) {
        const PlacedFileTarget i3d = resolve_placed_file(files, reference, base);
        std::string slashed = reference;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        // Trees and unread files are added too, so those who walk `i3ds` must expect entries
        // without an `ObjectFile`.
        group.i3ds.push_back(read_object_file(reader, i3d.path, slashed));
    }
    return group;
}

}  // namespace

bool has_child_element(const XmlNode& element, std::string_view name) {
    for (XmlNode child : element.child_elements())
        if (child.qname() == name) return true;
    return false;
}

namespace {

std::string mod_folder_name(const fs::path& mod_dir) {
    fs::path name = mod_dir.filename();
    // A path ending in a separator has an empty last part, so the name is taken from its parent:
    // "mods/myMap/" gives "myMap".
    if (name.empty()) name = mod_dir.parent_path().filename();
    return path_utf8(name);
}

std::string_view after_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    return text;
}

PlacedFileTarget resolve_relative(const MapFiles& files, const std::string& s, const fs::path& base) {
    const fs::path p = base / utf8_path(s);
    const bool inside = path_inside_folder(files.mod_dir, p);
    // What exists below the base wins, so a map's own "data/" folder is preferred to the game's.
    if (path_is_file(p) || path_is_folder(p)) return {p, inside ? ObjectSource::Map : ObjectSource::Game};
    if (s.starts_with("data/")) {
        if (!files.game_dir) return {std::nullopt, ObjectSource::Game};
        return {game_data_ref_path(*files.game_dir, std::string_view(s).substr(5)), ObjectSource::Game};
    }
    // Nothing was found on disk. The path is returned all the same, and the caller's read then
    // fails and is reported.
    if (path_inside_folder(files.mod_dir, base)) return {p, inside ? ObjectSource::Map : ObjectSource::Game};
    return {p, ObjectSource::Map};
}

}  // namespace

PlacedFileTarget resolve_placed_file(const MapFiles& files, std::string_view reference, const fs::path& base) {
    std::string s(trim_white_space(reference));
    // Slashes are unified before the prefixes are tested, so "$data\x.i3d" is recognised like
    // "$data/x.i3d".
    std::replace(s.begin(), s.end(), '\\', '/');
    const std::string_view text = s;
    if (text.starts_with("$data/")) {
        if (!files.game_dir) return {std::nullopt, ObjectSource::Game};
        return {game_data_ref_path(*files.game_dir, text.substr(6)), ObjectSource::Game};
    }
    if (text.starts_with("$mapdir$")) return {join_below_root(files.mod_dir, text.substr(8)), ObjectSource::Map};
    if (text.starts_with("$moddir$")) {
        const std::string_view rest = after_slashes(text.substr(8));
        const std::size_t cut = rest.find('/');
        const std::string_view mod = rest.substr(0, cut);
        // Only the map's own folder name can be resolved, compared without regard to case. In a
        // map folder "myMap", "$moddir$myMap/xml/shed.xml" leaves "xml/shed.xml" below the mod
        // folder.
        if (!iequals_ascii(mod, mod_folder_name(files.mod_dir))) return {std::nullopt, ObjectSource::Mod};
        const std::string_view inner = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        return {join_below_root(files.mod_dir, inner), ObjectSource::Map};
    }
    // An unknown `$` prefix must not fall through, or it would be looked up as an ordinary folder
    // name.
    if (text.starts_with('$')) return {std::nullopt, ObjectSource::Unread};
    return resolve_relative(files, s, base);
}

PlaceablesRead read_placeables(ObjectReader& reader) {
    PlaceablesRead out;
    const auto lists = list_default_xml_entries(reader.files.default_lists, reader.files);
    const auto list =
        std::find_if(lists.begin(), lists.end(), [](const DefaultListFile& l) { return l.kind == "placeables"; });
    // A map without a placeables list is not an error: the result has no groups and no list path.
    if (list == lists.end()) return out;
    out.placeables_xml = list->path;
    for (const auto& [key, count] : count_keys(list->entries)) out.groups.push_back(read_placeable(reader, key, count));
    return out;
}

}  // namespace vrn
