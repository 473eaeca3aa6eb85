#include "core/fixes/fixtable.hpp"

#include <algorithm>

namespace vrn {

const FixTableRow* fix_row(std::string_view id) {
    const auto found = std::ranges::find(kFixTable, id, &FixTableRow::id);
    return found == kFixTable.end() ? nullptr : &*found;
}

std::optional<std::size_t> fix_position(std::string_view id) {
    const FixTableRow* row = fix_row(id);
    if (!row) return std::nullopt;
    return static_cast<std::size_t>(row - kFixTable.data());
}

std::vector<std::string_view> chosen_in_run_order(std::span<const std::string> chosen) {
    std::vector<std::string_view> ids;
    for (const FixTableRow& row : kFixTable)
        if (std::ranges::find(chosen, row.id) != chosen.end()) ids.push_back(row.id);
    return ids;
}

}  // namespace vrn
