#pragma once
// The fix commands: what the fixes would do on a map, worked out without changing anything.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "app/bridge.hpp"
#include "core/base/error.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// The fix plan of the map as JSON, made with the stored TestRunner run `run` when given (a run
// whose result cannot be read counts as none), and with the clip distances the user typed.
Result<nlohmann::ordered_json> test_fix_plan(const WorkLock& lock, const std::string& id,
                                             const std::optional<std::string>& run,
                                             const std::optional<std::uint32_t>& clip,
                                             const std::optional<std::uint32_t>& light_clip);

std::span<const CommandRow> fix_commands();

}  // namespace vrn::commands
