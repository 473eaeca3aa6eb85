#pragma once
// One finding of the map check. The store, schema, layer and field checks report in it too, and
// the map check appends their lists to its report.

#include <algorithm>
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
    bool operator==(const MapCheckFinding&) const = default;
};

// Keys "severity", "area", "text", "file", "fix" in that order; "fix" null when there is none.
void to_json(nlohmann::ordered_json& json, const MapCheckFinding& finding);

// Errors first, then warnings, then the rest; the order within a severity is kept.
void sort_by_severity(std::vector<MapCheckFinding>& findings);

}  // namespace vrn
