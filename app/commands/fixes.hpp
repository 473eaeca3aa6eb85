#pragma once
// The fix commands: the fixes there are, what they would do on a map, worked out without changing
// anything, and the run of the chosen fixes as one change of the map.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// The fix plan of the map as JSON, made with the stored TestRunner run `run` when given (a run
// whose result cannot be read counts as none), and with the clip distances the user typed.
Result<nlohmann::ordered_json> test_fix_plan(const WorkLock& lock, const std::string& id,
                                             const std::optional<std::string>& run,
                                             const std::optional<std::uint32_t>& clip,
                                             const std::optional<std::uint32_t>& light_clip);

// Applies the chosen fixes as one change of the map, logged as a live job: every changed file is
// put back when a fix fails or the job is stopped. Once the change took effect the main window is
// told the map changed ("map-changed"). Answers {"outcomes": what each fix did, "warning": null, or
// why the change cannot be undone from the history when its backup could not be closed}.
Result<nlohmann::ordered_json> test_fix_apply(const WorkLock& lock, const std::string& id,
                                              const std::optional<std::string>& run,
                                              const std::vector<std::string>& fixes,
                                              const std::optional<std::uint32_t>& daily_upkeep,
                                              const std::optional<std::uint32_t>& clip,
                                              const std::optional<std::uint32_t>& light_clip);

// Every fix the runner knows, in run order, as fix_list_json gives them.
nlohmann::ordered_json test_fix_list();

std::span<const CommandRow> fix_commands();

}  // namespace vrn::commands
