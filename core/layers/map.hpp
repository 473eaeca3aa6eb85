#pragma once
// The map report that the Overview tab shows: titled groups of label/value rows, every value
// already written as display text.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/xml.hpp"

namespace vrn {

struct MapFiles;  // core/mapfiles.hpp
struct MapInfo;   // core/foliage.hpp

struct OverviewGroup {
    std::string title;
    std::vector<std::pair<std::string, std::string>> rows;  // (label, value)
};

// Rows are [label, value] arrays.
void to_json(nlohmann::ordered_json& json, const OverviewGroup& group);

// Fails only when the map i3d or the map XML cannot be read or parsed.
Result<std::vector<OverviewGroup>> map_info_report(const MapFiles& files, const MapInfo& info);

// Elements named "farmland" among the node and its descendants.
std::uint64_t count_farmland_elements(const XmlNode& node);

// "{n/1024} KB" below 2^20, "{:.1} MB" below 2^30, else "{:.2} GB".
std::string size_text(std::uint64_t bytes);

}  // namespace vrn
