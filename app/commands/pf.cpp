/*
 * Runs the Precision Farming commands on one map. Each handler opens the map's files by id through
 * find_map_files; the status is read straight from them, while saving, setting the soil map and
 * removing go through pf_change. That helper runs the work as one titled change and returns its
 * PfReport.
 */
#include "app/commands/pf.hpp"

#include "app/shell/command.hpp"
#include "app/commands/tools.hpp"
#include "core/base/datadir.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace {

constexpr std::string_view kPfSaveTitle = "Change Precision Farming settings";
constexpr std::string_view kSoilTitle = "Set Precision Farming soil map";
constexpr std::string_view kRemoveTitle = "Remove Precision Farming";

// One change of the map; a backup that could not be closed afterwards becomes a note.
template <class Work>
Result<PfReport> pf_change(const WorkLock& lock, const OpenedMap& map, std::string_view title, Work&& work) {
    // The result holds the work's value beside an optional backup_warning, which keeps a change
    // that stands apart from one that failed.
    auto made = run_change_keeping<PfReport>(lock, map.ctx, title, std::forward<Work>(work));
    if (!made) return fail(std::move(made.error()));
    // Added behind the notes the work itself put into the report.
    if (made->backup_warning) made->value.notes.push_back(*made->backup_warning);
    // The value is a member of made, so it would be copied without the explicit move.
    return std::move(made->value);
}

}  // namespace

Result<PfStatus> pf_status(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return read_pf_status(map->files, existing_folders(map->ctx.settings.mods_dirs));
}

Result<PfReport> pf_save(const WorkLock& lock, const std::string& id, const Config& config) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return pf_change(lock, *map, kPfSaveTitle,
                     [&](Backup& backup) { return save_pf_config(map->files, backup, config); });
}

Result<PfReport> pf_set_soil(const WorkLock& lock, const std::string& id, const SoilRequest& request) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    // Without the converter the path stays empty: only the sources that need it fail.
    const std::filesystem::path converter = converter_exe_path().value_or(std::filesystem::path());
    // Unlike a missing converter, a missing data folder ends the command, and does so before the
    // change is started.
    const auto data = app_data_dir();
    if (!data) return fail(data.error());
    const auto mods = existing_folders(map->ctx.settings.mods_dirs);
    // The lambda borrows the locals above by reference; they outlive the pf_change call that uses
    // them.
    return pf_change(lock, *map, kSoilTitle, [&](Backup& backup) {
        return set_soil_map(map->files, backup, converter, *data / "pf", mods, request);
    });
}

Result<PfReport> pf_remove(const WorkLock& lock, const std::string& id, const RemoveRequest& request) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return pf_change(lock, *map, kRemoveTitle, [&](Backup& backup) { return remove_pf(map->files, backup, request); });
}

namespace {

// Even the read-only pf_status is listed with Lock::Work, because its handler takes a WorkLock as
// well.
constexpr CommandRow pf_rows[] = {
    command<&pf_remove>("pf_remove", {"id", "request"}, Lock::Work),
    command<&pf_save>("pf_save", {"id", "config"}, Lock::Work),
    command<&pf_set_soil>("pf_set_soil", {"id", "request"}, Lock::Work),
    command<&pf_status>("pf_status", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> pf_commands() { return pf_rows; }

}  // namespace vrn::commands
