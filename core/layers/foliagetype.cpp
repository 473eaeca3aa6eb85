#include "core/layers/foliagetype.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xmledit.hpp"
#include "core/formats/xmlread.hpp"
#include "core/layers/foliage.hpp"
#include "core/map/scene.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

bool valid_type_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool valid_definition(std::string_view path) {
    return !path.empty() && ends_with_ascii_ci(path, ".xml") && path.find_first_of("\"<>") == std::string_view::npos;
}

std::string_view line_ending(std::string_view text) { return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"; }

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

struct Insertion {
    std::size_t offset;
    std::string text;
};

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

constexpr std::string_view kNotLive = "The edit did not land in the live elements of the file; nothing was written.";

}  // namespace

std::string indent_at(std::string_view text, std::size_t offset) {
    return std::string(line_indent(text, std::min(offset, text.size())));
}

Result<std::string> add_foliage_type_to_layer(const MapFiles& files, Backup& backup, std::string_view density_map_id,
                                              std::string_view name_arg, std::string_view xml_arg, bool register_fruit) {
    auto layer = find_foliage_layer(files, density_map_id);
    if (!layer) return fail(std::move(layer.error()));
    const std::string name(trim_white_space(name_arg));
    std::string xml(trim_white_space(xml_arg));
    std::replace(xml.begin(), xml.end(), '\\', '/');
    if (!valid_type_name(name)) {
        return fail_msg("The foliage type name must be letters, digits or underscores and not start with a digit.");
    }
    if (!valid_definition(xml)) return fail_msg("The foliage definition must be an .xml file path.");
    const fs::path i3d_dir = files.map_i3d.parent_path().empty() ? files.mod_dir : files.map_i3d.parent_path();
    if (auto def = resolve_file_ref(xml, i3d_dir, files.game_dir); def && !path_is_file(*def)) {
        return fail_msg(fmt::format("Foliage XML not found: {}. Add the file to the map first.", path_display(*def)));
    }
    if (layer->gdm && layer->gdm->num_channels != layer->num_channels) {
        return fail_msg("Repair this layer before adding foliage types to it.");
    }
    for (const FoliageTypeInfo& t : layer->types) {
        if (iequals_ascii(t.name, name)) return fail_msg(fmt::format("The layer already has a foliage type named {}.", name));
    }
    if (layer->types.size() >= layer->capacity) {
        return fail_msg(fmt::format("The layer is full ({} of {} types). Expand its capacity first.", layer->types.size(),
                                    layer->capacity));
    }
    if (!files.map_i3d_inside) {
        return fail_msg(fmt::format("The map i3d {} lies outside the map folder, so the app does not change it.",
                                    path_display(files.map_i3d)));
    }

    auto doc = read_text_doc(files.map_i3d);
    if (!doc) return fail(std::move(doc.error()));
    const std::string& text = doc->text;
    auto parsed = parse_xml_checked(text, files.map_i3d);
    if (!parsed) return fail(std::move(parsed.error()));

    // The live File elements (never one inside a comment) with a numeric fileId.
    std::uint64_t largest = 0;
    std::optional<std::uint64_t> existing;
    XmlNode last_file;
    for (const XmlNode& el : elements_in_order(*parsed)) {
        if (el.name() != "File") continue;
        const auto id_text = el.attribute("fileId");
        if (!id_text || !all_digits(*id_text)) continue;
        std::uint64_t id = 0;
        if (std::from_chars(id_text->data(), id_text->data() + id_text->size(), id).ec != std::errc()) id = 0;
        largest = std::max(largest, id);
        if (el.attribute("filename") == std::optional<std::string_view>(xml)) existing = id;
        last_file = el;
    }
    if (!last_file) return fail_msg("The i3d has no <Files> section.");
    const std::uint64_t file_id = existing.value_or(largest + 1);
    const std::size_t type_index = layer->types.size() + 1;

    const XmlNode layer_el = find_foliage_layer_element(*parsed, density_map_id);
    if (!layer_el) return fail_msg(fmt::format("FoliageMultiLayer {} not found in the i3d text", density_map_id));
    const auto closing = closing_tag_offset(text, layer_el);
    if (!closing) return fail_msg("Unterminated FoliageMultiLayer");

    const std::string_view eol = line_ending(text);
    const std::size_t insert_line = line_start(text, *closing);
    std::vector<Insertion> parts;
    parts.push_back({insert_line, fmt::format("{}  <FoliageType name=\"{}\" foliageXmlId=\"{}\"/>{}", indent_at(text, *closing),
                                              escape_attr(name), file_id, eol)});
    if (!existing) {
        // After the whole File element, so a File written with an end tag is not split.
        const std::size_t after = last_file.end();
        parts.push_back({after, fmt::format("{}{}<File fileId=\"{}\" filename=\"{}\"/>", eol, indent_at(text, after - 1), file_id,
                                            escape_attr(xml))});
    }
    const std::string new_text = apply_insertions(text, std::move(parts));
    auto reparsed = parse_xml_checked(new_text, files.map_i3d);
    if (!reparsed) return fail(std::move(reparsed.error()));
    // Re-read the edit: the new type must be the layer's last live FoliageType and its file id
    // must name the definition in a live File element.
    {
        const XmlNode el = find_foliage_layer_element(*reparsed, density_map_id);
        XmlNode last_type;
        std::size_t count = 0;
        for (XmlNode t : child_elements_named(el, "FoliageType")) {
            last_type = t;
            ++count;
        }
        const std::string id_text = std::to_string(file_id);
        bool file_live = false;
        for (const XmlNode& f : elements_in_order(*reparsed)) {
            if (f.name() == "File" && f.attribute("fileId") == std::optional<std::string_view>(id_text) &&
                f.attribute("filename") == std::optional<std::string_view>(xml)) {
                file_live = true;
            }
        }
        if (!last_type || count != type_index || last_type.attribute("name") != std::optional<std::string_view>(name) ||
            last_type.attribute("foliageXmlId") != std::optional<std::string_view>(id_text) || !file_live) {
            return fail_msg(std::string(kNotLive));
        }
    }

    std::string note = fmt::format("Added {} as type index {} (fileId {}).", name, type_index, file_id);
    std::optional<TextDoc> map_doc;
    std::string map_text;
    if (register_fruit) {
        const std::string reference = xml.starts_with('$') ? xml : rel_path(files.mod_dir, i3d_dir / xml);
        auto read = read_text_doc(files.map_xml);
        if (!read) return fail(std::move(read.error()));
        auto map_parsed = parse_xml_checked(read->text, files.map_xml);
        if (!map_parsed) return fail(std::move(map_parsed.error()));
        const std::vector<XmlNode> elements = elements_in_order(*map_parsed);
        const bool listed = std::ranges::any_of(elements, [&](const XmlNode& el) {
            return el.attribute("filename") == std::optional<std::string_view>(reference);
        });
        std::optional<std::size_t> fruit_close;
        for (const XmlNode& el : elements) {
            if (el.name() != "fruitTypes") continue;
            fruit_close = closing_tag_offset(read->text, el);
            if (fruit_close) break;
        }
        if (listed) {
            note += " map.xml already lists it under <fruitTypes>.";
        } else if (!fruit_close) {
            note += " map.xml has no <fruitTypes> block - add the fruit type there by hand.";
        } else if (!files.map_xml_inside) {
            note += " map.xml lies outside the map folder, so the app did not change it - add the fruit type there by hand.";
        } else {
            const std::string_view t = read->text;
            const std::size_t at = line_start(t, *fruit_close);
            std::string edited = apply_insertions(
                t, {{at, fmt::format("{}    <fruitType filename=\"{}\"/>{}", indent_at(t, *fruit_close), escape_attr(reference),
                                     line_ending(t))}});
            auto check = parse_xml_checked(edited, files.map_xml);
            if (!check) return fail(std::move(check.error()));
            bool live = false;
            for (const XmlNode& el : elements_in_order(*check)) {
                if (el.name() == "fruitType" && el.parent().name() == "fruitTypes" &&
                    el.attribute("filename") == std::optional<std::string_view>(reference)) {
                    live = true;
                }
            }
            if (!live) return fail_msg(std::string(kNotLive));
            map_doc = std::move(*read);
            map_text = std::move(edited);
            note += " Registered it in map.xml <fruitTypes>.";
        }
    }

    if (auto r = backup_file(backup, files.map_i3d); !r) return fail(std::move(r.error()));
    if (map_doc) {
        if (auto r = backup_file(backup, files.map_xml); !r) return fail(std::move(r.error()));
        if (auto r = write_text_doc(files.map_xml, *map_doc, map_text); !r) return fail(std::move(r.error()));
    }
    if (auto r = write_text_doc(files.map_i3d, *doc, new_text); !r) return fail(std::move(r.error()));
    return note;
}

}  // namespace vrn
