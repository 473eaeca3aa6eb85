#include "core/content/i3dfiles.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/layers/foliage.hpp"
#include "core/map/refs.hpp"
#include "core/mods/moddesc.hpp"

namespace vrn {

namespace {

// The file table as far as registering needs it.
struct FileTable {
    bool any = false;                          // a <File> with a numeric fileId exists
    std::uint64_t largest = 0;                 // of the ids that read as 64-bit numbers
    std::size_t end = 0;                       // just after the last such <File>
    std::map<std::string, std::uint64_t> ids;  // file_key of each filename -> its id
};

// A fileId of ASCII digits; none when it is something else or too large.
std::optional<std::uint64_t> read_file_id(std::string_view digits, bool& numeric) {
    numeric = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (!numeric) return std::nullopt;
    return read_plain_unsigned(digits);
}

// How two references to one file compare: "/" for "\", dot segments collapsed, ASCII lower case.
std::string file_key(std::string_view reference) {
    std::string text(trim_white_space(reference));
    std::ranges::replace(text, '\\', '/');
    return ascii_lower(collapse_dot_segments(text).value_or(text));
}

// Every <File> element of the document (the first of two with one filename keeps its id).
FileTable read_file_table(const XmlDocument& doc) {
    FileTable table;
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        const XmlNode node = doc.node(id);
        if (!node.is_element() || node.name() != "File") continue;
        bool numeric = false;
        const auto value = read_file_id(node.attribute("fileId").value_or(""), numeric);
        if (!numeric) continue;
        table.any = true;
        table.end = node.end();
        if (!value) continue;
        table.largest = std::max(table.largest, *value);
        if (const auto filename = node.attribute("filename")) table.ids.try_emplace(file_key(*filename), *value);
    }
    return table;
}

// Names of the layer's foliage types, ASCII lower-cased.
std::set<std::string> layer_type_names(const XmlNode& layer) {
    std::set<std::string> names;
    for (XmlNode child : layer.child_elements()) {
        if (child.name() != "FoliageType") continue;
        if (const auto name = child.attribute("name")) names.insert(ascii_lower(trim_white_space(*name)));
    }
    return names;
}

std::size_t line_begin(std::string_view text, std::size_t offset) {
    const auto nl = text.substr(0, offset).rfind('\n');
    return nl == std::string_view::npos ? 0 : nl + 1;
}

struct NewLines {
    std::string files;
    std::string types;
};

// The <File> lines (each after a line ending) and the <FoliageType> lines (each before one).
Result<NewLines> registration_lines(FileTable& table, std::set<std::string> type_names,
                                    const std::vector<FoliageFileEntry>& entries, std::string_view nl,
                                    std::string_view file_indent, std::string_view type_indent) {
    NewLines lines;
    std::uint64_t next_id = table.largest;
    for (const FoliageFileEntry& entry : entries) {
        if (!type_names.insert(ascii_lower(trim_white_space(entry.name))).second) continue;
        auto [slot, added] = table.ids.try_emplace(file_key(entry.xml), 0);
        if (added) {
            if (next_id == std::numeric_limits<std::uint64_t>::max())
                return fail_msg("The i3d has no free file id left.");
            slot->second = ++next_id;
            lines.files += fmt::format("{}{}<File fileId=\"{}\" filename=\"{}\"/>", nl, file_indent, slot->second,
                                       escape_attr(entry.xml));
        }
        lines.types += fmt::format("{}<FoliageType name=\"{}\" foliageXmlId=\"{}\"/>{}", type_indent,
                                   escape_attr(entry.name), slot->second, nl);
    }
    return lines;
}

}  // namespace

Result<std::string> register_foliage_files(std::string_view i3d_text, std::string_view density_map_id,
                                           const std::vector<FoliageFileEntry>& entries) {
    auto doc = parse_xml(i3d_text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    FileTable table = read_file_table(*doc);
    if (!table.any) return fail_msg(std::string(i3d_without_files_text));
    const std::string_view nl = text_line_ending(i3d_text);
    auto close = find_foliage_layer_span(*doc, i3d_text, density_map_id);
    if (!close) return fail(std::move(close.error()));
    const XmlNode layer = find_foliage_layer_element(*doc, density_map_id);

    // The types go in at the start of the closing tag's line; when that line also opens the
    // layer, directly before the closing tag on a line of their own.
    const std::string_view close_indent = line_indent(i3d_text, *close);
    std::size_t insert_at = line_begin(i3d_text, *close);
    const bool same_line = insert_at < layer.start_tag_end();
    if (same_line) insert_at = *close;
    if (table.end > insert_at) return fail_msg(std::string(i3d_files_after_layer_text));

    const std::string file_indent(line_indent(i3d_text, table.end - 1));
    const std::string type_indent = std::string(close_indent) + "  ";
    auto lines = registration_lines(table, layer_type_names(layer), entries, nl, file_indent, type_indent);
    if (!lines) return fail(std::move(lines.error()));
    if (same_line && !lines->types.empty()) lines->types = fmt::format("{}{}{}", nl, lines->types, close_indent);

    std::string out;
    out.reserve(i3d_text.size() + lines->files.size() + lines->types.size());
    out.append(i3d_text.substr(0, table.end)).append(lines->files);
    out.append(i3d_text.substr(table.end, insert_at - table.end)).append(lines->types);
    out.append(i3d_text.substr(insert_at));
    return out;
}

}  // namespace vrn
