/*
 * Turns map paths into full paths that stay in the map folder, and reads and rewrites text files
 * through them. Every reader goes through inside_map_file first. A fix keeps the document it read
 * and hands it to write_recorded_text, which needs it to encode the new text in the same form. The
 * other helpers check a recorded position before an edit and look into parsed XML.
 */
#include "core/fixes/fileedits.hpp"

#include <algorithm>
#include <string>

#include "core/formats/readonce.hpp"
#include "core/base/unicode.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"

namespace vrn {

std::optional<std::filesystem::path> inside_map_file(const std::filesystem::path& map_dir, std::string_view rel) {
    const std::filesystem::path relative = utf8_path(slash_path(rel));
    // On Windows "C:x.dds" has a root name and "/x.dds" a root directory without being absolute;
    // joined to map_dir, either could replace part or all of it.
    if (rel.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return std::nullopt;
    std::filesystem::path full = map_dir / relative;
    if (!path_inside_folder(map_dir, full)) return std::nullopt;
    return full;
}

Result<TextDoc> read_map_file_doc(const std::filesystem::path& map_dir, std::string_view rel) {
    auto doc = read_map_file_doc_once(map_dir, rel);
    if (!doc) return fail(std::move(doc.error()));
    // Hands out a copy, so a caller's changes cannot reach the document other steps share.
    return **doc;
}

Result<SharedTextDoc> read_map_file_doc_once(const std::filesystem::path& map_dir, std::string_view rel) {
    const auto path = inside_map_file(map_dir, rel);
    if (!path) return fail(io_error(map_dir / utf8_path(slash_path(rel)), "outside the map folder"));
    return read_text_doc_once(*path);
}

Result<SharedXml> read_map_file_xml_once(const std::filesystem::path& map_dir, std::string_view rel) {
    const auto path = inside_map_file(map_dir, rel);
    if (!path) return fail(io_error(map_dir / utf8_path(slash_path(rel)), "outside the map folder"));
    return read_xml_for_editing_once(*path, rel);
}

Status write_recorded_text(Backup& backup, const std::filesystem::path& path, const TextDoc& read_as,
                           std::string_view text) {
    if (!path_inside_folder(backup.root, path)) return fail(io_error(path, "outside the map folder"));
    // Encoding comes before the write, so text that cannot be encoded fails with the file still
    // untouched.
    auto bytes = encode_text_doc(read_as, text, path_display(path));
    if (!bytes) return fail(std::move(bytes.error()));
    return apply_planned_write(backup, {path, std::move(*bytes)});
}

bool text_holds_at(std::string_view text, std::size_t position, std::string_view expected) {
    const auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    // Subtracting only after the first test keeps a huge position from wrapping around.
    if (position > text.size() || text.size() - position < expected.size()) return false;
    const std::size_t end = position + expected.size();
    // A UTF-8 continuation byte has the form 10xxxxxx. In "é" (C3 A9) a match may neither start at
    // A9 nor end just before it.
    if (position < text.size() && continues(text[position])) return false;
    if (end < text.size() && continues(text[end])) return false;
    return text.substr(position, expected.size()) == expected;
}

XmlNode first_scene_element(const XmlDocument& doc) {
    const XmlNode root = doc.root();
    if (!root) return {};
    if (root.name() == "Scene") return root;
    for (const XmlNode node : root.descendants())
        if (node.is_element() && node.name() == "Scene") return node;
    return {};
}

// A missing attribute is false, and so is "1".
bool attribute_is_true(const XmlNode& node, std::string_view name) {
    const auto value = node.attribute(name);
    return value && iequals_ascii(trim_white_space(*value), "true");
}

std::string slash_path(std::string_view path) {
    std::string text(path);
    std::ranges::replace(text, '\\', '/');
    return text;
}

}  // namespace vrn
