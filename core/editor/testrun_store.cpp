#include "core/editor/testrun_store.hpp"

#include <algorithm>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/testtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

bool is_run_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

bool is_runs_folder_name(std::string_view map_id) {
    return !map_id.empty() && map_id != "." && map_id != ".." &&
           map_id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<TestReport> read_run_report(const fs::path& run_folder) {
    auto text = read_file(run_folder / run_report_file_name);
    if (!text) return std::nullopt;
    return parse_test_report(*text);
}

namespace {

// The reports of the folder's entries, in listing order; entries that cannot be read are skipped.
std::vector<TestReport> stored_reports(const fs::path& runs_folder) {
    std::vector<TestReport> reports;
    std::error_code ec;
    fs::directory_iterator it(runs_folder, ec);
    if (ec) return reports;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (auto report = read_run_report(it->path())) reports.push_back(std::move(*report));
    }
    return reports;
}

}  // namespace

std::vector<TestReport> list_test_runs(const fs::path& runs_folder) {
    std::vector<TestReport> reports = stored_reports(runs_folder);
    std::stable_sort(reports.begin(), reports.end(), [](const TestReport& a, const TestReport& b) { return a.id > b.id; });
    for (TestReport& report : reports) {
        std::string output = is_run_id(report.id) ? read_run_output(runs_folder / report.id) : std::string();
        if (!trim_white_space(output).empty())
            report.output = std::move(output);
        else
            report.output = clean_console_text(report.output);
    }
    return reports;
}

Status delete_test_run(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (ec || !fs::exists(status)) return {};
    fs::remove_all(folder, ec);
    if (ec) return fail(io_error(folder, ec));
    return {};
}

Result<fs::path> find_test_run(const fs::path& runs_folder, std::string_view run_id) {
    if (!is_run_id(run_id)) return fail_msg(std::string(test_run_gone_text));
    const fs::path folder = runs_folder / std::string(run_id);
    std::error_code ec;
    if (!fs::is_regular_file(folder / run_report_file_name, ec)) return fail_msg(std::string(test_run_gone_text));
    return folder;
}

}  // namespace vrn
