/*
 * Scans a plan's rows from front to back, to collect their keys or to find one row.
 */
#include "support/content/base_game_rows.hpp"

namespace vrn::test {

std::vector<std::string> keys_of(const BaseGamePlan& plan) {
    std::vector<std::string> keys;
    for (const BaseGameChoice& row : plan.choices) keys.push_back(row.key);
    return keys;
}

const BaseGameChoice* row_of(const BaseGamePlan& plan, std::string_view key) {
    for (const BaseGameChoice& row : plan.choices) {
        // Points into the plan, so the plan must outlive the result; with repeated keys the first
        // row wins.
        if (row.key == key) return &row;
    }
    return nullptr;
}

}  // namespace vrn::test
