#include "app/commands/map.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/unicode.hpp"
#include "core/layers/foliagetype.hpp"
#include "core/mods/mods.hpp"
#include "core/store/change.hpp"
#include "core/store/library_json.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const OpenMapAnswer& a) {
    json = nlohmann::ordered_json::object();
    json["entry"] = a.entry;
    json["info"] = a.info;
    json["overview"] = nlohmann::ordered_json::array();
    for (const OverviewGroup& g : a.overview) json["overview"].push_back(g);
    json["backups"] = a.backups;
    json["required_mods"] = a.required_mods;
    json["options"] = nlohmann::ordered_json::array();
    for (const MapOption& o : a.options) json["options"].push_back(o);
}

}  // namespace vrn

namespace vrn::commands {

Result<OpenMapAnswer> open_map(const std::string& id) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    auto info = read_foliage_layers(*files);
    if (!info) return fail(std::move(info.error()));
    auto overview = map_info_report(*files, *info);
    if (!overview) return fail(std::move(overview.error()));

    const GameEnv env = map_game_env(*ctx);
    std::vector<std::filesystem::path> lists;
    for (const auto& [kind, path] : files->default_lists) lists.push_back(path);
    OpenMapAnswer answer{ctx->entry, std::move(*info), std::move(*overview), 0, 0, {}};
    answer.required_mods = count_required_mods(ctx->work_dir, env.mod_name, lists);
    if (auto options = read_map_options(ctx->work_dir)) answer.options = std::move(*options);
    answer.backups = list_backups(ctx->backups_dir).size();
    return answer;
}

Result<std::string> add_foliage_type(const std::string& id, const std::string& density_map_id, const std::string& name,
                                     const std::string& xml, bool register_fruit) {
    const auto lock = WorkLock::take();
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    return run_change(lock, *ctx, fmt::format("Add foliage type {}", trim_white_space(name)), [&](Backup& backup) {
        return add_foliage_type_to_layer(*files, backup, density_map_id, name, xml, register_fruit);
    });
}

}  // namespace vrn::commands
