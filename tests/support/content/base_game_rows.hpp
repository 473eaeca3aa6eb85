#pragma once
// Reading a base game comparison's rows in the tests.

#include <string>
#include <string_view>
#include <vector>

#include "core/content/basegame/basegame.hpp"

namespace vrn::test {

// The keys of the plan's rows, in order.
std::vector<std::string> keys_of(const BaseGamePlan& plan);
// The row with this key; null when there is none.
const BaseGameChoice* row_of(const BaseGamePlan& plan, std::string_view key);

}  // namespace vrn::test
