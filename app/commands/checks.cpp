#include "app/commands/checks.hpp"

#include "app/shell/command.hpp"
#include "app/commands/tools.hpp"
#include "core/base/datadir.hpp"
#include "core/checks/map/check.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/formats/readonce.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

// Where the checks that run the GRLE converter have it write.
fs::path check_scratch_dir(const fs::path& data_dir) { return data_dir / "import-tmp" / "mapcheck"; }

}  // namespace

Result<std::vector<MapCheckFinding>> map_check(const WorkLock& lock, const std::string& id) {
    // Locating the map reads modDesc.xml and map.xml, which the check reads again: once for both.
    const ReadOnceScope read_once;
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    // Without the converter the layer-based checks report what they could not read.
    const fs::path converter = converter_exe_path().value_or(fs::path());
    const GameEnv env = map_game_env(map->ctx);
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    return map_check_run(map->files, env, converter, check_scratch_dir(*data_dir), layer_fix_facts);
}

Result<std::vector<MapLayerRow>> map_layers(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    // Without the converter the layers that need it are left out of the list.
    const fs::path converter = converter_exe_path().value_or(fs::path());
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    return list_map_layers(map->files, converter, check_scratch_dir(*data_dir));
}

namespace {

constexpr CommandRow check_rows[] = {
    command<&map_check>("map_check", {"id"}, Lock::Work),
    command<&map_layers>("map_layers", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> check_commands() { return check_rows; }

}  // namespace vrn::commands
