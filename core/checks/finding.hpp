#pragma once
// One finding of the map check. The store, schema, layer and field checks report in it too, and
// the map check appends their lists to its report.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vrn {

struct MapCheckFinding {
    std::string severity;            // "error", "warning" or "info"
    std::string area;                // "Store", "XML", "Terrain", "Fields", ...
    std::string text;                // a whole sentence
    std::string file;                // relative to the map folder, '/' separators
    std::optional<std::string> fix;  // the id of the fix that cures it
    // Where in `file` it is, for the editor: the line (from 1), or the byte where the element it is
    // about starts (in the file's text as read_text gives it) until fill_finding_lines turns that
    // into the line.
    std::optional<std::uint32_t> line{};
    std::optional<std::uint64_t> offset{};
    // The file itself could not be read or parsed: several checks read the same file, and the map
    // check names it once.
    bool unreadable_file{};
    // The file is a Git LFS pointer: the whole map was copied without its Git LFS files, which the
    // map check says once.
    bool lfs_pointer{};
    // The map picture whose import cures it ("overview"), which the page offers beside Edit.
    std::optional<std::string> picture{};
    bool operator==(const MapCheckFinding&) const = default;
};

// Keys "severity", "area", "text", "file", "fix" in that order; "fix" null when there is none;
// then "line" when it is known and "picture" when a picture's import cures it.
void to_json(nlohmann::ordered_json& json, const MapCheckFinding& finding);

// Errors first, then warnings, then the rest; the order within a severity is kept.
void sort_by_severity(std::vector<MapCheckFinding>& findings);

// Gives every finding that knows its byte offset the line of that offset in its file (read from
// the map folder once per file); a file that cannot be read leaves the line unknown.
void fill_finding_lines(const std::filesystem::path& mod_dir, std::vector<MapCheckFinding>& findings);

}  // namespace vrn
