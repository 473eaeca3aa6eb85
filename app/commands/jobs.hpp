#pragma once
// Bodies of the job-log commands and their rows. None takes the work lock, so they answer while a
// job holds it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/base/progress.hpp"

namespace vrn::commands {

// The live job's log; none (null) when no job has run since the program started.
std::optional<std::string> job_live();

// How far the running job is; none (null) when no job runs or its work has not told.
std::optional<JobStep> job_progress();

// Ask the running job to stop / to show the GIANTS Editor window it drives.
void job_cancel();
void job_reveal();

// The map's saved job logs, newest first, with their folder. Nothing is created.
Result<JobLogList> job_logs(const std::string& id);

// One saved log's text; a failure reads "{name} could not be read: {reason}".
Result<std::string> job_log_read(const std::string& id, const std::string& name);

// Ends the log of a job on a map as its work ended (finished, or failed with the failure's text),
// closes the job and keeps the log in the map's log folder.
void end_map_job(std::string_view map_id, const CoreError* failure);
template <class T>
void end_map_job(std::string_view map_id, const Result<T>& outcome) {
    end_map_job(map_id, outcome ? nullptr : &outcome.error());
}

std::span<const CommandRow> job_commands();

}  // namespace vrn::commands
