/*
 * Adds a foliage type to an existing multi-layer of the map i3d and, on request, lists its
 * definition in map.xml. A request is first checked against the layer as read, then turned into
 * text insertions at offsets taken from a parsed tree, so the rest of each file keeps its
 * formatting. Each edited text is parsed again and must show the new elements live before it
 * becomes a planned write. Planning touches no file; writing starts only once the whole plan has
 * succeeded.
 */
#include "core/layers/foliagetype.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/layers/foliage.hpp"
#include "core/map/scene.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user. A note is the sentence of the addition, then the
// sentence of the fruit registration when one was asked for.
constexpr struct {
    // The {} placeholders are filled by position, so the wording can change but their order must
    // match the fmt::format arguments where each text is used.
    std::string_view bad_type_name =
        "The foliage type name must be letters, digits or underscores and not start with a digit.";
    std::string_view bad_definition = "The foliage definition must be an .xml file path.";
    std::string_view definition_missing = "Foliage XML not found: {}. Add the file to the map first.";
    std::string_view repair_first = "Repair this layer before adding foliage types to it.";
    std::string_view name_taken = "The layer already has a foliage type named {}.";
    std::string_view layer_full = "The layer is full ({} of {} types). Expand its capacity first.";
    std::string_view i3d_outside = "The map i3d {} lies outside the map folder, so the app does not change it.";
    std::string_view no_files_section = "The i3d has no <Files> section.";
    std::string_view not_live = "The edit did not land in the live elements of the file; nothing was written.";
    std::string_view added = "Added {} as type index {} (fileId {}).";
    // This and the other fruit notes begin with a space because they are appended directly to the
    // finished "Added ..." sentence.
    std::string_view fruit_listed = " map.xml already lists it under <fruitTypes>.";
    std::string_view no_fruit_block = " map.xml has no <fruitTypes> block - add the fruit type there by hand.";
    std::string_view map_xml_outside =
        " map.xml lies outside the map folder, so the app did not change it - add the fruit type there by hand.";
    std::string_view fruit_registered = " Registered it in map.xml <fruitTypes>.";
} foliagetype_texts;

// Compares ASCII ranges directly, so the locale has no influence and the UTF-8 bytes of an
// accented letter are refused. "wheat_2" passes; "2wheat" and an empty name do not.
bool valid_type_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The extension matches in any ASCII case, so "wheat.XML" passes. Quotes and angle brackets are
// refused because the path ends up inside an attribute value; an ampersand is let through and left
// to escape_attr.
bool valid_definition(std::string_view path) {
    return !path.empty() && ends_with_ascii_ci(path, ".xml") && path.find_first_of("\"<>") == std::string_view::npos;
}

