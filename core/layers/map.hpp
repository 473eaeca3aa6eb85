#pragma once
// The map report that the Overview tab shows: titled groups of label/value rows, every value
// already written as display text.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

struct MapFiles;  // core/mapfiles.hpp
struct MapInfo;   // core/foliage.hpp

// One label/value line of a group. `key` names the fact for the front end, which picks rows by it
// and never by their label; rows that vary with the map's content (one per layer, per file
// extension, per map.xml element) have none.
struct OverviewRow {
    std::string label;
    std::string value;
    std::string key{};

    bool operator==(const OverviewRow&) const = default;
};

struct OverviewGroup {
    std::string title;
    std::string key;  // "mod", "terrain", "foliage", "content", "files", "map_settings", "fruit_types"
    std::vector<OverviewRow> rows;
};

// {"title", "rows", "row_keys", "key"}: rows are [label, value] arrays; row_keys holds each row's
// key in the same order ("" for a row without one).
void to_json(nlohmann::ordered_json& json, const OverviewGroup& group);

// Fails only when the map i3d or the map XML cannot be read or parsed.
Result<std::vector<OverviewGroup>> map_info_report(const MapFiles& files, const MapInfo& info);

// The groups that need no map i3d (mod, files and what map.xml names), for a map whose i3d is
// missing or cannot be read.
std::vector<OverviewGroup> map_report_without_i3d(const MapFiles& files);

// Elements named "farmland" among the node and its descendants.
std::uint64_t count_farmland_elements(const XmlNode& node);

}  // namespace vrn
