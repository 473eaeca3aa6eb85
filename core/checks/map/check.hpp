#pragma once
// The map check: how the parts of a map fit together, checked the way the game checks them while
// it loads the map. The driver runs the checks in the order the game meets what they check, joins
// their findings and puts errors first, then warnings, then the rest. It changes nothing.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/checks/finding.hpp"
#include "core/checks/layer/fixfacts.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// The title of the job a check runs as when no other job runs.
inline constexpr std::string_view map_check_job_title = "Checking the map";

// `converter` is the GRLE converter's path, empty when it cannot be found (the checks that need
// it then say so in their own way); `scratch` is where those checks have it write; `layer_fix_facts`
// says what the layer fixes would do, for the layer findings' advice (the fixes' layer_fix_facts).
// Never fails.
std::vector<MapCheckFinding> map_check_run(const MapFiles& files, const GameEnv& env,
                                           const std::filesystem::path& converter, const std::filesystem::path& scratch,
                                           LayerFixFactsFn layer_fix_facts);

}  // namespace vrn
