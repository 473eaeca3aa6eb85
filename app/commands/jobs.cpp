/*
 * Answers the job commands from two sources: the live job's shared state, and the logs saved in a
 * map's own folder. A stop or reveal request only sets a flag and returns without waiting for the
 * job. Reading saved logs starts by looking the map up in the stored library, so an unknown map
 * fails before its folder is touched. Work on a map ends through end_map_job.
 */
#include "app/commands/jobs.hpp"

#include <fmt/format.h>

#include "app/shell/command.hpp"
#include "core/base/datadir.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

namespace {

// What this file says to the user.
constexpr struct { std::string_view unreadable_log = "{} could not be read: {}"; } job_texts;

// The map's logs folder from the library alone: no working copy is made.
Result<std::filesystem::path> logs_dir_of(std::string_view id) {
    auto map = find_stored_map(id);
    if (!map) return fail(std::move(map.error()));
    return job_logs_dir(map->data_dir, id);
}

}  // namespace

std::optional<std::string> job_live() { return job_live_text(); }

std::optional<JobStep> job_progress() { return job_step_now(); }

void job_cancel() { job_cancel_flag.exchange(true); }

void job_reveal() { job_reveal_flag.exchange(true); }

Result<JobLogList> job_logs(const std::string& id) {
    auto dir = logs_dir_of(id);
    if (!dir) return fail(std::move(dir.error()));
    return JobLogList{path_display(*dir), list_job_logs(*dir)};
}

Result<std::string> job_log_read(const std::string& id, const std::string& name) {
    auto dir = logs_dir_of(id);
    if (!dir) return fail(std::move(dir.error()));
    auto text = read_job_log(*dir, name);
    // Only a failed read gets the log's name put before its reason; a failed map lookup above
    // passes on its own text.
    if (!text) return fail_msg(fmt::format(job_texts.unreadable_log, name, text.error().message()));
    return std::move(*text);
}

namespace {

constexpr CommandRow job_rows[] = {
    command<&job_cancel>("job_cancel", {}, Lock::None),
    command<&job_live>("job_live", {}, Lock::None),
    command<&job_progress>("job_progress", {}, Lock::None),
    command<&job_log_read>("job_log_read", {"id", "name"}, Lock::None),
    command<&job_logs>("job_logs", {"id"}, Lock::None),
    command<&job_reveal>("job_reveal", {}, Lock::None),
};

}  // namespace

std::span<const CommandRow> job_commands() { return job_rows; }

// A null `failure` means success. The outcome line is written before the job closes, and the log
// is kept after that. Without a data folder, keeping it is skipped and no error reaches the
// caller.
void end_map_job(std::string_view map_id, const CoreError* failure) {
    if (failure)
        job_log_failed(failure->message());
    else
        job_log_finished();
    job_close();
    if (auto data = app_data_dir()) job_keep_log(job_logs_dir(*data, map_id), failure == nullptr);
}

}  // namespace vrn::commands
