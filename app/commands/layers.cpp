/*
 * Runs the layer commands as thin steps over the map store and the layer code. Commands that
 * change a layer go through change_map_layer, which finds the map's files and runs the work inside
 * run_change, handing it the change's Backup. The savegame conversion calls run_change itself,
 * because it works on paths given by the caller and needs only the map's context. Reading
 * statistics makes no change and so opens none.
 */
#include "app/commands/layers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

// Found by the JSON library through argument-dependent lookup, so it has to stay in the namespace
// of SavegameLine. Assigning a new object first drops whatever `json` held, and the ordered type
// keeps "text" before "status".
void to_json(nlohmann::ordered_json& json, const SavegameLine& line) {
    json = nlohmann::ordered_json::object();
    json["text"] = line.text;
    json["status"] = line.status;
}

}  // namespace vrn

namespace vrn::commands {

namespace {

// The change titles this file shows in the change history, and its one line of a skipped file.
constexpr struct {
    std::string_view expand = "Expand foliage layer to {} type-index channels";
    std::string_view reduce = "Reduce foliage layer to {} type-index channels";
    std::string_view repair = "Repair foliage layer (re-pack GDM to match i3d)";
    std::string_view widen_heaps = "Widen heap layer to {} heap type channels";
    std::string_view convert = "Convert savegame density maps";
    std::string_view skipped = "SKIPPED {}: {}";
} layer_texts;

// `op` gets the map's files and the change's Backup, and its Result is what run_change works from.
// A map that cannot be found fails before run_change is called, so no change is begun for it. T
// cannot be deduced from the arguments, so each caller names it.
template <class T, class Op>
Result<T> change_map_layer(const WorkLock& lock, const std::string& id, std::string_view title, Op&& op) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return run_change<T>(lock, map->ctx, title, [&](Backup& backup) { return op(map->files, backup); });
}

}  // namespace

Result<GdmStats> layer_stats(const WorkLock& lock, const std::string& id, const std::string& density_map_id) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return layer_pixel_stats(map->files, density_map_id);
}

Result<RepackResult> expand_layer(const WorkLock& lock, const std::string& id, const std::string& density_map_id,
                                  std::uint8_t type_bits) {
    // The title is formatted before the map is looked up. fmt prints a std::uint8_t as a number,
    // not a character: 6 gives "Expand foliage layer to 6 type-index channels".
    return change_map_layer<RepackResult>(lock, id, fmt::format(layer_texts.expand, type_bits),
                                          [&](const MapFiles& files, Backup& backup) {
                                              return expand_foliage_layer(files, backup, density_map_id, type_bits);
                                          });
}

Result<RepackResult> reduce_layer(const WorkLock& lock, const std::string& id, const std::string& density_map_id,
                                  std::uint8_t type_bits) {
    return change_map_layer<RepackResult>(lock, id, fmt::format(layer_texts.reduce, type_bits),
                                          [&](const MapFiles& files, Backup& backup) {
                                              return reduce_foliage_layer(files, backup, density_map_id, type_bits);
                                          });
}

Result<RepackResult> repair_layer(const WorkLock& lock, const std::string& id, const std::string& density_map_id) {
    return change_map_layer<RepackResult>(lock, id, layer_texts.repair, [&](const MapFiles& files, Backup& backup) {
        return repair_foliage_layer(files, backup, density_map_id);
    });
}

Result<HeapExpandReport> expand_heaps(const WorkLock& lock, const std::string& id, std::uint8_t type_bits) {
    return change_map_layer<HeapExpandReport>(
        lock, id, fmt::format(layer_texts.widen_heaps, type_bits),
        [&](const MapFiles& files, Backup& backup) { return apply_expand_heaps(files, backup, type_bits); });
}

Result<std::vector<SavegameLine>> convert_savegame_gdms(const WorkLock& lock, const std::string& id,
                                                        const std::vector<std::string>& paths, Layout from, Layout to) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return run_change<std::vector<SavegameLine>>(lock, *ctx, layer_texts.convert, [&](Backup& backup) {
        std::vector<SavegameLine> lines;
        // A path that fails becomes a "skipped" line and the loop goes on, so the answer has one
        // line per path in the order given. With three paths of which the second fails, the
        // statuses are done, skipped, done; no paths give an empty list. The lambda itself returns
        // success even when every path was skipped.
        for (const std::string& path : paths) {
            auto line = convert_savegame_gdm(backup, utf8_path(path), from, to);
            if (line)
                lines.push_back({std::move(*line), "done"});
            else
                lines.push_back({fmt::format(layer_texts.skipped, path, line.error().message()), "skipped"});
        }
        return Result<std::vector<SavegameLine>>(std::move(lines));
    });
}

namespace {

// The argument names stand in the order of each function's parameters, with the lock left out; a
// swapped pair of strings would still compile.
constexpr CommandRow layer_rows[] = {
    command<&convert_savegame_gdms>("convert_savegame_gdms", {"id", "paths", "from", "to"}, Lock::Work),
    command<&expand_heaps>("expand_heaps", {"id", "typeBits"}, Lock::Work),
    command<&expand_layer>("expand_layer", {"id", "densityMapId", "typeBits"}, Lock::Work),
    command<&layer_stats>("layer_stats", {"id", "densityMapId"}, Lock::Work),
    command<&reduce_layer>("reduce_layer", {"id", "densityMapId", "typeBits"}, Lock::Work),
    command<&repair_layer>("repair_layer", {"id", "densityMapId"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> layer_commands() { return layer_rows; }

}  // namespace vrn::commands
