#include "core/editor/testrun/store.hpp"

#include "core/base/fileops.hpp"
#include <algorithm>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/testresult/reader.hpp"
#include "core/editor/testtext.hpp"
#include "core/base/pathtext.hpp"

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
    auto text = read_file(run_folder / utf8_path(run_report_file_name));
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
    std::stable_sort(reports.begin(), reports.end(),
                     [](const TestReport& a, const TestReport& b) { return a.id > b.id; });
    for (TestReport& report : reports) {
        std::string output = is_run_id(report.id) ? read_run_output(runs_folder / utf8_path(report.id)) : std::string();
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
    if ((ec = file_ops().remove_all(folder))) return fail(io_error(folder, ec));
    return {};
}

Result<fs::path> find_test_run(const fs::path& runs_folder, std::string_view run_id) {
    if (!is_run_id(run_id)) return fail_msg(std::string(test_run_gone_text));
    const fs::path folder = runs_folder / utf8_path(run_id);
    std::error_code ec;
    if (!fs::is_regular_file(folder / utf8_path(run_report_file_name), ec))
        return fail_msg(std::string(test_run_gone_text));
    return folder;
}

namespace {

// The first entry of the folder, in listing order, whose extension is "xml" in any ASCII case.
std::optional<fs::path> first_result_file(const fs::path& run_folder) {
    std::error_code ec;
    fs::directory_iterator it(run_folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (iequals_ascii(path_utf8(it->path().extension()), ".xml")) return it->path();
    }
    return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> written_time(const fs::path& file) {
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        fs::file_time_type::clock::to_sys(written));
}

RunResultRead failed_read(const CoreError& error) {
    RunResultRead read;
    read.outcome = RunResultRead::Outcome::Failed;
    read.problem = error.message();
    return read;
}

}  // namespace

RunResultRead read_run_result(const fs::path& run_folder) {
    const std::optional<fs::path> file = first_result_file(run_folder);
    if (!file) return {};
    const auto written = written_time(*file);
    auto text = read_text(*file);
    if (!text) return failed_read(text.error());
    auto parsed = parse_test_result(*text);
    if (!parsed) return failed_read(parsed.error());
    parsed->facts.result_time = written;
    RunResultRead read;
    read.outcome = RunResultRead::Outcome::Read;
    read.result = std::move(*parsed);
    return read;
}

std::expected<std::pair<fs::path, RunResultRead>, std::string> load_test_run_result(const fs::path& data_dir,
                                                                                    std::string_view map_id,
                                                                                    std::string_view run_id) {
    // The map id names a folder; one that could lead elsewhere names no stored run.
    if (!is_runs_folder_name(map_id)) return std::unexpected(std::string(test_run_gone_text));
    auto folder = find_test_run(test_runs_folder(data_dir, map_id), run_id);
    if (!folder) return std::unexpected(folder.error().message());
    RunResultRead read = read_run_result(*folder);
    return std::pair{std::move(*folder), std::move(read)};
}

}  // namespace vrn
