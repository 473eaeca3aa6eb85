#include "app/commands/layerview.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/commands/tools.hpp"
#include "core/base/datadir.hpp"
#include "core/base/unicode.hpp"
#include "core/store/change.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Result<std::string> layer_values(const std::string& id, const std::string& path) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto data = app_data_dir();
    if (!data) return fail(std::move(data.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    auto converter = converter_exe_path();
    if (!converter) return fail(std::move(converter.error()));
    auto values = read_layer_values(*files, *converter, path, *data / "layeredit");
    if (!values) return fail(std::move(values.error()));
    return encode_layer_values(*values);
}

Result<std::string> paint_header(std::optional<std::string_view> raw, std::string_view name) {
    const auto visible = [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); };
    if (!raw || !std::all_of(raw->begin(), raw->end(), visible)) return fail_msg(fmt::format("Missing {}.", name));
    std::string bytes;
    bytes.reserve(raw->size());
    for (std::size_t i = 0; i < raw->size(); ++i) {
        const char c = (*raw)[i];
        if (c == '%' && i + 2 < raw->size()) {
            const int hi = hex_digit((*raw)[i + 1]);
            const int lo = hex_digit((*raw)[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += c;
    }
    return utf8_lossy(bytes);
}

Result<LayerImportResult> layer_paint_save(std::optional<std::string_view> map_header,
                                           std::optional<std::string_view> layer_header, std::string_view body) {
    auto id = paint_header(map_header, "x-map");
    if (!id) return fail(std::move(id.error()));
    auto path = paint_header(layer_header, "x-layer");
    if (!path) return fail(std::move(path.error()));
    auto painted = parse_layer_values(body);
    if (!painted) return fail(std::move(painted.error()));

    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, *id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    auto converter = converter_exe_path();
    if (!converter) return fail(std::move(converter.error()));
    auto data = app_data_dir();
    if (!data) return fail(std::move(data.error()));
    return run_change(lock, *ctx, fmt::format("Paint {}", *path), [&](Backup& backup) {
        return save_painted_layer(*files, backup, *converter, *path, painted->width, painted->height, painted->values,
                                  *data / "layeredit");
    });
}

Result<LayerPicture> layer_picture(const std::string& id, const std::string& path, std::optional<std::size_t> field) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto data = app_data_dir();
    if (!data) return fail(std::move(data.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    auto converter = converter_exe_path();
    if (!converter) return fail(std::move(converter.error()));
    return render_layer_picture(*files, *converter, path, *data / "farmmap", kLargestPictureSide, field);
}

Result<GroundAnglesResult> ground_angles(const std::string& id, std::uint8_t bits, bool apply) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    const GameEnv env = map_game_env(*ctx);
    if (!apply) return apply_ground_angles(*files, env, nullptr, bits);
    return run_change(lock, *ctx, fmt::format("Ground directions: {} angle channels", bits),
                      [&](Backup& backup) { return apply_ground_angles(*files, env, &backup, bits); });
}

}  // namespace vrn::commands
