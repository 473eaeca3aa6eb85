/*
 * Connects the required-mods and map-option commands to the core functions that do the work. A
 * handler resolves the map id with find_map and stops on its error; a read then queries the work
 * folder, while a change to the mod hands a lambda to run_change, which supplies the Backup the
 * lambda passes on. Choosing an option is different: it writes the library record and goes without
 * run_change. The row table at the end binds command names and argument keys to the handlers.
 */
#include "app/commands/mods.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "core/base/datadir.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/change.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

// The order of the required() calls is part of the format: a request sent as an array is read by
// position, so moving a line here changes which value lands in which field. No call is checked on
// its own; done() gives the Status for the whole record.
Status decode_json(const nlohmann::ordered_json& json, AddRequest& out) {
    JsonRecord record(json, "AddRequest");
    record.required("from", out.from)
        .required("map_id", out.map_id)
        .required("title", out.title)
        .required("folder", out.folder)
        .required("own_scene", out.own_scene);
    return record.done();
}

// The key is written as null first, so it is present with or without a warning.
void to_json(nlohmann::ordered_json& json, const OptionSelected& selected) {
    json = nlohmann::ordered_json{{"warning", nullptr}};
    if (selected.warning) json["warning"] = *selected.warning;
}

// The plan goes first because ordered_json keeps insertion order: its fields lead and warning
// follows them.
void to_json(nlohmann::ordered_json& json, const OptionRemoved& removed) {
    to_json(json, removed.plan);
    json["warning"] = nullptr;
    if (removed.warning) json["warning"] = *removed.warning;
}

}  // namespace vrn

namespace vrn::commands {

namespace {

// What this file says to the user, change titles included.
constexpr struct {
    std::string_view no_such_map = "The mod has no map with the id {} any more.";
    std::string_view remove_mods = "Remove {}";
    std::string_view declare_mods = "List {} as dependencies";
    std::string_view declare_mod = "List {} as a dependency";
    std::string_view required_mod = "required mod";
    std::string_view mod = "mod";
    std::string_view add_option = "Add map option {}";
    std::string_view remove_option = "Remove map option {}";
} mod_texts;

}  // namespace

// The count is the number of names asked for, taken before the work runs. Two equal names count as
// 2.
std::string mods_remove_title(std::uint64_t count) {
    return fmt::format(mod_texts.remove_mods, plural_count(count, mod_texts.required_mod));
}

std::string mods_declare_title(std::uint64_t count) {
    // Only a count of 1 takes the singular sentence; 0 and 2 both end in "as dependencies".
    const std::string_view text = count == 1 ? mod_texts.declare_mod : mod_texts.declare_mods;
    // The text is picked at run time, so fmt cannot check it at compile time and needs
    // fmt::runtime. Both candidates must keep exactly one placeholder.
    return fmt::format(fmt::runtime(text), plural_count(count, mod_texts.mod));
}

Result<std::vector<RequiredMod>> mods_list(const WorkLock& lock, const std::string& id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    const GameEnv env = map_game_env(*ctx);
    return list_required_mods(ctx->work_dir, env.mod_name, env.mods_dirs);
}

Result<RemovedMods> mods_remove(const WorkLock& lock, const std::string& id, const std::vector<std::string>& names) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return run_change(lock, *ctx, mods_remove_title(names.size()),
                      [&](Backup& backup) { return remove_required_mods(ctx->work_dir, backup, names); });
}

// The number answered comes from declare_required_mods, whereas the title uses names.size();
// nothing here makes the two equal.
Result<std::uint64_t> mods_declare(const WorkLock& lock, const std::string& id, const std::vector<std::string>& names) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return run_change(lock, *ctx, mods_declare_title(names.size()),
                      [&](Backup& backup) { return declare_required_mods(ctx->work_dir, backup, names); });
}

Result<std::vector<MapOption>> map_options_get(const WorkLock& lock, const std::string& id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return read_map_options(ctx->work_dir);
}

Result<OptionSelected> map_option_select(const WorkLock& lock, const std::string& id, const std::string& map_id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto options = read_map_options(ctx->work_dir);
    if (!options) return fail(std::move(options.error()));
    // Checked before the library is loaded, so an id that the mod does not list leaves the stored
    // choice as it was.
    if (std::none_of(options->begin(), options->end(), [&](const MapOption& o) { return o.map_id == map_id; })) {
        return fail_msg(fmt::format(mod_texts.no_such_map, map_id));
    }
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    Library library = load_library(*data_dir);
    // The entry refers into library, so this assignment changes the object that save_library
    // writes next.
    if (auto entry = find_library_map(library, id)) (*entry)->active_map = map_id;
    if (auto saved = save_library(library, *data_dir); !saved) return fail(std::move(saved.error()));
    // Comes after the save because the refresh gets only the id and the work folder, not the
    // library edited here: the choice has to be on disk by then.
    return OptionSelected{refresh_after_change(id, ctx->work_dir)};
}

Result<AddResult> map_option_add(const WorkLock& lock, const std::string& id, const AddRequest& request) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    // Only the title uses the trimmed id; the request goes to add_map_option as it came. A map_id
    // of " Map2 " gives "Add map option Map2".
    const std::string title = fmt::format(mod_texts.add_option, trim_white_space(request.map_id));
    return run_change(lock, *ctx, title,
                      [&](Backup& backup) { return add_map_option(ctx->work_dir, backup, request); });
}

// Asks for the plan alone: no run_change and no Backup, unlike map_option_remove, which carries a
// removal out.
Result<RemovalPlan> map_option_removal(const WorkLock& lock, const std::string& id, std::uint64_t index) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return removal_plan(ctx->work_dir, map_game_env(*ctx), static_cast<std::size_t>(index));
}

Result<OptionRemoved> map_option_remove(const WorkLock& lock, const std::string& id, std::uint64_t index,
                                        const std::string& map_id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    const GameEnv env = map_game_env(*ctx);
    auto plan = run_change(lock, *ctx, fmt::format(mod_texts.remove_option, map_id), [&](Backup& backup) {
        return remove_map_option(ctx->work_dir, env, backup, static_cast<std::size_t>(index), map_id);
    });
    // A failed change returns here, so the refresh below runs only for a removal that stood.
    if (!plan) return fail(std::move(plan.error()));
    // The removed map may have been the chosen one: the entry then describes the first left.
    return OptionRemoved{std::move(*plan), refresh_after_change(id, ctx->work_dir)};
}

namespace {

// The keys stand in the order of the handler's parameters after the lock, so "mapId" feeds map_id.
// A new or reordered parameter needs the same edit in its row.
constexpr CommandRow mod_rows[] = {
    command<&map_option_add>("map_option_add", {"id", "request"}, Lock::Work),
    command<&map_option_removal>("map_option_removal", {"id", "index"}, Lock::Work),
    command<&map_option_remove>("map_option_remove", {"id", "index", "mapId"}, Lock::Work),
    command<&map_option_select>("map_option_select", {"id", "mapId"}, Lock::Work),
    command<&map_options_get>("map_options_get", {"id"}, Lock::Work),
    command<&mods_declare>("mods_declare", {"id", "names"}, Lock::Work),
    command<&mods_list>("mods_list", {"id"}, Lock::Work),
    command<&mods_remove>("mods_remove", {"id", "names"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> mods_commands() { return mod_rows; }

}  // namespace vrn::commands
