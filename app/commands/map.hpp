#pragma once
// Bodies of open_map (everything the map's header, Overview and Foliage layers tabs show) and
// add_foliage_type. Each holds the work lock for its whole run; an error's message() is the
// command's error text.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/layers/foliage.hpp"
#include "core/layers/map.hpp"
#include "core/mods/mapoptions.hpp"
#include "core/store/library.hpp"

namespace vrn {

struct OpenMapAnswer {
    MapEntry entry;
    MapInfo info;
    std::vector<OverviewGroup> overview;
    std::uint64_t backups = 0;
    std::uint64_t required_mods = 0;
    std::vector<MapOption> options;  // empty when the descriptor's maps cannot be read
};

// Keys entry, info, overview, backups, required_mods, options.
void to_json(nlohmann::ordered_json& json, const OpenMapAnswer& answer);

}  // namespace vrn

namespace vrn::commands {

Result<OpenMapAnswer> open_map(const std::string& id);

// Answers the note for the user.
Result<std::string> add_foliage_type(const std::string& id, const std::string& density_map_id, const std::string& name,
                                     const std::string& xml, bool register_fruit);

}  // namespace vrn::commands
