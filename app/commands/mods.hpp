#pragma once
// Bodies of the required-mods and map-options commands, and their rows. Each runs under the work
// lock; a change runs behind a backup, is committed into a zipped map's zip and is rolled back
// when a step fails. An error's message() is the command's error text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/mods/mods.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// The `request` argument of map_option_add, read by the one JSON reader: from, map_id, title,
// folder and own_scene, all required (other keys ignored), or an array of them in that order.
Status decode_json(const nlohmann::ordered_json& json, AddRequest& out);

// The answer of map_option_select: what went wrong after the choice stood (the library entry not
// refreshed), or none.
struct OptionSelected {
    std::optional<std::string> warning;
};
// {warning (text or null)}.
void to_json(nlohmann::ordered_json& json, const OptionSelected& selected);

// The answer of map_option_remove: the plan carried out, and what went wrong after the change stood.
struct OptionRemoved {
    RemovalPlan plan;
    std::optional<std::string> warning;
};
// The plan's fields, then warning (text or null).
void to_json(nlohmann::ordered_json& json, const OptionRemoved& removed);

}  // namespace vrn

namespace vrn::commands {

// The change titles of mods_remove and mods_declare for that many names.
std::string mods_remove_title(std::uint64_t count);
std::string mods_declare_title(std::uint64_t count);

Result<std::vector<RequiredMod>> mods_list(const WorkLock& lock, const std::string& id);
Result<RemovedMods> mods_remove(const WorkLock& lock, const std::string& id, const std::vector<std::string>& names);
Result<std::uint64_t> mods_declare(const WorkLock& lock, const std::string& id, const std::vector<std::string>& names);

Result<std::vector<MapOption>> map_options_get(const WorkLock& lock, const std::string& id);
// A choice or change that stands answers success; a library entry that cannot be refreshed after
// it is its warning.
Result<OptionSelected> map_option_select(const WorkLock& lock, const std::string& id, const std::string& map_id);
Result<AddResult> map_option_add(const WorkLock& lock, const std::string& id, const AddRequest& request);
Result<RemovalPlan> map_option_removal(const WorkLock& lock, const std::string& id, std::uint64_t index);
Result<OptionRemoved> map_option_remove(const WorkLock& lock, const std::string& id, std::uint64_t index,
                                        const std::string& map_id);

std::span<const CommandRow> mods_commands();

}  // namespace vrn::commands
