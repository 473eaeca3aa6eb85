// The animals of the base-game comparison: the map's own animals, animal food and animal names
// files against the game's.

#include "core/content/basegame.hpp"

namespace vrn {

Status compare_animals(const MapFiles& /*files*/, const GameEnv& /*env*/, std::string_view /*map_xml_text*/,
                       const std::set<std::string, std::less<>>& /*game_fill_names*/, BaseGamePlan& /*plan*/) {
    // The map's animal files add no rows yet.
    return {};
}

}  // namespace vrn
