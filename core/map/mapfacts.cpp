/*
 * Works out where a map's configuration lives and reads or copies it. References found in map.xml
 * are resolved to a file of the map, a file of the game or neither; from that come the per-key
 * config records, the plan for copying a game file into the map, and the table of list documents.
 * Planning a copy reads and checks everything first, and a separate step hands the finished writes
 * to the backup. Default placeable lists are read with their errors kept per list. Paths that
 * map.xml or the descriptor supply for the map's own lists must lie inside the map folder before
 * they are opened.
 */
#include "core/map/mapfacts.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/nametaken.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view not_copyable_text = "<{}> cannot be copied into the map here.";
constexpr std::string_view map_xml_outside_text = "map.xml is not inside the map folder.";
constexpr std::string_view no_element_text = "map.xml has no <{}>.";
constexpr std::string_view names_no_file_text = "<{}> in map.xml names no file.";
constexpr std::string_view already_in_map_text = "{} is already a file of the map.";
constexpr std::string_view not_in_game_data_text =
    "{} is not a file in the game's unpacked data folder (it is packed in the game's archives, in another mod, or "
    "the game folder in Settings is not set), so it cannot be copied.";
constexpr std::string_view list_outside_text =
    "{} names {}, which lies outside the map folder; the app treats it as absent and writes nothing there.";

constexpr std::string_view default_list_outside_text =
    "The default {} list lies outside the map's folder, so the app does not read it.";

// Turns a byte offset into a line number counted from 1: in "a\nb", offset 0 gives 1 and offset 2
// gives 2. The offset is clamped first, because an iterator beyond the end of the text would be
// undefined behaviour.
std::uint32_t line_of(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return static_cast<std::uint32_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n') + 1);
}

// A bare filename has an empty parent path, which would mean the working directory; the fallback
// replaces it.
fs::path folder_of(const fs::path& file, const fs::path& fallback) {
    const fs::path parent = file.parent_path();
    return parent.empty() ? fallback : parent;
}

// Keys that may be copied in addition to those in kSetupConfigKeys. A key found in neither list is
// refused before a file is read.
constexpr std::array<std::string_view, 3> kExtraCopyKeys = {"aiSystem", "environment", "collectibles"};

bool copyable_key(std::string_view key) {
    return std::ranges::find(kSetupConfigKeys, key) != std::end(kSetupConfigKeys) ||
           std::ranges::find(kExtraCopyKeys, key) != kExtraCopyKeys.end();
}

// A map-relative reference joined to the map folder, kept only when it stays inside it.
std::optional<fs::path> inside_join(const MapFiles& files, std::string_view reference) {
    const fs::path rel = utf8_path(reference);
    // Joining with a rooted path would drop the map folder from the result. On Windows "C:x" has a
    // root name and "/x" a root directory although neither is absolute, hence three tests.
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
    fs::path joined = files.mod_dir / rel;
    // A relative reference can still climb out through "..", so the joined path is checked too.
    if (!inside_mod_dir(files, joined)) return std::nullopt;
    return joined;
}

}  // namespace

// ---- config files ----

void config_file_source(const MapFiles& files, const GameEnv& env, std::string_view reference, ConfigFileRef& record) {
    // The reference is recorded before it is resolved, so it is kept in the record whatever the
    // outcome below.
    record.reference = std::string(reference);
    const RefTarget target = resolve_reference(files.mod_dir, env, reference);
    switch (target.kind) {
        case RefTarget::Kind::Mod:
            if (path_is_file(target.path)) {
                record.kind = "map";
                record.path = rel_path(files.mod_dir, target.path);
                record.line = 1;
            } else {
                record.kind = "missing";
            }
            return;
        case RefTarget::Kind::Game:
            // The copy is offered under the same condition that game_config_file later demands:
            // the reference resolves to a game file that exists on disk.
            record.can_copy = path_is_file(target.path);
            record.kind = record.can_copy ? "game" : "missing";
            return;
        case RefTarget::Kind::Unresolved: {
            const std::string ref = to_forward_slashes(reference);
            // Shorter than "$data" means neither prefix below can match. For an unresolved
            // reference, "$data/maps/a.xml" gives "packed", "$moddir$Other/a.xml" gives "mod", and
            // other text gives "missing".
            if (ref.size() < 5)
                record.kind = "missing";
            else if (ref.starts_with("$data"))
                record.kind = "packed";
            else if (ref.starts_with("$moddir$"))
                record.kind = "mod";
            else
                record.kind = "missing";
            return;
        }
    }
}

