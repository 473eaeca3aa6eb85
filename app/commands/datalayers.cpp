/*
 * Lists a map's data layers, exports one as a PNG, imports a PNG over one and copies one into the
 * map. Each request opens the map's files under the work lock; export and import also need the
 * layer tools, which supply the converter and the data folder. Calls that change the map run
 * inside run_change, which hands them the backup, while listing, exporting and previewing an
 * import go without one.
 */
#include "app/commands/datalayers.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "app/shell/command.hpp"
#include "app/commands/tools.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/layers/layercopy.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

// The change titles this file shows in the change history.
constexpr struct {
    std::string_view import = "Replace {} from PNG";
    std::string_view localize = "Copy {} into the map";
} datalayer_texts;

}  // namespace

Result<std::vector<DataLayer>> data_layers(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return list_data_layers(map->files);
}

Result<std::string> layer_export(const WorkLock& lock, const std::string& id, const std::string& path) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    auto tools = find_layer_tools();
    if (!tools) return fail(std::move(tools.error()));
    // Each map id has its own export folder: the id abc exports into exports/abc under the data
    // folder, so layers of the same name from maps with different ids don't share a folder.
    const fs::path out_dir = tools->data_dir / "exports" / utf8_path(map->ctx.entry.id);
    auto png = export_layer_png(map->files, tools->converter, path, out_dir);
    if (!png) return fail(std::move(png.error()));
    return utf8_lossy(png->string());
}

Result<LayerImportResult> layer_import(const WorkLock& lock, const std::string& id, const std::string& path,
                                       const std::string& png, bool apply) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    auto tools = find_layer_tools();
    if (!tools) return fail(std::move(tools.error()));
    const fs::path scratch = tools->data_dir / "import-tmp";
    // The null backup makes this a preview. It still gets the converter and the scratch folder, so
    // missing tools fail a preview too.
    if (!apply) return import_layer_png(map->files, nullptr, tools->converter, path, utf8_path(png), scratch);
    return run_change<LayerImportResult>(
        lock, map->ctx, fmt::format(datalayer_texts.import, path), [&](Backup& backup) {
            return import_layer_png(map->files, &backup, tools->converter, path, utf8_path(png), scratch);
        });
}

Result<std::string> layer_localize(const WorkLock& lock, const std::string& id, const std::string& path) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    // The copy is made without the converter, so the layer tools are not looked up. There is no
    // preview path here: a call goes straight to a recorded change.
    return run_change<std::string>(lock, map->ctx, fmt::format(datalayer_texts.localize, path),
                                   [&](Backup& backup) { return localize_layer(map->files, backup, path); });
}

namespace {

constexpr CommandRow datalayer_rows[] = {
    command<&data_layers>("data_layers", {"id"}, Lock::Work),
    command<&layer_export>("layer_export", {"id", "path"}, Lock::Work),
    command<&layer_import>("layer_import", {"id", "path", "png", "apply"}, Lock::Work),
    command<&layer_localize>("layer_localize", {"id", "path"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> datalayer_commands() { return datalayer_rows; }

}  // namespace vrn::commands
