#include "app/commands/datalayers.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "app/commands/tools.hpp"
#include "core/base/datadir.hpp"
#include "core/base/unicode.hpp"
#include "core/layers/layercopy.hpp"
#include "core/store/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

struct Opened {
    MapContext ctx;
    MapFiles files;
};

Result<Opened> open(const WorkLock& lock, const std::string& id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    return Opened{std::move(*ctx), std::move(*files)};
}

}  // namespace

Result<std::vector<DataLayer>> data_layers(const std::string& id) {
    const auto lock = WorkLock::take();
    auto map = open(lock, id);
    if (!map) return fail(std::move(map.error()));
    return list_data_layers(map->files);
}

Result<std::string> layer_export(const std::string& id, const std::string& path) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto data = app_data_dir();
    if (!data) return fail(std::move(data.error()));
    const fs::path out_dir = *data / "exports" / fs::path(ctx->entry.id);
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    auto converter = converter_exe_path();
    if (!converter) return fail(std::move(converter.error()));
    auto png = export_layer_png(*files, *converter, path, out_dir);
    if (!png) return fail(std::move(png.error()));
    return utf8_lossy(png->string());
}

Result<LayerImportResult> layer_import(const std::string& id, const std::string& path, const std::string& png,
                                       bool apply) {
    const auto lock = WorkLock::take();
    auto map = open(lock, id);
    if (!map) return fail(std::move(map.error()));
    auto converter = converter_exe_path();
    if (!converter) return fail(std::move(converter.error()));
    auto data = app_data_dir();
    if (!data) return fail(std::move(data.error()));
    const fs::path scratch = *data / "import-tmp";
    if (!apply) return import_layer_png(map->files, nullptr, *converter, path, fs::path(png), scratch);
    return run_change<LayerImportResult>(lock, map->ctx, fmt::format("Replace {} from PNG", path), [&](Backup& backup) {
        return import_layer_png(map->files, &backup, *converter, path, fs::path(png), scratch);
    });
}

Result<std::string> layer_localize(const std::string& id, const std::string& path) {
    const auto lock = WorkLock::take();
    auto map = open(lock, id);
    if (!map) return fail(std::move(map.error()));
    return run_change<std::string>(lock, map->ctx, fmt::format("Copy {} into the map", path),
                                   [&](Backup& backup) { return localize_layer(map->files, backup, path); });
}

}  // namespace vrn::commands
