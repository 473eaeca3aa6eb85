#include "app/commands/map.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/command.hpp"
#include "core/base/unicode.hpp"
#include "core/layers/foliagetype.hpp"
#include "core/mods/mods.hpp"
#include "core/store/change.hpp"
#include "core/store/library_json.hpp"
#include "core/store/mapcontext.hpp"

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
    if (a.recovered) json["recovered"] = *a.recovered;
}

}  // namespace vrn

namespace vrn::commands {

namespace {

// The change title this file shows in the change history.
constexpr struct {
    std::string_view add_foliage_type = "Add foliage type {}";
} map_texts;

}  // namespace

Result<OpenMapAnswer> open_map(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    const MapContext& ctx = map->ctx;
    auto info = read_foliage_layers(map->files);
    if (!info) return fail(std::move(info.error()));
    auto overview = map_info_report(map->files, *info);
    if (!overview) return fail(std::move(overview.error()));

    const GameEnv env = map_game_env(ctx);
    std::vector<std::filesystem::path> lists;
    for (const auto& [kind, path] : map->files.default_lists) lists.push_back(path);
    OpenMapAnswer answer{ctx.entry, std::move(*info), std::move(*overview), 0, 0, {}, ctx.recovered};
    answer.required_mods = count_required_mods(ctx.work_dir, env.mod_name, lists);
    if (auto options = read_map_options(ctx.work_dir)) answer.options = std::move(*options);
    answer.backups = list_backups(ctx.backups_dir).size();
    return answer;
}

Result<std::string> add_foliage_type(const WorkLock& lock, const std::string& id, const std::string& density_map_id,
                                     const std::string& name, const std::string& xml, bool register_fruit) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    const std::string title = fmt::format(map_texts.add_foliage_type, trim_white_space(name));
    return run_change(lock, map->ctx, title, [&](Backup& backup) {
        return add_foliage_type_to_layer(map->files, backup, density_map_id, name, xml, register_fruit);
    });
}

namespace {

constexpr CommandRow map_rows[] = {
    command<&add_foliage_type>("add_foliage_type", {"id", "densityMapId", "name", "xml", "registerFruit"}, Lock::Work),
    command<&open_map>("open_map", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> map_commands() { return map_rows; }

}  // namespace vrn::commands
