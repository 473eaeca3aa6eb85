#include "app/commands/mods.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/datadir.hpp"
#include "core/base/unicode.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

namespace {

std::string json_type_text(const nlohmann::ordered_json& v) {
    switch (v.type()) {
        case nlohmann::ordered_json::value_t::null: return "null";
        case nlohmann::ordered_json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned: return fmt::format("integer `{}`", v.dump());
        case nlohmann::ordered_json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
        case nlohmann::ordered_json::value_t::string: return fmt::format("string {}", v.dump());
        case nlohmann::ordered_json::value_t::array: return "sequence";
        case nlohmann::ordered_json::value_t::object: return "map";
        default: return "value";
    }
}

}  // namespace

Result<std::vector<RequiredMod>> mods_list(const std::string& id) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    const GameEnv env = map_game_env(*ctx);
    return list_required_mods(ctx->work_dir, env.mod_name, env.mods_dirs);
}

Result<RemovedMods> mods_remove(const std::string& id, const std::vector<std::string>& names) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return run_change(lock, *ctx, fmt::format("Remove {} required mod(s)", names.size()),
                      [&](Backup& backup) { return remove_required_mods(ctx->work_dir, backup, names); });
}

Result<std::uint64_t> mods_declare(const std::string& id, const std::vector<std::string>& names) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return run_change(lock, *ctx, fmt::format("List {} mod(s) as dependencies", names.size()),
                      [&](Backup& backup) { return declare_required_mods(ctx->work_dir, backup, names); });
}

Result<std::vector<MapOption>> map_options_get(const std::string& id) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return read_map_options(ctx->work_dir);
}

Status map_option_select(const std::string& id, const std::string& map_id) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto options = read_map_options(ctx->work_dir);
    if (!options) return fail(std::move(options.error()));
    if (std::none_of(options->begin(), options->end(), [&](const MapOption& o) { return o.map_id == map_id; })) {
        return fail_msg(fmt::format("The mod has no map with the id {} any more.", map_id));
    }
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    for (MapEntry& entry : library.maps) {
        if (entry.id == id) {
            entry.active_map = map_id;
            break;
        }
    }
    if (auto saved = save_library(library, *data_dir); !saved) return saved;
    return refresh_library_entry_in(*data_dir, id, ctx->work_dir);
}

Result<AddResult> map_option_add(const std::string& id, const AddRequest& request) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    const std::string title = fmt::format("Add map option {}", trim_white_space(request.map_id));
    return run_change(lock, *ctx, title, [&](Backup& backup) { return add_map_option(ctx->work_dir, backup, request); });
}

Result<RemovalPlan> map_option_removal(const std::string& id, std::uint64_t index) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return removal_plan(ctx->work_dir, map_game_env(*ctx), static_cast<std::size_t>(index));
}

Result<RemovalPlan> map_option_remove(const std::string& id, std::uint64_t index, const std::string& map_id) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    const GameEnv env = map_game_env(*ctx);
    auto plan = run_change(lock, *ctx, fmt::format("Remove map option {}", map_id), [&](Backup& backup) {
        return remove_map_option(ctx->work_dir, env, backup, static_cast<std::size_t>(index), map_id);
    });
    if (!plan) return plan;
    // The removed map may have been the chosen one: the entry then describes the first left.
    if (auto refreshed = refresh_library_entry(id, ctx->work_dir); !refreshed) return fail(std::move(refreshed.error()));
    return plan;
}

Result<AddRequest> add_request_from_json(const nlohmann::ordered_json& json) {
    if (!json.is_object()) return fail_msg(fmt::format("invalid type: {}, expected struct AddRequest", json_type_text(json)));
    auto field = [&](const char* key) -> Result<const nlohmann::ordered_json*> {
        const auto it = json.find(key);
        if (it == json.end()) return fail_msg(fmt::format("missing field `{}`", key));
        return &*it;
    };
    AddRequest request;
    auto from = field("from");
    if (!from) return fail(std::move(from.error()));
    if (!(*from)->is_number_unsigned() && !((*from)->is_number_integer() && (*from)->get<std::int64_t>() >= 0)) {
        return fail_msg(fmt::format("invalid type: {}, expected u64", json_type_text(**from)));
    }
    request.from = (*from)->get<std::uint64_t>();
    for (auto [key, target] : {std::pair{"map_id", &request.map_id}, std::pair{"title", &request.title},
                               std::pair{"folder", &request.folder}}) {
        auto v = field(key);
        if (!v) return fail(std::move(v.error()));
        if (!(*v)->is_string()) return fail_msg(fmt::format("invalid type: {}, expected a string", json_type_text(**v)));
        *target = (*v)->get<std::string>();
    }
    auto own = field("own_scene");
    if (!own) return fail(std::move(own.error()));
    if (!(*own)->is_boolean()) return fail_msg(fmt::format("invalid type: {}, expected a boolean", json_type_text(**own)));
    request.own_scene = (*own)->get<bool>();
    return request;
}

}  // namespace vrn::commands
