/*
 * Answers the game-log window's requests for the map it is linked to: fixes planned from the log,
 * and the map's tree limit. Planning and applying share one lookup that resolves the linked map
 * and builds the planner's input. The two commands that change files write through a Backup that
 * run_change_keeping hands them, and emit map-changed only once that has succeeded. Errors travel
 * back as failed Results, so a command stops at its first failing step.
 */
#include "app/gamelog/gamelogfix.hpp"

#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "app/commands/tools.hpp"
#include "app/shell/events.hpp"
#include "app/gamelog/gamelog.hpp"
#include "core/base/datadir.hpp"
#include "core/fixes/gamelog/fixes.hpp"
#include "core/fixes/steps/treelimit.hpp"
#include "core/store/change.hpp"

namespace vrn::commands {

namespace {

constexpr std::string_view kFixTitle = "Fix from the game log";
constexpr std::string_view kTreeTitle = "Raise the tree limit";

void send_map_changed(const MapContext& ctx) {
    emit_event("main", "map-changed", nlohmann::json({{"id", ctx.entry.id}}).dump());
}

// Kept as a pair because applying needs both halves: map.ctx for the backup and the event, context
// for the planner.
struct LinkedMap {
    OpenedMap map;
    LogFixContext context;
};

// The map the game-log window is linked to, with what the planner needs of it.
Result<LinkedMap> linked_fix_context(const WorkLock& lock) {
    const auto link = linked_map();
    if (!link) return fail_msg("Open the map in the main window first.");
    auto opened = find_map_files(lock, link->id);
    if (!opened) return fail(std::move(opened.error()));
    const auto data = app_data_dir();
    if (!data) return fail(data.error());
    // Built before the next line moves *opened away, since it reads opened->files and opened->ctx.
    // Without a converter path the planner gets an empty path instead of the command failing.
    LogFixContext context{opened->files, map_game_env(opened->ctx), link->name,
                          converter_exe_path().value_or(std::filesystem::path()), *data / "gamelog"};
    return LinkedMap{std::move(*opened), std::move(context)};
}

// Returns only the result half of the plan; its list of writes is dropped here, and applying
// computes a new one.
Result<LogFixResult> game_log_fix_plan(const WorkLock& lock, const LogFixRequest& request) {
    auto linked = linked_fix_context(lock);
    if (!linked) return fail(std::move(linked.error()));
    auto plan = plan_log_fixes(linked->context, request);
    if (!plan) return fail(std::move(plan.error()));
    return std::move(plan->result);
}

// Plans again inside the backup, so the fix acts on the files as they are now.
Result<LogFixResult> apply_fix_from_log(const LogFixContext& context, const LogFixRequest& request, Backup& backup) {
    auto plan = plan_log_fixes(context, request);
    if (!plan) return fail(std::move(plan.error()));
    // A plan without changes counts as a failure, so nothing is written. The first note, if there
    // is one, becomes the message: notes "A" and "B" give "A".
    if (plan->result.changes.empty())
        return fail_msg(plan->result.notes.empty() ? std::string("There is nothing to change.")
                                                   : plan->result.notes[0]);
    if (Status written = apply_planned_writes(backup, plan->writes); !written) return fail(std::move(written.error()));
    return std::move(plan->result);
}

Result<LogFixResult> game_log_fix_apply(const WorkLock& lock, const LogFixRequest& request) {
    auto linked = linked_fix_context(lock);
    if (!linked) return fail(std::move(linked.error()));
    auto made = run_change_keeping<LogFixResult>(lock, linked->map.ctx, kFixTitle, [&](Backup& backup) {
        return apply_fix_from_log(linked->context, request, backup);
    });
    if (!made) return fail(std::move(made.error()));
    send_map_changed(linked->map.ctx);
    // The change itself has succeeded by now, so a backup problem is reported as one more note and
    // not as an error.
    if (made->backup_warning) made->value.notes.push_back(*made->backup_warning);
    return std::move(made->value);
}

// Read without the work lock: a zipped map's working copy is used only when it is current.
Result<nlohmann::ordered_json> game_log_tree_limit() {
    auto ctx = linked_map_context();
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files(*ctx);
    if (!files) return fail(std::move(files.error()));
    auto info = read_tree_limit(files->mod_dir, files->map_xml);
    if (!info) return fail(std::move(info.error()));
    // The last three members are constants, sent along with the values read from the map.
    return nlohmann::ordered_json{{"current", info->current}, {"effective", info->effective},
                                  {"script", info->script},   {"cap", game_tree_cap},
                                  {"max", max_tree_limit},    {"script_file", tree_script_file}};
}

// Looks the map up itself because it needs no planner context, so a missing data folder does not
// stop it.
Result<nlohmann::ordered_json> game_log_fix_trees(const WorkLock& lock, std::uint32_t value) {
    const auto link = linked_map();
    if (!link) return fail_msg("Open the map in the main window first.");
    auto opened = find_map_files(lock, link->id);
    if (!opened) return fail(std::move(opened.error()));
    auto made = run_change_keeping<TreeLimitResult>(lock, opened->ctx, kTreeTitle, [&](Backup& backup) {
        return set_tree_limit(opened->files.mod_dir, opened->files.map_xml, backup, value);
    });
    if (!made) return fail(std::move(made.error()));
    send_map_changed(opened->ctx);
    nlohmann::ordered_json answer{{"value", made->value.value}, {"script_added", made->value.script_added}};
    // The member is present in every successful answer, and is null when there is no warning.
    answer["warning"] = made->backup_warning ? nlohmann::ordered_json(*made->backup_warning) : nlohmann::ordered_json();
    return answer;
}

// The names in braces stand for the parameters after the WorkLock. A function that takes a
// WorkLock is listed with Lock::Work, the one without it with Lock::None.
constexpr CommandRow gamelog_fix_rows[] = {
    command<&game_log_fix_plan>("game_log_fix_plan", {"request"}, Lock::Work),
    command<&game_log_fix_apply>("game_log_fix_apply", {"request"}, Lock::Work),
    command<&game_log_tree_limit>("game_log_tree_limit", {}, Lock::None),
    command<&game_log_fix_trees>("game_log_fix_trees", {"value"}, Lock::Work),
};

}  // namespace

// The span points into a constant array of static storage, so it stays valid for the whole run.
std::span<const CommandRow> gamelog_fix_commands() { return gamelog_fix_rows; }

}  // namespace vrn::commands
