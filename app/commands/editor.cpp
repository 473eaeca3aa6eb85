#include "app/commands/editor.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "app/commands/jobs.hpp"
#include "app/commands/tools.hpp"
#include "core/base/datadir.hpp"
#include "core/base/progress.hpp"
#include "core/editor/automation/cacherefresh.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const EditorRunReport& report) {
    json = nlohmann::ordered_json::object();
    json["changed"] = report.changed;
    json["seconds"] = report.seconds;
    json["notes"] = report.notes;
}

}  // namespace vrn

namespace vrn::commands {

namespace {

// What this file says to the user.
constexpr struct {
    std::string_view refresh_job = "Refreshing the map caches in GIANTS Editor";
    std::string_view refresh_change = "Refresh map caches in GIANTS Editor";
    std::string_view no_editor = "Set the GIANTS Editor location in Settings first.";
} editor_texts;

// The refresh inside its change: the backup is opened only once the map's files and the editor
// are known, and put back when the editor run or the commit fails.
Result<EditorRunReport> refresh_in_change(const WorkLock& lock, const MapContext& ctx, const EditorDriver& driver,
                                          std::optional<std::chrono::seconds> time_limit) {
    auto files = open_map_files(ctx);
    if (!files) return fail(std::move(files.error()));
    std::optional<EditorRun> run = editor_run_config(ctx);
    if (!run) return fail_msg(std::string(editor_texts.no_editor));
    if (time_limit) run->timeout_secs = static_cast<std::uint64_t>(time_limit->count());
    return run_change<EditorRunReport>(lock, ctx, editor_texts.refresh_change, [&](Backup& backup) {
        return refresh_map_caches(*files, backup, *run, driver);
    });
}

// Closes the live job and keeps its log with the map's logs, when the data folder is known.

}  // namespace

Result<EditorRunReport> refresh_caches(const WorkLock& lock, const std::string& id) {
    return refresh_caches_driven(lock, id, EditorDriver{}, std::nullopt);
}

Result<EditorRunReport> refresh_caches_driven(const WorkLock& lock, const std::string& id, const EditorDriver& driver,
                                              std::optional<std::chrono::seconds> time_limit) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    ScopedJob job(editor_texts.refresh_job);
    auto report = refresh_in_change(lock, *ctx, driver, time_limit);
    end_map_job(id, report);
    return report;
}

namespace {

constexpr CommandRow editor_rows[] = {
    command<&refresh_caches>("refresh_caches", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> editor_commands() { return editor_rows; }

}  // namespace vrn::commands