// The text must be the one the root was parsed from, since the element's start offset is counted
// in it to get map_line. A non-blank filename decides the record; children written directly in the
// element are looked at only without one.
ConfigFileRef locate_map_config(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                const XmlNode& root, std::string_view key) {
    ConfigFileRef record;
    record.key = std::string(key);
    const XmlNode element = walk_xml_path(root, key);
    if (!element) return record;
    record.map_line = line_of(map_xml_text, element.start());
    if (const auto filename = element.attribute("filename")) {
        const std::string_view trimmed = trim_white_space(*filename);
        if (!trimmed.empty()) {
            config_file_source(files, env, trimmed, record);
            return record;
        }
    }
    for (XmlNode child : element.child_elements()) {
        // These two children do not by themselves make <animals> an inline configuration; <food>
        // can name a list of its own, which read_map_docs looks up. With nothing else inside, the
        // record keeps its default kind.
        if (key == "animals" && (child.name() == "names" || child.name() == "food")) continue;
        record.kind = "mapxml";
        record.path = rel_path(files.mod_dir, files.map_xml);
        record.line = record.map_line;
        // One counting child is enough to show that the settings are written in map.xml itself.
        break;
    }
    return record;
}

fs::path unused_file_path(const fs::path& folder, std::string_view name) {
    const auto dot = name.rfind('.');
    const std::string stem(dot == std::string_view::npos ? name : name.substr(0, dot));
    const std::string ext(dot == std::string_view::npos ? std::string_view("xml") : name.substr(dot + 1));
    fs::path candidate = folder / utf8_path(name);
    for (unsigned n = 2; name_taken(candidate); ++n) {
        candidate = folder / utf8_path(fmt::format("{}_{}.{}", stem, n, ext));
    }
    return candidate;
}

namespace {

// The game file that map.xml's `key` element names, which must be a file of the unpacked game.
Result<fs::path> game_config_file(const MapFiles& files, const GameEnv& env, const XmlNode& element,
                                  std::string_view key) {
    const auto filename = element.attribute("filename");
    // A missing attribute and one holding just white space both end up empty and get the same
    // message.
    const std::string value(filename ? trim_white_space(*filename) : std::string_view{});
    if (value.empty()) return fail_msg(fmt::format(names_no_file_text, key));
    const RefTarget target = resolve_reference(files.mod_dir, env, value);
    // Refused even when the file is absent, because the reference already points into the map and
    // there is no game file behind it to copy.
    if (target.kind == RefTarget::Kind::Mod) return fail_msg(fmt::format(already_in_map_text, value));
    if (target.kind != RefTarget::Kind::Game || !path_is_file(target.path)) {
        return fail_msg(fmt::format(not_in_game_data_text, value));
    }
    return target.path;
}

// A free name for the copy: in the config folder beside map.xml when there is one, else beside it.
Result<fs::path> config_copy_path(const MapFiles& files, const fs::path& game_file, std::string_view key) {
    // map.xml need not sit at the top of the map folder, so the copy goes beside it and not beside
    // the descriptor.
    fs::path folder = folder_of(files.map_xml, files.mod_dir);
    if (path_is_folder(folder / "config")) folder /= "config";
    std::string name = utf8_lossy(path_utf8(game_file.filename()));
    // A game path without a usable last part still needs a name, so the key supplies one, such as
    // environment.xml.
    if (name.empty()) name = std::string(key) + ".xml";
    fs::path dest = unused_file_path(folder, name);
    if (!inside_mod_dir(files, dest)) return fail_msg(std::string(map_xml_outside_text));
    return dest;
}

}  // namespace

