#include "core/fixes/fixtable.hpp"

#include <algorithm>
#include <system_error>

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

std::optional<std::filesystem::path> existing_converter(const FixRunOptions& options) {
    std::error_code ec;
    if (options.converter && std::filesystem::is_regular_file(*options.converter, ec)) return options.converter;
    return std::nullopt;
}

}  // namespace vrn
