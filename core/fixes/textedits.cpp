// Text edits by offset, attribute edits by start tag, and the guarded writes of a fixed file.

#include "core/fixes/textedits.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/formats/xml/xmledit.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace fs = std::filesystem;

std::string apply_text_edits(std::string_view text, std::vector<TextEdit> edits) {
    // The stable sort keeps insertions at one offset in the order given.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t pos = 0;
    for (const TextEdit& edit : edits) {
        // Edits that overlap, run backwards or reach past the end are dropped silently. In
        // "abcdef", replacing 1 to 3 by "X" sets pos to 3; an edit starting at 2 is then dropped,
        // while inserting "Z" at 3 still fits, giving "aXZdef".
        if (edit.start < pos || edit.end < edit.start || edit.end > text.size()) continue;
        out.append(text.substr(pos, edit.start - pos));
        out.append(edit.text);
        pos = edit.end;
    }
    out.append(text.substr(pos));
    return out;
}

std::string apply_attribute_edits(std::string_view text, std::vector<AttributeEdit> edits) {
    // Offsets refer to the original text. Working from the highest down means a change moves only
    // text behind the tags still to come; the stable sort keeps the listed order within one tag,
    // whose '<' stays in place.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const AttributeEdit& a, const AttributeEdit& b) { return a.offset > b.offset; });
    std::string out(text);
    for (const AttributeEdit& edit : edits) {
        // An offset that does not stand on a '<' is skipped without an error.
        if (edit.offset >= out.size() || out[edit.offset] != '<') continue;
        out = edit.value ? set_attribute(out, edit.offset, edit.name, *edit.value)
                         : remove_attribute(out, edit.offset, edit.name);
    }
    return out;
}

namespace {

std::string label_part(const XmlNode& element) {
    std::string part(element.name());
    if (part != "map" && part != "text") return part;
    auto named = element.attribute("id");
    if (!named) named = element.attribute("name");
    if (named) part.append(" ").append(*named);
    return part;
}

// False for the document element, whose parent is the document itself; xml_path_label uses this to
// leave it out.
bool parent_is_element(const XmlNode& node) {
    const XmlNode parent = node.parent();
    return parent && parent.is_element();
}

// A letter and a colon are enough, so "C:maps" counts as well as "C:/maps".
bool is_drive_qualified(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string xml_path_label(const XmlNode& element) {
    std::vector<std::string> parts;
    // Climbs from the element to the root, so the parts are gathered innermost first and joined in
    // reverse below. The document element itself gets an empty label.
    for (XmlNode node = element; node && node.is_element(); node = node.parent())
        if (parent_is_element(node)) parts.push_back(label_part(node));
    std::string label;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!label.empty()) label += '/';
        label += *it;
    }
    return label;
}

std::string own_text(const XmlNode& element) {
    std::string text;
    for (const XmlNode child : element.children()) {
        // Text after the first child element is not taken: "one<!-- x -->two<b/>three" gives
        // "onetwo".
        if (child.is_element()) break;
        if (child.is_text()) text.append(child.value());
    }
    return text;
}

std::optional<fs::path> inside_map_path(const fs::path& map_dir, std::string_view rel) {
    std::string slashed(rel);
    // Done before the tests, so that a leading backslash is refused like a leading '/'.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed.empty() || slashed.front() == '/' || is_drive_qualified(slashed)) return std::nullopt;
    const auto collapsed = collapse_dot_segments(slashed);
    if (!collapsed || collapsed->empty()) return std::nullopt;
    fs::path path = map_dir / utf8_path(*collapsed);
    // The tests above look only at the text of the path and cannot see links, so the joined path
    // is checked again.
    if (!path_inside_folder(map_dir, path)) return std::nullopt;
    return path;
}

// A refused path, a failed read and a failed parse all give the same empty result; a caller cannot
// tell them apart.
std::optional<ParsedMapFile> read_parsed_map_file(const fs::path& map_dir, std::string_view rel,
                                                  std::string_view name) {
    auto path = inside_map_path(map_dir, rel);
    if (!path) return std::nullopt;
    auto read = read_text_doc(*path);
    if (!read) return std::nullopt;
    auto doc = parse_xml(read->text, name);
    if (!doc) return std::nullopt;
    return ParsedMapFile{std::move(*path), std::move(*read), std::move(*doc)};
}

// One "\r\n" decides for a mixed file: "a\nb\r\n" gives "\r\n". Text without line breaks gives
// "\n". The result views a literal and does not depend on the text's lifetime.
std::string_view line_break_of(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

Status write_fixed_file(Backup& backup, const fs::path& path, const TextDoc& read, std::string_view text) {
    if (!path_inside_folder(backup.root, path))
        return fail_msg(fmt::format("{} lies outside the map folder, so it was not changed.", path_display(path)));
    // Encoding comes before the planned write, so a text that cannot be encoded leaves the file
    // unrecorded and unchanged.
    auto bytes = encode_text_doc(read, text, path_display(path));
    if (!bytes) return fail(std::move(bytes.error()));
    return apply_planned_write(backup, {path, std::move(*bytes)});
}

Status write_edited_xml(Backup& backup, const fs::path& path, std::string_view shown, const TextDoc& read,
                        std::string_view text) {
    // The parsed tree is thrown away; only success matters. The folder check follows in
    // write_fixed_file, so for a path outside the folder a text that does not parse is reported
    // first.
    if (auto parsed = parse_xml(text, shown); !parsed)
        return fail(
            CoreError::xml(fmt::format("{} would not be valid XML after the edit, so it was left as it was ({})", shown,
                                       parsed.error().message())));
    return write_fixed_file(backup, path, read, text);
}

}  // namespace vrn
