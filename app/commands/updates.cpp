/*
 * Answers update_state from the program's version and the stored update_check setting, then writes
 * the snapshot as JSON.
 */
#include "app/commands/updates.hpp"

#include <nlohmann/json.hpp>

#include "app/command.hpp"
#include "app/startup.hpp"
#include "core/base/datadir.hpp"
#include "core/store/settings.hpp"

namespace vrn {

// Keys without a source in the snapshot are still written, with fixed values, so a reader finds
// the same set each time.
void to_json(nlohmann::ordered_json& json, const UpdateSnapshot& snapshot) {
    json = nlohmann::ordered_json::object();
    json["status"] = snapshot.status;
    json["current"] = snapshot.current;
    json["latest"] = nullptr;
    json["newer"] = false;
    json["checked_at"] = nullptr;
    json["error"] = nullptr;
    json["progress"] = nullptr;
    json["can_install"] = true;
    json["auto"] = snapshot.auto_check;
}

}  // namespace vrn

namespace vrn::commands {

UpdateSnapshot update_state() {
    UpdateSnapshot snapshot;
    snapshot.current = std::string(app_version);
    // When no data folder is found, auto_check keeps the default of the struct.
    if (auto data_dir = app_data_dir()) snapshot.auto_check = load_settings(*data_dir).update_check;
    return snapshot;
}

namespace {

constexpr CommandRow rows[] = {
    command<&update_state>("update_state", {}, Lock::None),
};

}  // namespace

std::span<const CommandRow> update_commands() { return rows; }

}  // namespace vrn::commands
