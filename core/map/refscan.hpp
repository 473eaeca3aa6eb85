#pragma once
// Finding the texts of map files that look like file references (attribute values, one-line
// element texts, quoted strings of scripts), and the walk over a map's references that tells
// which listed files the mod descriptor reaches.
//
// Scanning works on the text, not on a parsed tree, so damaged XML and scripts are covered; a
// file parsed in the command anyway gives the same candidates from its document.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/formats/readonce.hpp"
#include "core/map/fileindex.hpp"

namespace vrn {

struct RefCandidate {
    std::string value;       // trimmed of white space at both ends
    std::size_t line = 1;    // 1-based line on which the raw text begins
    std::size_t offset = 0;  // byte offset of the first non-blank character
    bool is_prefix = false;  // value of a filenamePrefix attribute: the start of file names
    bool operator==(const RefCandidate&) const = default;
};

// The candidates of a text in text order: the script scan when `is_script`, else the XML scan.
std::vector<RefCandidate> scan_file_references(std::string_view text, bool is_script);
// The same for a text of the file that the read-once readers gave: scanned once in their scope.
std::shared_ptr<const std::vector<RefCandidate>> file_references_once(const std::filesystem::path& path,
                                                                      const SharedText& text, bool is_script);
// XML: comments hidden, double-quoted attribute values and element texts on one line.
std::vector<RefCandidate> scan_xml_references(std::string_view text);
// scan_xml_references of the text that `doc` was parsed from, taken from the document: none when
// the text holds what the scan reads otherwise than the parser (the text is then to be scanned).
std::optional<std::vector<RefCandidate>> xml_references_of_document(std::string_view text, const XmlDocument& doc);
// Scripts: texts between double or single quotes on one line.
std::vector<RefCandidate> scan_quoted_references(std::string_view text);

// 4 to 260 bytes, no character a file name cannot hold, and an extension of a game file.
bool looks_like_file_reference(std::string_view text);

// Positions of the XML files of a filenamePrefix family: the listed files whose lower-cased path
// begins with the prefix and "_" (translations/translation_en.xml for "translations/translation").
std::vector<std::size_t> prefix_family_files(const FileIndex& index, std::string_view prefix_value);

// Positions of the listed files that the file at the map-relative `path` refers to: the files
// beside an i3d that carry its name (its .shapes), every file of a filenamePrefix family, and
// every candidate that normalize_reference finds. May hold repeats.
std::vector<std::size_t> listed_references_of(const FileIndex& index, const GameEnv& env, std::string_view path,
                                              std::optional<std::string_view> text);

// Reachability walks over one map. Each file's references are computed once per graph and
// shared by every later walk; the cache is only valid for this graph's index.
struct ReferenceGraph {
    std::filesystem::path map_dir;
    FileIndex index;
    GameEnv env;
    std::vector<std::optional<std::vector<std::size_t>>> cache;  // by position in index.files
};

// One flag per listed file: reached from the mod descriptor text (which stands for the
// modDesc.xml at the top of the map). Files in `no_expand` are flagged when reached but are
// neither read nor followed any further.
std::vector<bool> files_reachable_from(ReferenceGraph& graph, std::string_view descriptor,
                                       std::span<const std::size_t> no_expand = {});

}  // namespace vrn
