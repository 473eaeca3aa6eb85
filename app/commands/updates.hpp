#pragma once
// The updater's state as the front end reads it (update_state), and its row. This build has no
// update checker yet, so the state never leaves "idle": the snapshot names the running version and
// whether automatic checks are on, and nothing else.

#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/bridge.hpp"

namespace vrn {

// The snapshot of an updater that has not checked yet.
struct UpdateSnapshot {
    std::string status = "idle";
    std::string current;      // the running version
    bool auto_check = true;   // the setting update_check; true when the data folder is not found
};

// JSON form, keys in this order: status, current, latest, newer, checked_at, error, progress,
// can_install, auto.
void to_json(nlohmann::ordered_json& json, const UpdateSnapshot& snapshot);

}  // namespace vrn

namespace vrn::commands {

// Takes no work lock and sends no event.
UpdateSnapshot update_state();

std::span<const CommandRow> update_commands();

}  // namespace vrn::commands
