#pragma once
// What the text fixes share: changes of a file's text by byte offsets, attribute changes by the
// offset of a start tag, the label of an element in a note, map paths read from the map's own
// files, and the guarded writes of a fixed file through the open backup.
//
// The text fixes never write a file anew from a parsed tree: every change replaces, inserts or
// removes a span of the text as read, so every byte outside the changed spans (byte-order mark,
// encoding, line endings, comments, attribute order) stays as it was.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// One change of a text: an insertion (start == end), a replacement, or a removal (empty text).
// Offsets are bytes of the text the edit was made for, on character boundaries.
struct TextEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;

    bool operator==(const TextEdit&) const = default;
};

// Applies the edits in one left-to-right pass, ordered by start (edits with the same start in
// the order given). An edit that starts inside the span of the edit applied before it is dropped.
std::string apply_text_edits(std::string_view text, std::vector<TextEdit> edits);

// One attribute change of a start tag: set to `value` (plain text, escaped when written), or
// removed when there is no value.
struct AttributeEdit {
    std::string name;
    std::size_t offset = 0;  // the '<' of the start tag
    std::optional<std::string> value;

    bool operator==(const AttributeEdit&) const = default;
};

// Applies the changes from the end of the text backwards; changes of one start tag in the order
// listed.
std::string apply_attribute_edits(std::string_view text, std::vector<AttributeEdit> edits);

// The element's place in a note: its tag names below the document element joined with "/", a
// `map` or `text` element named with its id (else its name): "maps/map Riverbend/title".
std::string xml_path_label(const XmlNode& element);

// The own text of an element: its text children (CDATA included, references decoded) before its
// first child element; comments and processing instructions are passed over.
std::string own_text(const XmlNode& element);

// The file a map-relative path read from the map's files (or the TestRunner's report) names:
// backslashes read as '/', dot parts collapsed. None for an empty, absolute or drive-qualified
// path, one that climbs above the map folder, or one that a link leads out of it.
std::optional<std::filesystem::path> inside_map_path(const std::filesystem::path& map_dir, std::string_view rel);

// A map file read for editing and parsed.
struct ParsedMapFile {
    std::filesystem::path path;
    TextDoc read;
    XmlDocument doc;
};

// Reads the file at the map-relative path (inside_map_path) and parses it under `name`; none when
// the path is refused or the file cannot be read or parsed.
std::optional<ParsedMapFile> read_parsed_map_file(const std::filesystem::path& map_dir, std::string_view rel,
                                                  std::string_view name);

// "\r\n" when the text holds one anywhere, else "\n".
std::string_view line_break_of(std::string_view text);

// Records the file in the backup, then writes the text in the form the file was read in. A path
// outside the folder the backup works in is refused before anything is recorded or written.
Status write_fixed_file(Backup& backup, const std::filesystem::path& path, const TextDoc& read, std::string_view text);

// write_fixed_file for a text that must still parse: a text that does not is refused with
// "{shown} would not be valid XML after the edit, so it was left as it was ({error})", and the
// file is neither recorded nor written.
Status write_edited_xml(Backup& backup, const std::filesystem::path& path, std::string_view shown, const TextDoc& read,
                        std::string_view text);

}  // namespace vrn
