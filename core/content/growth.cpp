#include "core/content/growth.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/base/unicode.hpp"

namespace vrn {

namespace {

// What the seasonal section says per period, before harvest periods are worked out.
struct PeriodRows {
    PeriodFlags planting{};
    PeriodFlags end_ready{};    // an update reaches a harvest-ready state
    PeriodFlags start_ready{};  // an update moves a harvest-ready state on
};

bool is_true(std::optional<std::string_view> value) { return value == "true"; }

// The element itself and everything below it, in document order.
template <class Visit>
void for_each_element(XmlNode root, Visit visit) {
    visit(root);
    for (XmlNode node : root.descendants()) {
        if (node.is_element()) visit(node);
    }
}

std::unordered_set<std::string> harvest_ready_states(const XmlDocument& doc) {
    std::unordered_set<std::string> ready;
    for_each_element(doc.root(), [&](XmlNode element) {
        if (element.qname() != "foliageState" || !is_true(element.attribute("isHarvestReady"))) return;
        if (auto name = element.attribute("name")) ready.emplace(*name);
    });
    return ready;
}

XmlNode first_seasonal(const XmlDocument& doc) {
    XmlNode found;
    for_each_element(doc.root(), [&](XmlNode element) {
        if (!found && element.qname() == "seasonal") found = element;
    });
    return found;
}

// Digits with at most one leading '+'; values too large for the calendar saturate.
std::optional<std::size_t> unsigned_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(c - '0'), 1000);
    return value;
}

// A period's name wins over its index ("0" and "1" both mean the first); without either it
// takes its place among the periods.
std::size_t period_slot(XmlNode period, std::size_t ordinal) {
    if (auto name = period.attribute("name")) {
        const auto hit =
            std::ranges::find_if(period_names, [&](std::string_view p) { return iequals_ascii(p, *name); });
        if (hit != period_names.end()) return static_cast<std::size_t>(hit - period_names.begin());
    }
    if (auto index = period.attribute("index")) {
        if (auto number = unsigned_decimal(*index)) return *number == 0 ? 0 : *number - 1;
    }
    return ordinal;
}

bool any_update_in(XmlNode period, std::string_view attr, const std::unordered_set<std::string>& ready) {
    for (XmlNode update : period.child_elements()) {
        if (update.qname() != "update") continue;
        const auto state = update.attribute(attr);
        if (state && ready.contains(std::string(*state))) return true;
    }
    return false;
}

PeriodRows read_periods(XmlNode seasonal, const std::unordered_set<std::string>& ready) {
    PeriodRows rows;
    std::size_t ordinal = 0;
    for (XmlNode period : seasonal.child_elements()) {
        if (period.qname() != "period") continue;
        const std::size_t slot = period_slot(period, ordinal++);
        if (slot >= period_count) continue;
        rows.planting[slot] = is_true(period.attribute("plantingAllowed"));
        rows.end_ready[slot] = any_update_in(period, "endState", ready);
        rows.start_ready[slot] = any_update_in(period, "startState", ready);
    }
    return rows;
}

// Harvestable from the period after one that reaches a ready state, and onwards until a period
// moves the ready state on; two rounds carry the end of the year over into its start.
PeriodFlags harvest_periods(const PeriodRows& rows) {
    PeriodFlags harvest{};
    for (std::size_t i = 0; i < 2 * period_count; ++i) {
        const std::size_t p = i % period_count;
        if (rows.end_ready[p] || (harvest[p] && !rows.start_ready[p])) harvest[(p + 1) % period_count] = true;
    }
    // A full year while some update does move a ready state on means the carrying went all the
    // way round; only the periods right after a ready state are sure.
    const bool full_year = std::ranges::all_of(harvest, [](bool b) { return b; });
    const bool moves_on = std::ranges::any_of(rows.start_ready, [](bool b) { return b; });
    if (full_year && moves_on) return shift_calendar(rows.end_ready);
    return harvest;
}

}  // namespace

PeriodFlags shift_calendar(const PeriodFlags& flags) {
    PeriodFlags shifted{};
    for (std::size_t i = 0; i < period_count; ++i) shifted[i] = flags[(i + period_count - 1) % period_count];
    return shifted;
}

GrowthCalendar read_growth_calendar(const XmlDocument& foliage_definition) {
    GrowthCalendar calendar;
    if (!foliage_definition.root()) return calendar;
    const auto ready = harvest_ready_states(foliage_definition);
    const XmlNode seasonal = first_seasonal(foliage_definition);
    if (!seasonal) return calendar;
    const PeriodRows rows = read_periods(seasonal, ready);
    calendar.planting = rows.planting;
    calendar.harvest = harvest_periods(rows);
    return calendar;
}

void to_json(nlohmann::ordered_json& json, const GrowthCalendar& calendar) {
    json = nlohmann::ordered_json::object();
    json["planting"] = calendar.planting;
    json["harvest"] = calendar.harvest;
}

}  // namespace vrn
