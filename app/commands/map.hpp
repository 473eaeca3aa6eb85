#pragma once
// Bodies of open_map (everything the map's header, Overview and Foliage layers tabs show) and
// add_foliage_type, and their rows. Each runs under the work lock; an error's message() is the
// command's error text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/layers/foliage.hpp"
#include "core/layers/map.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/store/library.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// Why the map's i3d could not be used: the tabs that need it are closed while this is set.
struct MapI3dProblem {
    std::string code;  // "missing", "unreadable" or "lfs_pointer"
    std::string text;  // names the file as the user knows it: inside the zip or map folder
};

struct OpenMapAnswer {
    MapEntry entry;
    MapInfo info;
    std::vector<OverviewGroup> overview;
    std::uint64_t backups = 0;
    std::uint64_t required_mods = 0;
    std::vector<MapOption> options;  // empty when the descriptor's maps cannot be read
    // What the user is told when this call found the map's last change cut off and recovered it.
    std::optional<std::string> recovered;
    // Set when the map i3d is missing or unreadable: `info` then holds no layers and `overview`
    // only the groups that need no i3d.
    std::optional<MapI3dProblem> i3d_problem;
};

// Keys entry, info, overview, backups, required_mods, options, and recovered and i3d_problem
// ({code, text}) when set.
void to_json(nlohmann::ordered_json& json, const OpenMapAnswer& answer);

}  // namespace vrn

namespace vrn::commands {

Result<OpenMapAnswer> open_map(const WorkLock& lock, const std::string& id);

// Answers the note for the user.
Result<std::string> add_foliage_type(const WorkLock& lock, const std::string& id, const std::string& density_map_id,
                                     const std::string& name, const std::string& xml, bool register_fruit);

// Tells every window that a page changed the map (reason "change", "revert" or "backup-deleted"),
// so that the other pages read it again; `page` names the page that did it, which ignores its own.
Status map_changed_tell(const std::string& id, const std::string& reason, const std::string& page);

std::span<const CommandRow> map_commands();

}  // namespace vrn::commands
