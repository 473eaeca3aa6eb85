/*
 * Reads the texts of modDesc.xml (author, version, titles and descriptions per language) and edits
 * them by splicing new text into the original string, so whatever an edit does not touch keeps its
 * bytes. Each edit parses the current text, takes node offsets from that parse and returns a new
 * string; offsets from an earlier parse no longer fit. A save runs from reading the descriptor
 * through the list of changes and a check that the result still reads as a map's descriptor to a
 * write recorded in the backup. Refreshing the library entry is a separate step for after the
 * change, since it reads the descriptor back from disk.
 */
#include "core/mods/moddesc.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/pathtext.hpp"
#include "core/base/datadir.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/store/library.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads (besides map_entry_gone_text in the header).
constexpr std::string_view not_a_text_field_text = "{} is not a text of modDesc.xml.";
constexpr std::string_view not_a_language_text = "\"{}\" is not a language code (two letters, like en or de).";
constexpr std::string_view not_a_version_text =
    "\"{}\" is not a version the game takes. It needs four numbers, like 1.0.0.0.";
constexpr std::string_view refresh_warning_text =
    "The change was made, but the map's title, author and version in the list of maps could not be read again: {}";

}  // namespace

void to_json(nlohmann::ordered_json& json, const LangText& text) {
    json = nlohmann::ordered_json{{"lang", text.lang}, {"value", text.value}};
}

void to_json(nlohmann::ordered_json& json, const TextBlock& block) {
    json = nlohmann::ordered_json::object();
    json["key"] = block.key;
    json["map_id"] = block.map_id;
    json["title"] = block.title;
    json["description"] = block.description;
}

// The blocks go through the TextBlock overload and their titles and descriptions through the
// LangText one, all found by argument-dependent lookup. The ordered JSON type keeps the keys in
// the order they are set here.
void to_json(nlohmann::ordered_json& json, const ModTexts& texts) {
    json = nlohmann::ordered_json::object();
    json["author"] = texts.author;
    json["version"] = texts.version;
    json["blocks"] = texts.blocks;
}

// ---- reading and writing the descriptor as a text document ----

Result<DescText> read_desc_text(const fs::path& path) {
    auto doc = read_text_doc(path);
    if (!doc) return fail(std::move(doc.error()));
    DescText out;
    out.doc = std::move(*doc);
    // White space before the XML declaration is kept aside: the parser refuses it there, and the
    // file keeps it when written back.
    const std::size_t lead = leading_white_space(out.doc.text);
    // White space with no declaration after it stays in the text and the prefix stays empty. When
    // it is moved out, node offsets count from "<?xml", so edits must work on doc.text without the
    // prefix.
    if (lead > 0 && std::string_view(out.doc.text).substr(lead).starts_with("<?xml")) {
        out.prefix = out.doc.text.substr(0, lead);
        out.doc.text.erase(0, lead);
    }
    return out;
}

// Takes the edited text without the prefix and puts the prefix back in front. The DescText must be
// the one the text was read into, since its doc guides the encoding. Nothing is written here.
Result<PlannedWrite> planned_desc_write(const fs::path& path, const DescText& desc, std::string_view text) {
    auto bytes = encode_text_doc(desc.doc, desc.prefix + std::string(text), path_display(path.filename()));
    if (!bytes) return fail(std::move(bytes.error()));
    return PlannedWrite{path, std::move(*bytes)};
}

// ---- shared helpers ----

std::string_view text_line_ending(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// Looks at direct children only and returns the first match. An empty element gives an empty node,
// so lookups can be nested without a check at each level.
XmlNode child_named(const XmlNode& element, std::string_view name) {
    if (!element) return {};
    for (XmlNode child : element.child_elements()) {
        if (child.name() == name) return child;
    }
    return {};
}

namespace {

// The pattern must not be empty: an empty one matches at every position and the loop would not
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continues behind the replacement, which may contain the pattern itself:
        // "]]]]><![CDATA[>" holds "]]>", and searching it again would loop forever.
        pos += to.size();
    }
}

}  // namespace

// Joins the element's own text pieces before trimming, so white space between two pieces survives
// and only the outer ends are cut. Line ends come out as "\n"; xml_text_block turns them back into
// the file's own.
std::string element_text(const XmlNode& element) {
    if (!element) return {};
    std::string joined;
    for (XmlNode child : element.children()) {
        if (child.is_text()) joined.append(child.value());
    }
    std::string out(trim_white_space(joined));
    replace_all(out, "\r\n", "\n");
    return out;
}

// Takes each child's tag name as the language without checking it, so a tag that apply_one would
// refuse is still listed, and a repeated language appears twice.
std::vector<LangText> lang_texts(const XmlNode& element) {
    std::vector<LangText> out;
    if (!element) return out;
    for (XmlNode child : element.child_elements()) {
        out.push_back({std::string(child.name()), element_text(child)});
    }
    return out;
}