// A single CRLF anywhere selects CRLF for the inserted line; a text with no line break at all gets
// a plain newline.
std::string_view line_ending(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// Offset of the first character on the line holding `offset`. The search starts one character
// earlier, so a newline exactly at `offset` counts as the end of that line, not as the start of
// the next. In "ab\ncd", offset 4 finds the newline at 2 and gives 3, while offset 2 gives 0.
std::size_t line_start(std::string_view text, std::size_t offset) {
    const auto nl = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    return offset == 0 || nl == std::string_view::npos ? 0 : nl + 1;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Offset of the "</" closing the element; none for a self-closing one.
std::optional<std::size_t> closing_tag_offset(std::string_view text, const XmlNode& el) {
    const auto span = element_text_span(text, el.start(), el.end());
    if (!span) return std::nullopt;
    return span->end;
}

// `offset` refers to the text before any edit and must not lie past its end.
struct Insertion {
    std::size_t offset;
    std::string text;
};

// Builds the result in one pass over the unedited text, so an earlier insertion never shifts the
// offset of a later one. Callers may pass the parts in any order; the stable sort keeps parts with
// equal offsets in the order given.
std::string apply_insertions(std::string_view text, std::vector<Insertion> parts) {
    std::ranges::stable_sort(parts, [](const Insertion& a, const Insertion& b) { return a.offset < b.offset; });
    std::string out;
    out.reserve(text.size() + 256);
    std::size_t pos = 0;
    for (const Insertion& p : parts) {
        out.append(text.substr(pos, p.offset - pos));
        out.append(p.text);
        pos = p.offset;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace

// Sits outside the unnamed namespaces, so unlike the helpers around it this has external linkage.
// An offset past the end is clamped to the text's size.
std::string indent_at(std::string_view text, std::size_t offset) {
    return std::string(line_indent(text, std::min(offset, text.size())));
}

namespace {

// The name and definition as they will be written, checked against the layer before anything
// is read for editing.
struct NewFoliageType {
    std::string name;
    std::string xml;  // '/' separators
    // One more than the number of types the layer has: with 3 types the new one gets 4. It is also
    // the number of FoliageType elements check_type_landed expects after the edit.
    std::size_t type_index = 0;
};

// The definition as the map i3d writes it: relative to the map i3d's folder, or "$data/...". A
// path from the mod's root, the form map makers write in their XML files, is taken too when only
// it names a file of the map, and is written relative to the i3d.
Status find_definition(const MapFiles& files, std::string& xml) {
    // `xml` is both input and output. With the i3d in "maps", "maps/foliage/wheat.xml" is first
    // looked for at "maps/maps/foliage/wheat.xml"; if that is no file but the path from the mod's
    // root is, `xml` becomes "foliage/wheat.xml".
    const fs::path i3d_folder = map_i3d_folder(files);
    const auto def = resolve_file_ref(xml, i3d_folder, files.game_dir);
    // A reference that resolves to no path at all is accepted as written, because there is no file
    // to look for.
    if (!def || path_is_file(*def)) return {};
    if (const auto from_root = resolve_file_ref(xml, files.mod_dir, files.game_dir);
        from_root && !xml.starts_with('$') && path_is_file(*from_root) &&
        path_inside_folder(files.mod_dir, *from_root)) {
        xml = generic_path_utf8(from_root->lexically_normal().lexically_relative(i3d_folder.lexically_normal()));
        return {};
    }
    // Names the path tried from the i3d's folder, even when the one from the mod's root was tried
    // as well.
    return fail_msg(fmt::format(foliagetype_texts.definition_missing, path_display(*def)));
}

// The first failed check decides the message. Trimming and the switch to '/' come before the
// checks, so what is checked is also what gets written and compared later.
Result<NewFoliageType> check_new_type(const MapFiles& files, const FoliageLayer& layer, std::string_view name_arg,
                                      std::string_view xml_arg) {
    NewFoliageType type{std::string(trim_white_space(name_arg)), std::string(trim_white_space(xml_arg)),
                        layer.types.size() + 1};
    std::replace(type.xml.begin(), type.xml.end(), '\\', '/');
    if (!valid_type_name(type.name)) return fail_msg(std::string(foliagetype_texts.bad_type_name));
    if (!valid_definition(type.xml)) return fail_msg(std::string(foliagetype_texts.bad_definition));
    if (Status found = find_definition(files, type.xml); !found) return fail(std::move(found.error()));
    // A GDM whose channel count differs from the i3d's means the layer's layout is in doubt, so
    // nothing is added on top of it. When no GDM facts were read, this check is passed over.
    if (layer.gdm && layer.gdm->num_channels != layer.num_channels)
        return fail_msg(std::string(foliagetype_texts.repair_first));
    // Names differing only in ASCII case count as the same: "Wheat" is refused when "wheat"
    // exists.
    for (const FoliageTypeInfo& t : layer.types) {
        if (iequals_ascii(t.name, type.name)) return fail_msg(fmt::format(foliagetype_texts.name_taken, type.name));
    }
    // With a capacity of 7, a layer of 6 types still takes one as index 7; a layer of 7 is
    // refused.
    if (layer.types.size() >= layer.capacity) {
        return fail_msg(fmt::format(foliagetype_texts.layer_full, layer.types.size(), layer.capacity));
    }
    if (!files.map_i3d_inside) return fail_msg(fmt::format(foliagetype_texts.i3d_outside, path_display(files.map_i3d)));
    return type;
}

// The i3d's live File elements with a numeric fileId: the largest id, the one naming the
// definition already, and the last element.
struct I3dFileIds {
    std::uint64_t largest = 0;
    std::optional<std::uint64_t> existing;
    XmlNode last;
};

// For ids 3, 12 and 7 in document order, `largest` is 12 and `last` is the element with id 7, so a
// new entry gets id 13 and goes after that element. The filename must match exactly, including
// case; if several entries match, the last one wins.
I3dFileIds file_ids(const XmlDocument& doc, std::string_view xml) {
    I3dFileIds ids;
    for (const XmlNode& el : elements_in_order(doc)) {
        if (el.name() != "File") continue;
        const auto id_text = el.attribute("fileId");
        if (!id_text || !all_digits(*id_text)) continue;
        const std::uint64_t id = read_plain_unsigned(*id_text).value_or(0);
        ids.largest = std::max(ids.largest, id);
        if (el.attribute("filename") == std::optional<std::string_view>(xml)) ids.existing = id;
        ids.last = el;
    }
    return ids;
}

// Re-reads the edit: the new type must be the layer's last live FoliageType and its file id
// must name the definition in a live File element.
Status check_type_landed(const XmlDocument& doc, std::string_view density_map_id, const NewFoliageType& type,
                         std::uint64_t file_id) {
    const XmlNode el = find_foliage_layer_element(doc, density_map_id);
    XmlNode last_type;
    std::size_t count = 0;
    for (XmlNode t : child_elements_named(el, "FoliageType")) {
        last_type = t;
        ++count;
    }
    const std::string id_text = std::to_string(file_id);
    bool file_live = false;
    for (const XmlNode& f : elements_in_order(doc)) {
        if (f.name() == "File" && f.attribute("fileId") == std::optional<std::string_view>(id_text) &&
            f.attribute("filename") == std::optional<std::string_view>(type.xml)) {
            file_live = true;
        }
    }
    // The count guards the index told to the user: it fails if the line landed outside the layer,
    // for example because the layer's opening and closing tags share one line, or if the i3d's
    // types no longer number what the earlier layer reading found.
    if (!last_type || count != type.type_index ||
        last_type.attribute("name") != std::optional<std::string_view>(type.name) ||
        last_type.attribute("foliageXmlId") != std::optional<std::string_view>(id_text) || !file_live) {
        return fail_msg(std::string(foliagetype_texts.not_live));
    }
    return {};
}

// The i3d with the FoliageType line at the end of the layer and, when the i3d lacks one, a File
// entry for the definition after the last File element. Returns the new text and the file id.
Result<std::pair<std::string, std::uint64_t>> add_type_to_i3d(const MapFiles& files, std::string_view text,
                                                              std::string_view density_map_id,
                                                              const NewFoliageType& type) {
    auto parsed = parse_xml_checked(text, files.map_i3d);
    if (!parsed) return fail(std::move(parsed.error()));
    const I3dFileIds ids = file_ids(*parsed, type.xml);
    if (!ids.last) return fail_msg(std::string(foliagetype_texts.no_files_section));
    // An existing File entry for the definition is reused, so the i3d does not gain a second id
    // for the same filename.
    const std::uint64_t file_id = ids.existing.value_or(ids.largest + 1);
    const XmlNode layer_el = find_foliage_layer_element(*parsed, density_map_id);
    if (!layer_el) return fail_msg(fmt::format(foliage_layer_not_found_text, density_map_id));
    const auto closing = closing_tag_offset(text, layer_el);
    if (!closing) return fail_msg(std::string(unterminated_foliage_layer_text));

    const std::string_view eol = line_ending(text);
    std::vector<Insertion> parts;
    // Inserted at the start of the closing tag's line, ahead of its indentation, so that line
    // stays as it was. The new line is indented two spaces deeper than the closing tag.
    parts.push_back(
        {line_start(text, *closing), fmt::format("{}  <FoliageType name=\"{}\" foliageXmlId=\"{}\"/>{}",
                                                 indent_at(text, *closing), escape_attr(type.name), file_id, eol)});
    if (!ids.existing) {
        // After the whole File element, so a File written with an end tag is not split.
        const std::size_t after = ids.last.end();
        // Here the line break comes first, because the insertion point is the end of a line's
        // element and not the start of a line. `after - 1` is the element's last character, which
        // keeps the indentation lookup on that element's line.
        parts.push_back({after, fmt::format("{}{}<File fileId=\"{}\" filename=\"{}\"/>", eol,
                                            indent_at(text, after - 1), file_id, escape_attr(type.xml))});
    }
    std::string new_text = apply_insertions(text, std::move(parts));
    auto reparsed = parse_xml_checked(new_text, files.map_i3d);
    if (!reparsed) return fail(std::move(reparsed.error()));
    if (Status landed = check_type_landed(*reparsed, density_map_id, type, file_id); !landed)
        return fail(std::move(landed.error()));
    return std::pair{std::move(new_text), file_id};
}

// map.xml with a <fruitType> line for the definition at the end of its <fruitTypes> block, and
// the note's sentence about it; no text when map.xml is left alone.
struct FruitRegistration {
    std::optional<std::string> map_xml;
    // Points into foliagetype_texts, which has static storage, so it stays valid after the
    // registration is gone.
    std::string_view note;
};

// An existing listing, a missing block or a map.xml outside the map folder is not an error: the
// result then carries only a note and the i3d edit still goes ahead. Only a text that does not
// parse or an edit that did not land fails.
Result<FruitRegistration> register_fruit(const MapFiles& files, std::string_view map_text, std::string_view reference) {
    auto map_parsed = parse_xml_checked(map_text, files.map_xml);
    if (!map_parsed) return fail(std::move(map_parsed.error()));
    const ElementsInOrder elements = elements_in_order(*map_parsed);
    // Any element with this filename counts as a listing, whatever its name or place in the file.
    const bool listed = std::ranges::any_of(elements, [&](const XmlNode& el) {
        return el.attribute("filename") == std::optional<std::string_view>(reference);
    });
    std::optional<std::size_t> fruit_close;
    // Takes the first block with a closing tag; a self-closing <fruitTypes/> offers nowhere to
    // insert and is passed over.
    for (const XmlNode& el : elements) {
        if (el.name() != "fruitTypes") continue;
        fruit_close = closing_tag_offset(map_text, el);
        if (fruit_close) break;
    }
    if (listed) return FruitRegistration{std::nullopt, foliagetype_texts.fruit_listed};
    if (!fruit_close) return FruitRegistration{std::nullopt, foliagetype_texts.no_fruit_block};
    if (!files.map_xml_inside) return FruitRegistration{std::nullopt, foliagetype_texts.map_xml_outside};
    std::string edited = apply_insertions(
        map_text, {{line_start(map_text, *fruit_close),
                    fmt::format("{}    <fruitType filename=\"{}\"/>{}", indent_at(map_text, *fruit_close),
                                escape_attr(reference), line_ending(map_text))}});
    auto check = parse_xml_checked(edited, files.map_xml);
    if (!check) return fail(std::move(check.error()));
    // Stricter than the listing test above: the element must be a fruitType directly under
    // fruitTypes.
    const bool live = std::ranges::any_of(elements_in_order(*check), [&](const XmlNode& el) {
        return el.name() == "fruitType" && el.parent().name() == "fruitTypes" &&
               el.attribute("filename") == std::optional<std::string_view>(reference);
    });
    if (!live) return fail_msg(std::string(foliagetype_texts.not_live));
    return FruitRegistration{std::move(edited), foliagetype_texts.fruit_registered};
}

// The text encoded as the file was read, as one planned write.
Result<PlannedWrite> text_write(const fs::path& path, const TextDoc& doc, std::string_view text) {
    auto bytes = encode_text_doc(doc, text, path_display(path));
    if (!bytes) return fail(std::move(bytes.error()));
    return PlannedWrite{path, std::move(*bytes)};
}

Status plan_fruit_registration(const MapFiles& files, const NewFoliageType& type, FoliageTypeAddition& plan) {
    // map.xml names files from the mod's root while the i3d names them from its own folder, so
    // "foliage/wheat.xml" with the i3d in "maps" becomes "maps/foliage/wheat.xml". A "$" path is
    // the same in both.
    const std::string reference =
        type.xml.starts_with('$') ? type.xml : rel_path(files.mod_dir, map_i3d_folder(files) / utf8_path(type.xml));
    auto map_xml = read_text_doc(files.map_xml);
    if (!map_xml) return fail(std::move(map_xml.error()));
    auto registered = register_fruit(files, map_xml->text, reference);
    if (!registered) return fail(std::move(registered.error()));
    // The note is added before the early return, so the user also hears why map.xml was left
    // alone.
    plan.note += registered->note;
    if (!registered->map_xml) return {};
    auto write = text_write(files.map_xml, *map_xml, *registered->map_xml);
    if (!write) return fail(std::move(write.error()));
    plan.writes.push_back(std::move(*write));
    return {};
}

}  // namespace

Result<FoliageTypeAddition> plan_foliage_type_addition(const MapFiles& files, std::string_view density_map_id,
                                                       std::string_view name, std::string_view xml,
                                                       bool register_fruit) {
    auto layer = find_foliage_layer(files, density_map_id);
    if (!layer) return fail(std::move(layer.error()));
    auto type = check_new_type(files, *layer, name, xml);
    if (!type) return fail(std::move(type.error()));
    auto i3d = read_text_doc(files.map_i3d);
    if (!i3d) return fail(std::move(i3d.error()));
    auto edited = add_type_to_i3d(files, i3d->text, density_map_id, *type);
    if (!edited) return fail(std::move(edited.error()));

    FoliageTypeAddition plan;
    plan.note = fmt::format(foliagetype_texts.added, type->name, type->type_index, edited->second);
    // Inside this function the name is the bool parameter, which hides the helper function of the
    // same name; that helper is reached through plan_fruit_registration.
    if (register_fruit) {
        if (Status planned = plan_fruit_registration(files, *type, plan); !planned)
            return fail(std::move(planned.error()));
    }
    // The i3d's write goes last in the plan, after that of map.xml when there is one.
    auto i3d_write = text_write(files.map_i3d, *i3d, edited->first);
    if (!i3d_write) return fail(std::move(i3d_write.error()));
    plan.writes.push_back(std::move(*i3d_write));
    return plan;
}

// The backup is handed over only once the plan is complete, so a refused request leaves it
// untouched. On success the caller gets the note to show.
Result<std::string> add_foliage_type_to_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id,
                                              std::string_view name, std::string_view xml, bool register_fruit) {
    auto plan = plan_foliage_type_addition(files, density_map_id, name, xml, register_fruit);
    if (!plan) return fail(std::move(plan.error()));
    if (Status written = apply_planned_writes(backup, plan->writes); !written) return fail(std::move(written.error()));
    return std::move(plan->note);
}

}  // namespace vrn
