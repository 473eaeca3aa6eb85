/*
 * Reads the settings of a mod's descriptor and of the map XML each map entry points to, and turns
 * a list of changed settings into planned file writes. Reading keeps a map entry whose map XML
 * fails and notes the problem in it, while saving stops at the first refused change. Saving splits
 * the settings between map XML files and the descriptor, applies them one by one to the text in
 * memory, and hands the writes to the backup only when all of them are accepted. Both directions
 * find a map entry by its key, such as "map:0", and resolve file references through the same
 * function.
 */
#include "core/mods/modsettings.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/pathtext.hpp"
#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/library.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads (besides the texts shared in the headers).
constexpr std::string_view map_xml_not_shown_text = "{} is not a file of the map, so its map.xml is not shown.";
constexpr std::string_view map_xml_missing_text = "{} is not there: the game cannot load this map.";
constexpr std::string_view empty_overview_text = "The overview picture cannot be empty: the PDA map would be blank.";
// Takes the value first and the field second, so a refused width reads: "abc" is not a width in
// metres.
constexpr std::string_view not_metres_text = "\"{}\" is not a {} in metres.";
constexpr std::string_view not_a_desc_version_text = "\"{}\" is not a descVersion: it is a whole number, like {}.";
constexpr std::string_view not_a_flag_text = "multiplayer is true or false, not \"{}\".";
constexpr std::string_view empty_mod_icon_text =
    "The mod icon cannot be empty: the game does not list a mod without one.";
constexpr std::string_view not_a_mod_setting_text = "{} is not a setting of modDesc.xml.";
constexpr std::string_view not_a_class_name_text =
    "\"{}\" is not a class name the game takes: letters, digits and _ only, like Mission00.";
constexpr std::string_view empty_file_attr_text = "{} cannot be empty: the game does not load the map without it.";
// Filled with the value as typed, then the attribute name.
constexpr std::string_view file_not_in_mod_text =
    "{} ({}) is not in the mod. The game looks for exactly this path, from the mod's folder.";
constexpr std::string_view empty_preview_text =
    "The map preview cannot be empty: the game does not load the map without one.";
constexpr std::string_view not_an_entry_setting_text = "{} is not a setting of a map entry.";

constexpr std::string_view kModDescName = "modDesc.xml";

// The order here is the order in which read_mod_settings lists the attributes of an entry, and so
// their order in the JSON.
constexpr std::array<std::string_view, 7> kEntryAttrs = {
    "className",
    "filename",
    "configFilename",
    "defaultVehiclesXMLFilename",
    "defaultPlaceablesXMLFilename",
    "defaultItemsXMLFilename",
    "defaultHandToolsXMLFilename",
};

// The attributes whose value must be non-empty and, where it resolves to a path of the mod, name a
// file that is there. className is left out because it is a name and has its own check.
constexpr std::array<std::string_view, 6> kFileAttrs = {
    "filename",
    "configFilename",
    "defaultVehiclesXMLFilename",
    "defaultPlaceablesXMLFilename",
    "defaultItemsXMLFilename",
    "defaultHandToolsXMLFilename",
};

// A missing attribute and a blank one both give the empty string, so callers test only for
// emptiness. The result is a copy and does not depend on the document staying alive.
std::string trimmed_attr(const XmlNode& element, std::string_view name) {
    return std::string(trim_white_space(element.attribute(name).value_or("")));
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const EntryAttr& attr) {
    json = nlohmann::ordered_json{{"name", attr.name}, {"value", attr.value}};
}

void to_json(nlohmann::ordered_json& json, const MapXmlSettings& s) {
    json = nlohmann::ordered_json::object();
    json["file"] = s.file;
    json["width"] = s.width;
    json["height"] = s.height;
    json["overview"] = s.overview;
    // JSON has no number for infinity or NaN, so such a size is sent as null, the same as an
    // unknown one.
    if (s.terrain && std::isfinite(*s.terrain)) {
        json["terrain"] = *s.terrain;
    } else {
        json["terrain"] = nullptr;
    }
}