// Builds the whole change in memory: the new file's bytes, the edited map.xml and the reference
// joining them. Nothing is written here, so a failure at whichever step leaves the map as it was.
Result<ConfigCopy> plan_config_copy(const MapFiles& files, const GameEnv& env, std::string_view key) {
    if (!copyable_key(key)) return fail_msg(fmt::format(not_copyable_text, key));
    if (!files.map_xml_inside) return fail_msg(std::string(map_xml_outside_text));
    auto doc = read_text_doc(files.map_xml);
    if (!doc) return fail(std::move(doc.error()));
    auto parsed = parse_xml(doc->text, "map.xml");
    if (!parsed) return fail(std::move(parsed.error()));
    const XmlNode element = walk_xml_path(parsed->root(), key);
    if (!element) return fail_msg(fmt::format(no_element_text, key));
    auto game_file = game_config_file(files, env, element, key);
    if (!game_file) return fail(std::move(game_file.error()));
    auto dest = config_copy_path(files, *game_file, key);
    if (!dest) return fail(std::move(dest.error()));
    auto bytes = read_file(*game_file, ReadKind::Text);
    if (!bytes) return fail(std::move(bytes.error()));

    ConfigCopy copy;
    copy.reference = rel_path(files.mod_dir, *dest);
    // The element's start offset belongs to doc->text as it was parsed, so the edit must be made
    // on that same text. Editing the text earlier would shift the offset onto something else.
    copy.map_xml_text = set_attribute(doc->text, element.start(), "filename", copy.reference);
    auto map_xml_bytes = encode_text_doc(*doc, copy.map_xml_text, path_display(files.map_xml));
    if (!map_xml_bytes) return fail(std::move(map_xml_bytes.error()));
    // The copied file is listed ahead of the map.xml that will refer to it; keep that order when
    // adding writes.
    copy.writes.push_back({*dest, std::move(*bytes)});
    copy.writes.push_back({files.map_xml, std::move(*map_xml_bytes)});
    return copy;
}

// Plans first and writes only when the plan succeeded. The backup takes both writes in one call,
// and the caller gets the map-relative reference that now stands in map.xml.
Result<std::string> copy_config_into_map(const MapFiles& files, const GameEnv& env, Backup& backup,
                                         std::string_view key) {
    auto copy = plan_config_copy(files, env, key);
    if (!copy) return fail(std::move(copy.error()));
    if (Status written = apply_planned_writes(backup, copy->writes); !written) return fail(std::move(written.error()));
    return std::move(copy->reference);
}

// ---- default lists ----

