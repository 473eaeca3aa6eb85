#pragma once
// A crop's growth calendar from its foliage definition's seasonal section: in which of the
// year's twelve periods it may be planted and in which it can be harvested.

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/formats/xml/xml.hpp"

namespace vrn {

inline constexpr std::size_t period_count = 12;

// Period 0 is shown as March, period 11 as February.
inline constexpr std::array<std::string_view, period_count> period_names = {
    "EARLY_SPRING", "MID_SPRING", "LATE_SPRING", "EARLY_SUMMER", "MID_SUMMER", "LATE_SUMMER",
    "EARLY_AUTUMN", "MID_AUTUMN", "LATE_AUTUMN", "EARLY_WINTER", "MID_WINTER", "LATE_WINTER"};

using PeriodFlags = std::array<bool, period_count>;

struct GrowthCalendar {
    PeriodFlags planting{};
    PeriodFlags harvest{};
    bool operator==(const GrowthCalendar&) const = default;
};

// The calendar of a parsed foliage definition; all false when it has no seasonal section (or no
// harvest-ready state). Never fails.
GrowthCalendar read_growth_calendar(const XmlDocument& foliage_definition);

// Each flag moved one period later (period 11's to period 0).
PeriodFlags shift_calendar(const PeriodFlags& flags);

// {"planting": [12 booleans], "harvest": [12 booleans]}
void to_json(nlohmann::ordered_json& json, const GrowthCalendar& calendar);

}  // namespace vrn
