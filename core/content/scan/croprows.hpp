#pragma once
// Every foliage type of the map's crop layer as the "Custom crops" tab shows it: whether it is a
// crop, where its definition comes from, its growth calendar and the library item that holds it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/content/growth.hpp"
#include "core/content/records.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct CropRow {
    std::uint32_t index = 0;
    std::string layer_name;
    std::string name;
    std::string title;
    std::string origin;  // "base", "modified" or "custom"
    bool fruit = false;
    std::string xml;
    std::optional<std::uint8_t> state_channels;
    PeriodFlags planting{};
    PeriodFlags harvest{};
    std::optional<std::string> key;
    std::vector<std::string> vehicles;
    bool operator==(const CropRow&) const = default;
};

// One row per foliage type of the crop layer, in the layer's order; fails only when the map i3d
// cannot be read.
Result<std::vector<CropRow>> list_crop_rows(const MapFiles& map, const Pack& scanned);

// Every field under its own name, in field order, absent values as null.
void to_json(nlohmann::ordered_json& json, const CropRow& row);

}  // namespace vrn
