#include "app/commands/layerview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

#include "app/shell/command.hpp"
#include "app/commands/tools.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/percent.hpp"
#include "core/base/scratch.hpp"
#include "core/base/unicode.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "platform/memory.hpp"

namespace vrn::commands {

namespace fs = std::filesystem;

namespace {

// What this file says to the user, change titles included.
constexpr struct {
    std::string_view missing_header = "Missing {}.";
    std::string_view paint = "Paint {}";
    std::string_view ground_angles = "Ground directions: {} angle channels";
} layerview_texts;

std::optional<std::string_view> header(const std::optional<std::string>& raw) {
    return raw ? std::optional<std::string_view>(*raw) : std::nullopt;
}

// Whether a paint body says it is JSON ("application/json", any letter case, any parameters).
bool paint_body_is_json(const std::optional<std::string>& content_type) {
    if (!content_type) return false;
    const std::string_view type = trim_white_space(std::string_view(*content_type).substr(0, content_type->find(';')));
    return ascii_lower(type) == "application/json";
}

// The body's bytes, taken from the request where the call lets them go (no copy), else copied.
std::string take_body(const Call& call) {
    if (call.body_storage == nullptr) return std::string(call.body);
    std::string bytes = std::move(*call.body_storage);
    drop_body(call);
    return bytes;
}

// The painted values from the body, raw bytes or a JSON array of them; read before the lock is
// taken. Raw bytes stay where they arrived and are read in place.
Result<PaintedValues> painted_values_of(const Call& call) {
    if (!paint_body_is_json(call.raw_content_type)) return parse_layer_values(take_body(call));
    auto bytes = layer_values_from_json(call.body);
    drop_body(call);
    if (!bytes) return fail(std::move(bytes.error()));
    return parse_layer_values(std::move(*bytes));
}

}  // namespace

Result<RawBytes> layer_values(const WorkLock& lock, const std::string& id, const std::string& path) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    auto tools = find_layer_tools();
    if (!tools) return fail(std::move(tools.error()));
    auto form = read_layer_values_form(map->files, tools->converter, path, tools->data_dir / "layeredit");
    platform::return_free_memory();
    if (!form) return fail(std::move(form.error()));
    return RawBytes{std::move(*form)};
}

Result<std::string> paint_header(std::optional<std::string_view> raw, std::string_view name) {
    const auto visible = [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); };
    if (!raw || !std::all_of(raw->begin(), raw->end(), visible))
        return fail_msg(fmt::format(layerview_texts.missing_header, name));
    const std::string bytes = percent_decoded(*raw, false);
    return utf8_lossy(bytes);
}

Result<LayerImportResult> layer_paint_save(DeferredWorkLock& deferred, const Call& call) {
    auto id = paint_header(header(call.raw_map_header), "x-map");
    if (!id) return fail(std::move(id.error()));
    auto path = paint_header(header(call.raw_layer_header), "x-layer");
    if (!path) return fail(std::move(path.error()));
    auto painted = painted_values_of(call);
    if (!painted) return fail(std::move(painted.error()));

    const WorkLock& lock = deferred.take();
    auto map = find_map_files(lock, *id);
    if (!map) return fail(std::move(map.error()));
    auto tools = find_layer_tools();
    if (!tools) return fail(std::move(tools.error()));
    auto saved = run_change(lock, map->ctx, fmt::format(layerview_texts.paint, *path), [&](Backup& backup) {
        return save_painted_layer(map->files, backup, tools->converter, *path, painted->width, painted->height,
                                  painted->values(), tools->data_dir / "layeredit");
    });
    std::string().swap(painted->form);  // gone before the memory is handed back
    platform::return_free_memory();
    return saved;
}

Result<LayerPicture> layer_picture(const std::string& id, const std::string& path, std::optional<std::size_t> field) {
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    auto tools = find_layer_tools();
    if (!tools) return fail(std::move(tools.error()));
    // Pictures are read side by side: each call lets the converter write in a folder of its own,
    // which goes with what is left in it once the picture is made.
    static std::atomic<std::uint64_t> calls{0};
    auto picture = [&]() -> Result<LayerPicture> {
        const auto scratch =
            ScratchFolder::at(tools->data_dir / "farmmap" / utf8_path(fmt::format("{}", calls.fetch_add(1))));
        if (!scratch) return fail(scratch.error());
        return render_layer_picture(*files, tools->converter, path, scratch->path(), kLargestPictureSide, field);
    }();
    platform::return_free_memory();
    return picture;
}

Result<GroundAnglesResult> ground_angles(const WorkLock& lock, const std::string& id, std::uint8_t bits, bool apply) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    const GameEnv env = map_game_env(map->ctx);
    if (!apply) return apply_ground_angles(map->files, env, nullptr, bits);
    return run_change(lock, map->ctx, fmt::format(layerview_texts.ground_angles, bits),
                      [&](Backup& backup) { return apply_ground_angles(map->files, env, &backup, bits); });
}

namespace {

constexpr CommandRow layerview_rows[] = {
    command<&ground_angles>("ground_angles", {"id", "bits", "apply"}, Lock::Work),
    command<&layer_paint_save>("layer_paint_save", {}, Lock::Deferred),
    command<&layer_picture>("layer_picture", {"id", "path", "field?"}, Lock::None),
    command<&layer_values>("layer_values", {"id", "path"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> layerview_commands() { return layerview_rows; }

}  // namespace vrn::commands