void to_json(nlohmann::ordered_json& json, const MapEntrySettings& s) {
    json = nlohmann::ordered_json::object();
    json["key"] = s.key;
    json["id"] = s.id;
    json["title"] = s.title;
    json["attrs"] = s.attrs;
    json["icon"] = s.icon;
    // At most one of map_xml and problem is set when the entry comes from read_mod_settings; both
    // are null for an entry without a configFilename.
    json["map_xml"] = s.map_xml ? nlohmann::ordered_json(*s.map_xml) : nlohmann::ordered_json(nullptr);
    json["problem"] = s.problem ? nlohmann::ordered_json(*s.problem) : nlohmann::ordered_json(nullptr);
}

void to_json(nlohmann::ordered_json& json, const ModSettings& s) {
    json = nlohmann::ordered_json::object();
    json["version"] = s.version;
    json["author"] = s.author;
    json["desc_version"] = s.desc_version;
    json["current_desc_version"] = s.current_desc_version;
    json["multiplayer"] = s.multiplayer;
    json["icon"] = s.icon;
    json["maps"] = s.maps;
    if (s.older_files) {
        json["older_files"] = {{"game", s.older_files->game}, {"files", s.older_files->files}};
    } else {
        json["older_files"] = nullptr;
    }
}

// ---- shared helpers ----