// The position in this list is the number in a "map:N" key. read_mod_texts hands the keys out and
// element_for_key resolves them, so both must go through this one function or a change would land
// in another map's entry.
std::vector<XmlNode> map_entry_nodes(const XmlDocument& doc) {
    std::vector<XmlNode> out;
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        const XmlNode node = doc.node(id);
        if (node.is_element() && node.name() == "map" && node.has_attribute("configFilename")) out.push_back(node);
    }
    return out;
}

// "mod" is the root element and "map:1" the second entry of map_entry_nodes. An unknown key, a
// number that cannot be read or one past the end gives an empty node, which callers must test.
XmlNode element_for_key(const XmlDocument& doc, std::string_view key) {
    if (key == "mod") return doc.root();
    if (!key.starts_with("map:")) return {};
    const auto index = read_plain_unsigned(key.substr(4));
    const std::vector<XmlNode> maps = map_entry_nodes(doc);
    if (!index || *index >= maps.size()) return {};
    return maps[static_cast<std::size_t>(*index)];
}

std::size_t count_child_elements(const XmlNode& element) {
    std::size_t n = 0;
    if (!element) return n;
    for ([[maybe_unused]] XmlNode child : element.child_elements()) ++n;
    return n;
}

// Replaces all that stands between the tags of the element at [start, end), keeping its start tag
// with any attributes. The body goes in as it is, so the caller must have escaped it or wrapped it
// in CDATA.
std::string set_element_body(std::string_view text, std::size_t start, std::size_t end, std::string_view tag,
                             std::string_view body) {
    const std::size_t gt = start_tag_end(text, start);
    const std::string_view source = text.substr(start, end - start);
    const bool self_closing = gt > start && text[gt - 1] == '/';
    // Searched from the back, so that closing tags of nested elements are skipped. The result
    // counts from the start of the element, hence start + close below.
    const std::size_t close = source.rfind("</");
    std::string out;
    if (close != std::string_view::npos && !self_closing) {
        out.append(text.substr(0, gt + 1));
        out.append(body);
        out.append(text.substr(start + close));
        return out;
    }
    // A self-closing element has to be opened first. For "<en/>" at 0, gt is 4 and c steps back to
    // 3, giving "<en" + ">" + body + "</en>"; the tag name is needed only here.
    std::size_t c = gt;
    while (c > start && text[c - 1] == '/') --c;
    out.append(text.substr(0, c));
    out += '>';
    out.append(body);
    out.append("</");
    out.append(tag);
    out += '>';
    out.append(text.substr(end));
    return out;
}

// Makes a value ready for set_element_body. Text with "<", "&" or a line break goes into CDATA, as
// does any text when keep_cdata is set; the rest stays plain.
std::string xml_text_block(std::string_view value, bool keep_cdata, std::string_view eol) {
    std::string t(trim_white_space(value));
    replace_all(t, "\r\n", "\n");
    if (eol != "\n") replace_all(t, "\n", eol);
    // "]]>" is not allowed in plain element text either, so it always goes into CDATA.
    const bool plain =
        !keep_cdata && t.find_first_of("<&\n") == std::string::npos && t.find("]]>") == std::string::npos;
    if (plain) return t;
    // A CDATA section ends at the first "]]>", so the sequence is split over two sections: "a]]>b"
    // becomes "<![CDATA[a]]]]><![CDATA[>b]]>", which reads back as "a]]>b".
    replace_all(t, "]]>", "]]]]><![CDATA[>");
    return "<![CDATA[" + t + "]]>";
}

