#include "app/commands/checks.hpp"

#include "app/command.hpp"
#include "app/commands/tools.hpp"
#include "core/base/datadir.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;

Result<std::vector<MapLayerRow>> map_layers(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    // Without the converter the layers that need it are left out of the list.
    const fs::path converter = converter_exe_path().value_or(fs::path());
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    return list_map_layers(map->files, converter, *data_dir / "import-tmp" / "mapcheck");
}

namespace {

constexpr CommandRow rows[] = {
    command<&map_layers>("map_layers", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> check_commands() { return rows; }

}  // namespace vrn::commands
