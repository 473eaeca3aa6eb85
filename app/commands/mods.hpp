#pragma once
// Bodies of the required-mods and map-options commands. Each holds the work lock for its whole
// run; a change runs behind a backup, is committed into a zipped map's zip and is rolled back
// when a step fails. An error's message() is the command's error text.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/mods/mods.hpp"

namespace vrn::commands {

Result<std::vector<RequiredMod>> mods_list(const std::string& id);
Result<RemovedMods> mods_remove(const std::string& id, const std::vector<std::string>& names);
Result<std::uint64_t> mods_declare(const std::string& id, const std::vector<std::string>& names);

Result<std::vector<MapOption>> map_options_get(const std::string& id);
Status map_option_select(const std::string& id, const std::string& map_id);
Result<AddResult> map_option_add(const std::string& id, const AddRequest& request);
Result<RemovalPlan> map_option_removal(const std::string& id, std::uint64_t index);
Result<RemovalPlan> map_option_remove(const std::string& id, std::uint64_t index, const std::string& map_id);

// The `request` argument of map_option_add: an object with from, map_id, title, folder and
// own_scene (other keys ignored). The error text says which field is missing or of which type.
Result<AddRequest> add_request_from_json(const nlohmann::ordered_json& json);

}  // namespace vrn::commands
