#include "app/commands/jobs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/datadir.hpp"
#include "core/store/library.hpp"

namespace vrn::commands {

namespace {

// The map's logs folder from the library alone: no working copy is made.
Result<std::filesystem::path> logs_dir_of(const std::string& id) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    const Library library = load_library(*data_dir);
    const bool known =
        std::any_of(library.maps.begin(), library.maps.end(), [&](const MapEntry& e) { return e.id == id; });
    if (!known) return fail_msg("That map is no longer in the manager.");
    return job_logs_dir(*data_dir, id);
}

}  // namespace

std::optional<std::string> job_live() { return job_live_text(); }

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
    if (!text) return fail_msg(fmt::format("{} could not be read: {}", name, text.error().message()));
    return std::move(*text);
}

}  // namespace vrn::commands
