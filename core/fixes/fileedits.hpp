#pragma once
// What the file fixes that edit XML and i3d files as text share: writing a file back the way it was
// read after recording it in the backup, the first Scene element of an i3d, and the reading of an
// i3d flag.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// The full path of a map path taken from the map's files or a TestRunner run; none when it is
// absolute or leads out of the map folder, so that nothing outside the map is ever written.
std::optional<std::filesystem::path> inside_map_file(const std::filesystem::path& map_dir, std::string_view rel);

// Reads a map file for editing; a path outside the map folder fails like a missing file.
Result<TextDoc> read_map_file_doc(const std::filesystem::path& map_dir, std::string_view rel);
// The same, shared with the other steps of the command (core/formats/readonce.hpp).
Result<SharedTextDoc> read_map_file_doc_once(const std::filesystem::path& map_dir, std::string_view rel);
// The document of read_map_file_doc_once's text, parsed once in the command.
Result<SharedXml> read_map_file_xml_once(const std::filesystem::path& map_dir, std::string_view rel);

// Records the file in the backup, then writes the text in the form the file was read in. Refuses a
// path outside the map folder.
Status write_recorded_text(Backup& backup, const std::filesystem::path& path, const TextDoc& read_as,
                           std::string_view text);

// Whether the text holds `expected` at `position`, beginning and ending on character boundaries:
// the check every fix makes before it edits a place an audit recorded.
bool text_holds_at(std::string_view text, std::size_t position, std::string_view expected);

// The first element named Scene in document order, the root included; empty when there is none.
XmlNode first_scene_element(const XmlDocument& doc);

// An attribute that reads as "true" in any ASCII letter case once white space around it is gone.
bool attribute_is_true(const XmlNode& node, std::string_view name);

// "/" separators, for paths shown in plan notes and job-log lines.
std::string slash_path(std::string_view path);

}  // namespace vrn