// Sets the body of the root's first child with that name, or inserts a new child when there is
// none. An empty value leaves an empty element rather than removing it.
Result<std::string> set_root_child_text(std::string_view text, std::string_view name, std::string_view value) {
    auto doc = parse_xml(text, "modDesc.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    const std::string v = escape_attr(trim_white_space(value));
    if (const XmlNode child = child_named(root, name)) {
        return set_element_body(text, child.start(), child.end(), name, v);
    }
    return insert_child(text, element_span(root), fmt::format("<{0}>{1}</{0}>", name, v));
}

// ---- texts ----

Result<ModTexts> read_mod_texts(const fs::path& mod_dir) {
    auto desc = read_desc_text(moddesc_path(mod_dir));
    if (!desc) return fail(std::move(desc.error()));
    auto doc = parse_xml(desc->doc.text, "modDesc.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    ModTexts out;
    out.author = element_text(child_named(root, "author"));
    out.version = element_text(child_named(root, "version"));
    out.blocks.push_back(
        {"mod", "", lang_texts(child_named(root, "title")), lang_texts(child_named(root, "description"))});
    // Counts from 0 in the order of map_entry_nodes, as element_for_key expects.
    std::size_t n = 0;
    for (const XmlNode& map : map_entry_nodes(*doc)) {
        out.blocks.push_back({fmt::format("map:{}", n++), std::string(map.attribute("id").value_or("")),
                              lang_texts(child_named(map, "title")), lang_texts(child_named(map, "description"))});
    }
    return out;
}

namespace {

bool is_language_code(std::string_view lang) {
    return lang.size() == 2 && lang[0] >= 'a' && lang[0] <= 'z' && lang[1] >= 'a' && lang[1] <= 'z';
}

// An insertion re-indents every line of what it inserts, which would put the file's indentation
// into the lines of a multi-line text: the language goes in empty and its body is set in place.
Result<std::string> with_body_in_place(std::string text, const TextChange& change, std::string_view body) {
    auto doc = parse_xml(text, "modDesc.xml");
    if (!doc) return fail(std::move(doc.error()));
    // Looked up again in a fresh parse, because the insertion has moved the offsets. The body must
    // already be encoded by xml_text_block.
    const XmlNode lang = child_named(child_named(element_for_key(*doc, change.key), change.field), change.lang);
    if (!lang) return fail_msg(std::string(map_entry_gone_text));
    return set_element_body(text, lang.start(), lang.end(), change.lang, body);
}

// Sets, adds or removes one language of a title or description. An empty value never creates
// anything: without the language or the whole field, the text comes back unchanged.
Result<std::string> apply_one(std::string text, const TextChange& change) {
    if (change.field != "title" && change.field != "description") {
        return fail_msg(fmt::format(not_a_text_field_text, change.field));
    }
    if (!is_language_code(change.lang)) {
        return fail_msg(fmt::format(not_a_language_text, change.lang));
    }
    const std::string eol(text_line_ending(text));
    auto doc = parse_xml(text, "modDesc.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode block = element_for_key(*doc, change.key);
    if (!block) return fail_msg(std::string(map_entry_gone_text));
    const std::string_view value = trim_white_space(change.value);
    const XmlNode field = child_named(block, change.field);
    if (field) {
        const XmlNode lang = child_named(field, change.lang);
        // Clearing a language removes its element only while the field has another child. With en
        // and de, clearing de removes it; clearing en after that leaves "<en></en>", so the field
        // is never left without a language.
        if (lang && value.empty() && count_child_elements(field) > 1)
            return remove_span(text, lang.start(), lang.end());
        if (lang) {
            // Text that was in CDATA stays in CDATA, even when the new value could stand as plain
            // text.
            const bool cdata =
                std::string_view(text).substr(lang.start(), lang.end() - lang.start()).find("<![CDATA[") !=
                std::string_view::npos;
            return set_element_body(text, lang.start(), lang.end(), change.lang, xml_text_block(value, cdata, eol));
        }
        if (value.empty()) return text;
        return with_body_in_place(insert_child_node(text, field, fmt::format("<{0}></{0}>", change.lang)), change,
                                  xml_text_block(value, false, eol));
    }
    if (value.empty()) return text;
    // For title and en this gives "<title>", an indented "<en></en>" and "</title>" on three
    // lines. The four spaces are relative, as the insertion adds the indentation of the place.
    const std::string fragment = fmt::format("<{0}>{2}    <{1}></{1}>{2}</{0}>", change.field, change.lang, eol);
    return with_body_in_place(insert_child_node(text, block, fragment), change, xml_text_block(value, false, eol));
}

}  // namespace

std::string version_error(std::string_view trimmed) { return fmt::format(not_a_version_text, trimmed); }

// Expects trimmed text: a space anywhere fails the digit test. The length and size of each number
// are not limited.
bool is_game_version(std::string_view v) {
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = v.find('.', pos);
        const std::string_view part = v.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        // After a trailing dot, pos equals the length, which substr accepts; the part is then
        // empty and "1.0.0." is refused. "1.0.0" passes the loop with three parts and fails the
        // count.
        pos = dot + 1;
    }
    return parts == 4;
}

// Applies author, version and then the texts in list order, each on the result of the one before,
// so a later change to the same language wins. None of the edits adds or removes a map entry, so
// the "map:N" keys keep their meaning throughout. The first failure returns its error, and the
// text changed so far is dropped.
Result<std::string> apply_text_changes(std::string_view original, const TextChanges& changes) {
    std::string text(original);
    if (changes.author) {
        auto next = set_root_child_text(text, "author", *changes.author);
        if (!next) return next;
        text = std::move(*next);
    }
    if (changes.version) {
        const std::string_view v = trim_white_space(*changes.version);
        // Tested before the edit and reported against the "version" field, so the caller can tell
        // which input was refused.
        if (!is_game_version(v)) return fail_field("version", version_error(v));
        auto next = set_root_child_text(text, "version", *changes.version);
        if (!next) return next;
        text = std::move(*next);
    }
    for (const TextChange& change : changes.texts) {
        auto next = apply_one(std::move(text), change);
        if (!next) return next;
        text = std::move(*next);
    }
    return text;
}

Result<std::optional<PlannedWrite>> plan_mod_texts(const fs::path& mod_dir, const TextChanges& changes) {
    const fs::path path = moddesc_path(mod_dir);
    auto desc = read_desc_text(path);
    if (!desc) return fail(std::move(desc.error()));
    auto next = apply_text_changes(desc->doc.text, changes);
    if (!next) return fail(std::move(next.error()));
    // An empty optional is a success meaning there is nothing to write; it keeps an unchanged
    // descriptor from being rewritten.
    if (*next == desc->doc.text) return std::optional<PlannedWrite>{};
    // The edited text must still read as a map's descriptor before a write is planned, so a change
    // that breaks it fails while the file on disk is untouched.
    if (auto check = read_map_moddesc(*next, std::nullopt); !check) return fail(std::move(check.error()));
    auto write = planned_desc_write(path, *desc, *next);
    if (!write) return fail(std::move(write.error()));
    return std::optional<PlannedWrite>(std::move(*write));
}

// Returns true when the descriptor was written and false when the changes left it as it was.
Result<bool> save_mod_texts(const fs::path& mod_dir, Backup& backup, const TextChanges& changes) {
    auto write = plan_mod_texts(mod_dir, changes);
    if (!write) return fail(std::move(write.error()));
    // The outer Result was tested above; this tests the optional inside it.
    if (!*write) return false;
    if (Status written = apply_planned_writes(backup, std::span(&**write, 1)); !written) {
        return fail(std::move(written.error()));
    }
    return true;
}

// ---- the library entry ----

namespace {

// Whether the entry holds what the descriptor of that stamp says, its active map still among them.
bool entry_tells_descriptor(const MapEntry& entry, const ModDescMap& md, std::string_view stamp) {
    return entry.desc_stamp == stamp && entry.title == md.title && entry.author == md.author &&
           entry.version == md.version && entry.desc_version == md.desc_version &&
           (!entry.active_map || md.map_id == *entry.active_map);
}

}  // namespace

// Works on a loaded copy of the library and saves it only at the end, so a failed read leaves the
// stored entry as it was. An id that is not in the library counts as success.
Status refresh_library_entry_in(const fs::path& data_dir, std::string_view map_id, const fs::path& work_dir) {
    Library library = load_library(data_dir);
    for (MapEntry& entry : library.maps) {
        if (entry.id != map_id) continue;
        // The stamp of the map itself (a zip once committed), taken before its descriptor is read.
        std::string stamp = descriptor_stamp(utf8_path(entry.path));
        auto desc = read_desc_text(moddesc_path(work_dir));
        if (!desc) return fail(std::move(desc.error()));
        auto md = read_map_moddesc(desc->doc.text, entry.active_map);
        if (!md) return fail(std::move(md.error()));
        // A zipped map's entry was read again from the zip by the change's commit: nothing to write
        // (nor its working copy to walk) when it says what the descriptor says.
        if (entry.kind == "zip" && entry_tells_descriptor(entry, *md, stamp)) return {};
        // Copied, not moved: older_game_files and the active map test below still need md.
        entry.title = md->title;
        entry.author = md->author;
        entry.version = md->version;
        entry.desc_version = md->desc_version;
        entry.desc_stamp = std::move(stamp);
        const auto older = older_game_files(work_dir, *md);
        // Without a result, both fields are cleared, so nothing from an earlier state of the files
        // remains.
        entry.files_game = older ? older->game : std::string();
        entry.files_game_by = older ? older->files : std::vector<std::string>();
        // The descriptor was read with the active map as the wanted one; a different id coming
        // back means that map is no longer offered, so the choice is dropped.
        if (entry.active_map && md->map_id != *entry.active_map) entry.active_map.reset();
        return save_library(library, data_dir);
    }
    return {};
}

Status refresh_library_entry(std::string_view map_id, const fs::path& work_dir) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    return refresh_library_entry_in(*data_dir, map_id, work_dir);
}

// The change is already on disk by now, so a failed refresh comes back as a warning to show, not
// as an error. No value means the refresh succeeded.
std::optional<std::string> refresh_after_change(std::string_view map_id, const fs::path& work_dir) {
    Status refreshed = refresh_library_entry(map_id, work_dir);
    if (refreshed) return std::nullopt;
    return fmt::format(refresh_warning_text, refreshed.error().message());
}

}  // namespace vrn
