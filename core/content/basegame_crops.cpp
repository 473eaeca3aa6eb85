// The crops of the base-game comparison: the map's own copies of the game's crop files against
// the game's, with their calendars.

#include "core/content/basegame.hpp"

namespace vrn {

void compare_fruit_types(const MapFiles& /*files*/, const GameEnv& /*env*/, const std::filesystem::path& /*game_data_dir*/,
                         const MapDocs& /*docs*/, std::string_view /*base_map*/, BaseGamePlan& /*plan*/) {
    // The map's crops add no rows yet.
}

}  // namespace vrn