std::optional<fs::path> resolve_mod_file(const fs::path& mod_dir, std::string_view reference) {
    // The reference is reduced step by step to a path relative to the mod folder, and the order
    // matters: the slashes are unified first so that the later tests need to look for "/" only.
    // "$moddir$\maps\map.xml" becomes "$moddir$/maps/map.xml" and then "maps/map.xml". No path is
    // returned for blank text or for a reference that points outside the mod.
    std::string r(trim_white_space(reference));
    if (r.empty()) return std::nullopt;
    for (char& c : r) {
        if (c == '\\') c = '/';
    }
    if (r.size() > 8 && (r.starts_with("$mapdir$/") || r.starts_with("$moddir$/"))) {
        // Both prefixes are 9 characters long with their slash, so one erase serves either.
        r.erase(0, 9);
    } else if (r.starts_with('$')) {
        // Another "$" prefix does not name a place in the mod folder.
        return std::nullopt;
    }
    // A leading "//" (a network path) is an absolute path, not a path of the mod.
    if (r.starts_with("//")) return std::nullopt;
    // One leading slash is accepted and dropped, so "/maps/map.xml" is read as "maps/map.xml".
    // Without this the path would be absolute, and joining it to the mod folder would discard that
    // folder.
    const std::size_t lead = r.find_first_not_of('/');
    r.erase(0, lead == std::string::npos ? r.size() : lead);
    // A drive ("C:" or "C:/...") is outside the mod whatever follows.
    if (r.size() >= 2 && r[1] == ':' && ((r[0] >= 'A' && r[0] <= 'Z') || (r[0] >= 'a' && r[0] <= 'z'))) {
        return std::nullopt;
    }
    std::size_t pos = 0;
    // Goes through the segments between slashes and refuses a ".." wherever it stands, even where
    // the path would end up inside the mod again. Whole segments are compared, so a name like
    // "a..b" passes. The last segment has no slash after it and ends the loop.
    while (pos <= r.size()) {
        const std::size_t slash = r.find('/', pos);
        const std::size_t stop = slash == std::string::npos ? r.size() : slash;
        if (std::string_view(r).substr(pos, stop - pos) == "..") return std::nullopt;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return path_as_found(mod_dir, r);
}

// The extension is given with its dot. A file that already has it in any letter case is returned
// unchanged; otherwise "icon.png" with ".dds" is looked up as "icon.dds" in the same folder. The
// result need not exist, so callers test it themselves.
fs::path with_extension_as_found(const fs::path& file, std::string_view ext) {
    if (iequals_ascii(path_display(file.extension()), ext)) return file;
    fs::path name = file.filename();
    name.replace_extension(utf8_path(ext));
    return path_as_found(file.parent_path(), path_display(name));
}

// Picks the element that holds the text of a setting which may be given per language: the "en"
// child, else the first child element, else the element itself when it holds plain text. Reading
// and set_mod_icon both go through here, so an edit changes the very text that was shown. A null
// node is handed back as it is.
XmlNode language_target(const XmlNode& element) {
    if (!element) return element;
    for (XmlNode child : element.child_elements()) {
        if (child.qname() == "en") return child;
    }
    if (XmlNode first = element.first_child_element()) return first;
    return element;
}

// Serves both the mod's own icon, with the root as parent, and a map entry's preview. When there
// is an icon element, only the body of its language target is replaced, so texts in other
// languages stay; otherwise a plain element is added to the parent. The node must come from a
// document parsed from this same text, because its offsets are used to cut it.
std::string set_mod_icon(std::string_view text, const XmlNode& parent, std::string_view file_name) {
    const std::string v = escape_attr(file_name);
    if (const XmlNode icon = child_named(parent, "iconFilename")) {
        const XmlNode target = language_target(icon);
        return set_element_body(text, target.start(), target.end(), target.qname(), v);
    }
    return insert_child(text, element_span(parent), fmt::format("<iconFilename>{}</iconFilename>", v));
}

// Counts the same nodes that read_mod_settings numbers, so the valid keys run from "map:0" to one
// below this count.
std::size_t count_map_entries(const XmlDocument& doc) { return map_entry_nodes(doc).size(); }

// ---- reading ----

std::expected<std::optional<MapXmlSettings>, std::string> read_map_xml_settings(const fs::path& mod_dir,
                                                                                const std::optional<fs::path>& game_dir,
                                                                                const XmlNode& map) {
    // There are three outcomes: no value when the entry names no configFilename, an error text for
    // the user when the file cannot be resolved, read or parsed, and otherwise the settings.
    const std::string c = trimmed_attr(map, "configFilename");
    if (c.empty()) return std::nullopt;
    const auto path = resolve_mod_file(mod_dir, c);
    if (!path) return std::unexpected(fmt::format(map_xml_not_shown_text, c));
    auto desc = read_desc_text(*path);
    if (!desc) return std::unexpected(fmt::format(map_xml_missing_text, c));
    auto doc = parse_xml(desc->doc.text, c);
    if (!doc) return std::unexpected(doc.error().message());
    MapXmlSettings out;
    // The terrain size is an extra: without an id, or when the map's files cannot be located, it
    // stays unset and the other settings are still returned.
    if (const auto id = map.attribute("id")) {
        if (auto files = locate_map_files(mod_dir, game_dir, std::string(*id)))
            out.terrain = map_terrain_size(files->map_i3d);
    }
    const XmlNode root = doc->root();
    out.file = rel_slash_path(mod_dir, *path);
    out.width = trimmed_attr(root, "width");
    out.height = trimmed_attr(root, "height");
    out.overview = trimmed_attr(root, "imageFilename");
    return out;
}

// Only a descriptor that cannot be read or parsed fails the whole call. Trouble with one map XML
// is kept in that entry's problem, so the other maps still show.
Result<ModSettings> read_mod_settings(const fs::path& mod_dir, const std::optional<fs::path>& game_dir,
                                      const std::optional<std::string>& active_map) {
    auto desc = read_desc_text(moddesc_path(mod_dir));
    if (!desc) return fail(std::move(desc.error()));
    auto doc = parse_xml(desc->doc.text, "modDesc.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    ModSettings out;
    out.version = element_text(child_named(root, "version"));
    out.author = element_text(child_named(root, "author"));
    out.desc_version = trimmed_attr(root, "descVersion");
    if (const XmlNode mp = child_named(root, "multiplayer")) {
        out.multiplayer = iequals_ascii(trim_white_space(mp.attribute("supported").value_or("")), "true");
    }
    if (const XmlNode icon = child_named(root, "iconFilename")) out.icon = element_text(language_target(icon));
    std::size_t n = 0;
    for (const XmlNode& map : map_entry_nodes(*doc)) {
        MapEntrySettings entry;
        // The key is the entry's position, counted from 0. Saving passes it to element_for_key to
        // find the entry again, so it holds only as long as no map entry is added, removed or
        // moved.
        entry.key = fmt::format("map:{}", n++);
        entry.id = std::string(map.attribute("id").value_or(""));
        const std::vector<LangText> titles = lang_texts(child_named(map, "title"));
        for (const LangText& t : titles) {
            if (t.lang == "en") entry.title = t.value;
        }
        // The first title of another language stands in only when there is no English one at all.
        // An English title that is present but empty leaves the title empty, and if there are
        // several English ones the last wins.
        if (entry.title.empty() && !titles.empty() &&
            std::none_of(titles.begin(), titles.end(), [](const LangText& t) { return t.lang == "en"; })) {
            entry.title = titles.front().value;
        }
        // Each known attribute gets a row even when the entry lacks it, with an empty value, and
        // the values are passed on untrimmed.
        for (std::string_view name : kEntryAttrs) {
            entry.attrs.push_back({std::string(name), std::string(map.attribute(name).value_or(""))});
        }
        if (const XmlNode icon = child_named(map, "iconFilename")) entry.icon = element_text(language_target(icon));
        auto xml = read_map_xml_settings(mod_dir, game_dir, map);
        if (xml) {
            entry.map_xml = std::move(*xml);
        } else {
            entry.problem = std::move(xml.error());
        }
        out.maps.push_back(std::move(entry));
    }
    // A descriptor that parses as XML but does not read as a map descriptor is no error here; the
    // list of older files is then simply left unset.
    if (auto facts = read_map_moddesc(desc->doc.text, active_map)) out.older_files = older_game_files(mod_dir, *facts);
    return out;
}

// ---- saving ----

namespace {

// An optional sign, digits with an optional fraction, an optional exponent; finite and above 0.
bool is_positive_number(std::string_view v) {
    std::size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    const std::size_t digits_start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    // At least one digit is needed before or after the point, which is what rules out a lone "."
    // or a bare sign.
    bool any = i > digits_start;
    if (i < v.size() && v[i] == '.') {
        ++i;
        const std::size_t frac = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        any = any || i > frac;
    }
    if (!any) return false;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
        const std::size_t exp = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        if (i == exp) return false;
    }
    if (i != v.size()) return false;
    // A minus sign is allowed by the form, so "-5" is turned away only here, as are "0" and a
    // number whose exponent makes it infinite.
    const auto value = read_game_decimal(v);
    return value && std::isfinite(*value) && *value > 0;
}

// Text that cannot be read as a number counts as 0 and is refused by the same comparison that
// refuses a real 0.
bool is_desc_version(std::string_view v) { return read_plain_unsigned(v, 999).value_or(0) >= 1; }

bool is_class_name(std::string_view v) {
    if (v.empty()) return false;
    return std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Decides which file a setting belongs to. Grouping takes the settings of map entries that pass
// this test and plan_descriptor_settings skips exactly those, so each setting is applied in one
// place only. Both must keep using it.
bool is_map_xml_field(std::string_view field) {
    return field == "width" || field == "height" || field == "imageFilename";
}

// The name of a setting's field in a refusal: its key and field, as the page marks the row.
std::string setting_field(const Setting& s) { return s.key + "/" + s.field; }

// One map XML and the changes meant for it, in the order they were given. The pointers lead into
// the caller's settings vector, which must outlive the group and not be resized meanwhile.
struct XmlGroup {
    fs::path path;
    std::vector<const Setting*> changes;
};

// Applies one change and returns the new text. The text is parsed again for each change because an
// edit shifts the offsets behind it, so a node from an earlier parse would point to the wrong
// place. Callers pass only width, height or imageFilename, so whatever is not the picture must be
// a size.
Result<std::string> apply_map_xml_change(std::string text, std::string_view name, const Setting& change) {
    const std::string v(trim_white_space(change.value));
    auto doc = parse_xml(text, name);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    if (change.field == "imageFilename") {
        if (v.empty()) return fail_field(setting_field(change), std::string(empty_overview_text));
    } else if (!is_positive_number(v)) {
        return fail_field(setting_field(change), fmt::format(not_metres_text, v, change.field));
    }
    return set_attribute(text, root.start(), change.field, v);
}

// Applies one change to the descriptor, parsing the current text afresh so that the offsets fit
// it. The key "mod" addresses the root's own settings and other keys a map entry. These edits add
// and remove no map entry, so "map:1" still means the same entry after earlier changes. An unknown
// field is refused, never ignored.
Result<std::string> apply_desc_change(const fs::path& mod_dir, std::string text, const Setting& change) {
    const std::string v(trim_white_space(change.value));
    auto doc = parse_xml(text, "modDesc.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    const std::string_view field = change.field;
    if (change.key == "mod") {
        if (field == "author") return set_root_child_text(text, "author", v);
        if (field == "version") {
            if (!is_game_version(v)) return fail_field(setting_field(change), version_error(v));
            return set_root_child_text(text, "version", v);
        }
        if (field == "descVersion") {
            if (!is_desc_version(v)) {
                return fail_field(setting_field(change), fmt::format(not_a_desc_version_text, v, kCurrentDescVersion));
            }
            return set_attribute(text, root.start(), "descVersion", v);
        }
        if (field == "multiplayer") {
            // Stricter than reading, which takes "TRUE" as well: only the two lower-case words are
            // written.
            if (v != "true" && v != "false") return fail_field(setting_field(change), fmt::format(not_a_flag_text, v));
            if (const XmlNode mp = child_named(root, "multiplayer"))
                return set_attribute(text, mp.start(), "supported", v);
            // A descriptor without the element gets a new one under the root, as there is no
            // attribute to set.
            return insert_child_node(text, root, fmt::format("<multiplayer supported=\"{}\"/>", v));
        }
        if (field == "iconFilename") {
            if (v.empty()) return fail_field(setting_field(change), std::string(empty_mod_icon_text));
            return set_mod_icon(text, root, v);
        }
        return fail_msg(fmt::format(not_a_mod_setting_text, field));
    }
    const XmlNode entry = element_for_key(*doc, change.key);
    // The root is ruled out as well, so that an attribute of a map entry can never be written onto
    // the descriptor's root element.
    if (!entry || entry == root) return fail_msg(std::string(map_entry_gone_text));
    if (field == "className") {
        if (!is_class_name(v)) {
            return fail_field(setting_field(change), fmt::format(not_a_class_name_text, v));
        }
        return set_attribute(text, entry.start(), field, v);
    }
    if (std::find(kFileAttrs.begin(), kFileAttrs.end(), field) != kFileAttrs.end()) {
        if (v.empty()) return fail_field(setting_field(change), fmt::format(empty_file_attr_text, field));
        // Only a reference that resolves to a path of the mod can be looked up. One with another
        // "$" prefix gives no path here and is written without this test.
        if (const auto q = resolve_mod_file(mod_dir, v)) {
            // A ".png" reference is also accepted when only the ".dds" of the same name is there:
            // "maps/a.png" passes with "maps/a.dds" on disk. The attribute keeps the name as
            // given.
            const bool there = path_is_file(*q) ||
                               (ends_with_ascii_ci(v, ".png") && path_is_file(with_extension_as_found(*q, ".dds")));
            if (!there) return fail_field(setting_field(change), fmt::format(file_not_in_mod_text, v, field));
        }
        return set_attribute(text, entry.start(), field, v);
    }
    if (field == "iconFilename") {
        if (v.empty()) return fail_field(setting_field(change), std::string(empty_preview_text));
        return set_mod_icon(text, entry, v);
    }
    return fail_msg(fmt::format(not_an_entry_setting_text, field));
}

// The map XML changes grouped by file, entries looked up in the descriptor as read.
Result<std::vector<XmlGroup>> group_map_xml_changes(const fs::path& mod_dir, const XmlDocument& desc,
                                                    const std::vector<Setting>& settings) {
    std::vector<XmlGroup> groups;
    for (const Setting& s : settings) {
        // A width sent with the key "mod" is not taken here; it goes on to apply_desc_change,
        // which refuses it as an unknown setting.
        if (s.key == "mod" || !is_map_xml_field(s.field)) continue;
        const XmlNode entry = element_for_key(desc, s.key);
        if (!entry || entry == desc.root()) return fail_msg(std::string(map_entry_gone_text));
        // This is the configFilename from before the save. If the same save also changes that
        // attribute, the map XML changes still go to the file the entry pointed to until now.
        const std::string c(entry.attribute("configFilename").value_or(""));
        const auto p = resolve_mod_file(mod_dir, c);
        // A link inside the mod that leads out of it is refused like any other outside path.
        if (!p || !path_inside_folder(mod_dir, *p)) return fail_msg(fmt::format(not_a_map_file_text, c));
        // Entries that share one map XML must land in one group, even if written as
        // "maps/./map.xml" and "maps/map.xml". With two groups, each would start from the file on
        // disk and the later write would undo the earlier one.
        const fs::path norm = p->lexically_normal();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const XmlGroup& g) { return g.path == norm; });
        if (it == groups.end()) {
            groups.push_back({norm, {}});
            it = std::prev(groups.end());
        }
        it->changes.push_back(&s);
    }
    return groups;
}

// The write of one map XML with its changes; none when its text stays the same.
Result<std::optional<PlannedWrite>> plan_map_xml_write(const fs::path& mod_dir, const XmlGroup& group) {
    const std::string name = rel_slash_path(mod_dir, group.path);
    auto doc = read_desc_text(group.path);
    if (!doc) return fail(std::move(doc.error()));
    std::string text = doc->doc.text;
    // Each change works on the result of the one before, so the last one wins when a field appears
    // twice. The first refusal ends the plan for this file.
    for (const Setting* change : group.changes) {
        auto next = apply_map_xml_change(std::move(text), name, *change);
        if (!next) return fail(std::move(next.error()));
        text = std::move(*next);
    }
    // Each change parses the text it is given, not the text it produces, so the result of the last
    // edit is checked here.
    if (auto check = parse_xml(text, name); !check) return fail(std::move(check.error()));
    if (text == doc->doc.text) return std::optional<PlannedWrite>{};
    auto write = planned_desc_write(group.path, *doc, text);
    if (!write) return fail(std::move(write.error()));
    return std::optional<PlannedWrite>(std::move(*write));
}

// The write of the descriptor with every change that is not a map XML's; none when its text
// stays the same. It must still read as a map descriptor.
Result<std::optional<PlannedWrite>> plan_descriptor_settings(const fs::path& mod_dir, const fs::path& desc_path,
                                                             const DescText& desc,
                                                             const std::vector<Setting>& settings) {
    std::string text = desc.doc.text;
    for (const Setting& s : settings) {
        if (s.key != "mod" && is_map_xml_field(s.field)) continue;
        auto next = apply_desc_change(mod_dir, std::move(text), s);
        if (!next) return fail(std::move(next.error()));
        text = std::move(*next);
    }
    // This comes before the descriptor check, so a save that touches only map XML files is not
    // held up by a descriptor that does not read as a map's.
    if (text == desc.doc.text) return std::optional<PlannedWrite>{};
    if (auto check = read_map_moddesc(text, std::nullopt); !check) return fail(std::move(check.error()));
    auto write = planned_desc_write(desc_path, desc, text);
    if (!write) return fail(std::move(write.error()));
    return std::optional<PlannedWrite>(std::move(*write));
}

}  // namespace

// Works out every write without touching the disk, so a refusal in any setting leaves all files as
// they were. An empty list means that no text would change.
Result<std::vector<PlannedWrite>> plan_mod_settings(const fs::path& mod_dir, const std::vector<Setting>& settings) {
    const fs::path desc_path = moddesc_path(mod_dir);
    auto desc = read_desc_text(desc_path);
    if (!desc) return fail(std::move(desc.error()));
    auto original = parse_xml(desc->doc.text, "modDesc.xml");
    if (!original) return fail(std::move(original.error()));

    // The map XML changes are checked first, as the user sees them listed.
    auto groups = group_map_xml_changes(mod_dir, *original, settings);
    if (!groups) return fail(std::move(groups.error()));
    std::vector<PlannedWrite> xml_writes;
    for (const XmlGroup& group : *groups) {
        auto write = plan_map_xml_write(mod_dir, group);
        if (!write) return fail(std::move(write.error()));
        if (*write) xml_writes.push_back(std::move(**write));
    }
    auto desc_write = plan_descriptor_settings(mod_dir, desc_path, *desc, settings);
    if (!desc_write) return fail(std::move(desc_write.error()));

    // The descriptor goes first in the list although it was checked last. Files whose text stays
    // the same are absent.
    std::vector<PlannedWrite> writes;
    if (*desc_write) writes.push_back(std::move(**desc_write));
    for (PlannedWrite& w : xml_writes) writes.push_back(std::move(w));
    return writes;
}

// Returns the names of the files written, relative to the mod folder and in the order of the plan;
// the list is empty when nothing changed. An error from planning comes before the first write, one
// from apply_planned_writes after the backup has been handed the plan.
Result<std::vector<std::string>> save_mod_settings(const fs::path& mod_dir, Backup& backup,
                                                   const std::vector<Setting>& settings) {
    auto writes = plan_mod_settings(mod_dir, settings);
    if (!writes) return fail(std::move(writes.error()));
    if (Status done = apply_planned_writes(backup, *writes); !done) return fail(std::move(done.error()));
    // The answer names the descriptor as the game's documentation does, whatever its letter case
    // on disk: the front end reloads the library when it sees that name.
    const fs::path desc_path = moddesc_path(mod_dir);
    std::vector<std::string> written;
    for (const PlannedWrite& w : *writes)
        written.push_back(w.path == desc_path ? std::string(kModDescName) : rel_slash_path(mod_dir, w.path));
    return written;
}

}  // namespace vrn
