#include "app/commands/layers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/store/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const SavegameLine& line) {
    json = nlohmann::ordered_json::object();
    json["text"] = line.text;
    json["status"] = line.status;
}

}  // namespace vrn

namespace vrn::commands {

namespace {

template <class T, class Op>
Result<T> change_map_layer(const std::string& id, std::string_view title, Op&& op) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    return run_change<T>(lock, *ctx, title, [&](Backup& backup) { return op(*files, backup); });
}

}  // namespace

Result<GdmStats> layer_stats(const std::string& id, const std::string& density_map_id) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    return layer_pixel_stats(*files, density_map_id);
}

Result<RepackResult> expand_layer(const std::string& id, const std::string& density_map_id, std::uint8_t type_bits) {
    return change_map_layer<RepackResult>(
        id, fmt::format("Expand foliage layer to {} type-index channels", type_bits),
        [&](const MapFiles& files, Backup& backup) { return expand_foliage_layer(files, backup, density_map_id, type_bits); });
}

Result<RepackResult> reduce_layer(const std::string& id, const std::string& density_map_id, std::uint8_t type_bits) {
    return change_map_layer<RepackResult>(
        id, fmt::format("Reduce foliage layer to {} type-index channels", type_bits),
        [&](const MapFiles& files, Backup& backup) { return reduce_foliage_layer(files, backup, density_map_id, type_bits); });
}

Result<RepackResult> repair_layer(const std::string& id, const std::string& density_map_id) {
    return change_map_layer<RepackResult>(
        id, "Repair foliage layer (re-pack GDM to match i3d)",
        [&](const MapFiles& files, Backup& backup) { return repair_foliage_layer(files, backup, density_map_id); });
}

Result<HeapExpandReport> expand_heaps(const std::string& id, std::uint8_t type_bits) {
    return change_map_layer<HeapExpandReport>(
        id, fmt::format("Widen heap layer to {} heap type channels", type_bits),
        [&](const MapFiles& files, Backup& backup) { return apply_expand_heaps(files, backup, type_bits); });
}

Result<std::vector<SavegameLine>> convert_savegame_gdms(const std::string& id, const std::vector<std::string>& paths,
                                                        Layout from, Layout to) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return run_change<std::vector<SavegameLine>>(lock, *ctx, "Convert savegame density maps", [&](Backup& backup) {
        std::vector<SavegameLine> lines;
        for (const std::string& path : paths) {
            auto line = convert_savegame_gdm(backup, std::filesystem::path(path), from, to);
            if (line) lines.push_back({std::move(*line), "done"});
            else lines.push_back({fmt::format("SKIPPED {}: {}", path, line.error().message()), "skipped"});
        }
        return Result<std::vector<SavegameLine>>(std::move(lines));
    });
}

}  // namespace vrn::commands