Result<std::vector<PlacedEntry>> read_map_placeables(std::string_view text, std::string_view name) {
    auto doc = parse_xml(text, name);
    if (!doc) return fail(std::move(doc.error()));
    std::vector<PlacedEntry> out;
    std::uint32_t index = 0;
    // Child elements of the root are taken whatever their tag, so an entry's index is its position
    // among those children and not among one kind of placeable.
    for (XmlNode el : doc->root().child_elements()) {
        PlacedPlaceable p;
        p.index = index++;
        p.tag = std::string(el.name());
        p.farm_id = attribute_u32(el, "farmId");
        p.filename = std::string(el.attribute("filename").value_or(""));
        p.unique_id = std::string(el.attribute("uniqueId").value_or(""));
        p.position = std::string(el.attribute("position").value_or(""));
        // Only the exact text "true" counts; a missing attribute, "TRUE" or "1" gives false.
        p.preplaced = el.attribute("isPreplaced") == std::optional<std::string_view>("true");
        // The display name is the last part of the filename without its .xml ending:
        // "placeables/barn.xml" gives barn. The view looks into p.filename, so it must be used up
        // before p is moved below.
        std::string_view base = p.filename;
        if (const auto slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
        while (base.ends_with(".xml")) base.remove_suffix(4);
        // An entry without a filename, or one that is nothing but the ending, shows its unique id
        // instead.
        p.name = base.empty() ? p.unique_id : std::string(base);
        // The offsets go along so that a caller can find the element again in the text that was
        // passed in.
        out.push_back({std::move(p), el.start(), el.end()});
    }
    return out;
}

// Gives one record per requested list, in the order asked. A list that cannot be read or parsed
// carries its message in the record and does not stop the others; one that is inside the map but
// absent has neither entries nor an error.
std::vector<DefaultListFile> list_default_xml_entries(const std::vector<std::pair<std::string, fs::path>>& lists,
                                                      const MapFiles& files) {
    std::vector<DefaultListFile> out;
    for (const auto& [kind, path] : lists) {
        DefaultListFile list;
        list.kind = kind;
        list.path = rel_path(files.mod_dir, path);
        if (!inside_mod_dir(files, path)) {
            // Named by the map's own descriptor, so it is outside input: nothing beyond the map is read.
            list.exists = path_entry_exists(path);
            list.error = fmt::format(fmt::runtime(default_list_outside_text), kind);
        } else if (path_is_file(path)) {
            list.exists = true;
            auto text = read_text(path);
            // A read failure is wrapped in the parser's result type so that both kinds of failure
            // reach the single error branch below.
            auto entries =
                text ? read_map_placeables(*text, list.path) : Result<std::vector<PlacedEntry>>(fail(text.error()));
            if (entries) {
                // The element offsets are dropped here; these records are for showing, not for
                // editing.
                for (PlacedEntry& e : *entries) list.entries.push_back(std::move(e.entry));
            } else {
                list.error = entries.error().message();
            }
        }
        out.push_back(std::move(list));
    }
    return out;
}

// ---- documents table ----

namespace {

struct DocKindRow {
    DocKind kind;
    std::string_view element;
    std::string_view attr;
    // Says when an element without a file reference counts as holding its list itself: whenever it
    // exists, not at all, or only with a treeType child.
    enum class Inline { Yes, No, WithTreeType } inline_rule;
};

// The map and descriptor documents have no row, since map_doc_path answers for them directly.
// Missions differ from the others in the attribute that is read, vehicleFilename.
constexpr DocKindRow kDocKindRows[] = {
    {DocKind::Fruit, "fruitTypes", "filename", DocKindRow::Inline::Yes},
    {DocKind::Fill, "fillTypes", "filename", DocKindRow::Inline::Yes},
    {DocKind::Height, "densityMapHeightTypes", "filename", DocKindRow::Inline::Yes},
    {DocKind::Bales, "bales", "filename", DocKindRow::Inline::No},
    {DocKind::Store, "storeItems", "filename", DocKindRow::Inline::No},
    {DocKind::Missions, "missions", "vehicleFilename", DocKindRow::Inline::No},
    {DocKind::Spray, "sprayTypes", "filename", DocKindRow::Inline::Yes},
    {DocKind::Damage, "foliageDamage", "filename", DocKindRow::Inline::No},
    {DocKind::Trees, "treeTypes", "filename", DocKindRow::Inline::WithTreeType},
};

// Brings references to one form before they are tested or joined: " maps\a.xml " becomes
// maps/a.xml.
std::string clean_ref(std::string_view value) { return to_forward_slashes(trim_white_space(value)); }

// A file of the map's own, kept only while it stays inside the map folder; a reference leading
// out of it is noted in the warnings.
std::optional<fs::path> own_list_file(const MapFiles& files, std::string_view ref, std::string_view what,
                                      std::vector<std::string>& warnings) {
    auto joined = inside_join(files, ref);
    if (!joined) {
        warnings.push_back(fmt::format(list_outside_text, what, ref));
        return std::nullopt;
    }
    // An absent file is no reason for a warning; it just yields nothing, unlike a reference that
    // leaves the map folder.
    if (!path_is_file(*joined)) return std::nullopt;
    return joined;
}

// The descriptor's own reference to a heap type list (not one of the game's); empty without one.
std::string mod_height_reference(const XmlDocument& desc) {
    if (XmlNode el = child_element(desc.root(), "densityMapHeightTypes")) {
        std::string ref = clean_ref(el.attribute("filename").value_or(""));
        // A leading '$' marks a path that is not relative to the map, so such a reference is not
        // the map's own list.
        if (!ref.empty() && !ref.starts_with('$')) return ref;
    }
    return {};
}

// Where map.xml's element of the row says its list lives. The first such element that carries
// the attribute counts, else the first of them.
DocSource doc_source(const MapFiles& files, const XmlNode& root, const DocKindRow& row, const std::string& mod_ref,
                     std::vector<std::string>& warnings) {
    XmlNode element;
    for (XmlNode el : child_elements_named(root, row.element)) {
        if (el.has_attribute(row.attr)) {
            element = el;
            break;
        }
    }
    // No element carries the attribute, but the first one may still hold its list inline, which is
    // decided further down.
    if (!element) element = child_element(root, row.element);
    const std::string map_ref = element ? clean_ref(element.attribute(row.attr).value_or("")) : std::string();
    DocSource source;
    std::optional<std::string> join_ref;
    // The order of precedence: map.xml's own file, then the descriptor's file, then the game's
    // file that map.xml names, then inline content. So "$data/heights.xml" in map.xml gives way to
    // a descriptor reference, and the game path is kept as text when there is none.
    if (!map_ref.empty() && !map_ref.starts_with('$')) {
        join_ref = map_ref;
    } else if (!map_ref.empty()) {
        if (!mod_ref.empty())
            join_ref = mod_ref;
        else
            source = {DocSource::Kind::Game, {}, map_ref};
    } else if (!mod_ref.empty()) {
        join_ref = mod_ref;
    } else if (element) {
        bool counts = row.inline_rule == DocKindRow::Inline::Yes;
        if (row.inline_rule == DocKindRow::Inline::WithTreeType) counts = bool(child_element(element, "treeType"));
        if (counts) source.kind = DocSource::Kind::Inline;
    }
    // The chosen reference is final. If its file is absent or outside the map, the source keeps
    // its default value and no lower-ranking place is tried.
    if (join_ref) {
        if (auto path = own_list_file(files, *join_ref, fmt::format("<{}>", row.element), warnings)) {
            source = {DocSource::Kind::File, *path, {}};
        }
    }
    return source;
}

}  // namespace

// map.xml and the descriptor must both be readable and parse, or the call fails. Problems with the
// lists they name are milder: the source stays at its default, and a path leading out of the map
// adds a warning.
Result<MapDocs> read_map_docs(const MapFiles& files) {
    MapDocs docs;
    docs.map_xml = files.map_xml;
    docs.mod_desc = moddesc_path(files.mod_dir);
    auto map_text = read_text(files.map_xml);
    if (!map_text) return fail(std::move(map_text.error()));
    auto map_doc = parse_xml(*map_text, rel_path(files.mod_dir, files.map_xml));
    if (!map_doc) return fail(std::move(map_doc.error()));
    auto desc_text = read_text(docs.mod_desc);
    if (!desc_text) return fail(std::move(desc_text.error()));
    auto desc_doc = parse_xml(*desc_text, "modDesc.xml");
    if (!desc_doc) return fail(std::move(desc_doc.error()));
    const XmlNode root = map_doc->root();

    const std::string mod_height_ref = mod_height_reference(*desc_doc);
    for (const DocKindRow& row : kDocKindRows) {
        // Only the heap types may also be named by the descriptor; the other rows get an empty
        // reference, which doc_source treats as none.
        const std::string mod_ref = row.kind == DocKind::Height ? mod_height_ref : std::string();
        docs.sources.emplace_back(row.kind, doc_source(files, root, row, mod_ref, docs.warnings));
    }

    if (XmlNode food = walk_xml_path(root, "animals.food")) {
        const std::string ref = clean_ref(food.attribute("filename").value_or(""));
        if (!ref.empty() && !ref.starts_with('$')) {
            docs.animal_food = own_list_file(files, ref, "<animals><food>", docs.warnings);
        }
    }
    // The folder of map.xml is the starting value; a farmlands file of the map's own moves it to
    // that file's folder. A game reference or an absent file leaves it unchanged.
    docs.config_dir = folder_of(files.map_xml, files.mod_dir);
    if (XmlNode farmlands = child_element(root, "farmlands")) {
        const std::string ref = clean_ref(farmlands.attribute("filename").value_or(""));
        if (!ref.empty() && !ref.starts_with('$')) {
            if (auto path = own_list_file(files, ref, "<farmlands>", docs.warnings)) {
                docs.config_dir = folder_of(*path, files.mod_dir);
            }
        }
    }
    return docs;
}

// A kind without a row, such as the map itself, yields a default source, the same as a list that
// was not found.
DocSource map_doc_lookup(const MapDocs& docs, DocKind kind) {
    for (const auto& [k, source] : docs.sources) {
        if (k == kind) return source;
    }
    return {};
}

// Names the file in which a document would be read or edited. Inline content lives in map.xml, so
// that path is returned for it. A game list gives nothing, because its source holds a reference
// and no path.
std::optional<fs::path> map_doc_path(const MapDocs& docs, DocKind kind) {
    if (kind == DocKind::Map) return docs.map_xml;
    if (kind == DocKind::Desc) return docs.mod_desc;
    const DocSource source = map_doc_lookup(docs, kind);
    if (source.kind == DocSource::Kind::File) return source.path;
    if (source.kind == DocSource::Kind::Inline) return docs.map_xml;
    return std::nullopt;
}

// ---- JSON ----

void to_json(nlohmann::ordered_json& json, const ConfigFileRef& ref) {
    json = nlohmann::ordered_json::object();
    json["key"] = ref.key;
    json["reference"] = ref.reference;
    json["kind"] = ref.kind;
    // An unset optional is written as null, not left out, so the object has the same keys whatever
    // was found.
    json["path"] = ref.path ? nlohmann::ordered_json(*ref.path) : nlohmann::ordered_json(nullptr);
    json["line"] = ref.line ? nlohmann::ordered_json(*ref.line) : nlohmann::ordered_json(nullptr);
    json["map_line"] = ref.map_line ? nlohmann::ordered_json(*ref.map_line) : nlohmann::ordered_json(nullptr);
    json["can_copy"] = ref.can_copy;
}

void to_json(nlohmann::ordered_json& json, const PlacedPlaceable& e) {
    json = nlohmann::ordered_json::object();
    json["index"] = e.index;
    json["tag"] = e.tag;
    json["farm_id"] = e.farm_id ? nlohmann::ordered_json(*e.farm_id) : nlohmann::ordered_json(nullptr);
    json["name"] = e.name;
    json["filename"] = e.filename;
    json["unique_id"] = e.unique_id;
    json["position"] = e.position;
    json["preplaced"] = e.preplaced;
}

void to_json(nlohmann::ordered_json& json, const DefaultListFile& list) {
    json = nlohmann::ordered_json::object();
    json["kind"] = list.kind;
    json["path"] = list.path;
    json["exists"] = list.exists;
    json["entries"] = nlohmann::ordered_json::array();
    // Entries go through PlacedPlaceable's to_json above; the array is created beforehand so that
    // an empty list is written as [].
    for (const PlacedPlaceable& e : list.entries) json["entries"].push_back(e);
    json["error"] = list.error ? nlohmann::ordered_json(*list.error) : nlohmann::ordered_json(nullptr);
}

}  // namespace vrn
