#pragma once
// The run steps of the fixes that change the map's own files through its located descriptor, map
// XML and i3d: the map entry, the map size, farmlands, layers and foliage names.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/store/backup.hpp"

namespace vrn {

// Runs the map-level fix `id`; none when `id` is not one of them. Fails when the map's files
// cannot be located or the fix's step fails.
std::optional<Result<FixDone>> run_map_fix(std::string_view id, const std::filesystem::path& work_dir,
                                           const GameEnv& env, Backup& backup, const FixRunOptions& options);

}  // namespace vrn
