#pragma once
// The stored TestRunner runs of a map: listed newest first, cleared all at once, and one run found
// by its id and its result file read for the run's detail and the fixes.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/testresult/model.hpp"
#include "core/editor/testrun/run.hpp"

namespace vrn {

inline constexpr std::string_view test_run_gone_text = "That TestRunner run is not stored any more.";

// Whether a run id is one: digits and "-" only, never empty, so it names a folder of the runs folder.
bool is_run_id(std::string_view id);
// Whether a map's library id can name its runs folder: one folder name, neither "." nor "..".
bool is_runs_folder_name(std::string_view map_id);

// The runs of a map's runs folder that have a readable "report.json", greatest id (newest) first,
// each with the output its folder holds now, or its stored output cleaned again when the folder's
// output is blank (or the report's id names no run folder). Empty when the folder cannot be listed.
std::vector<TestReport> list_test_runs(const std::filesystem::path& runs_folder);

// The run folder's "report.json"; none when it is missing, unreadable or no report.
std::optional<TestReport> read_run_report(const std::filesystem::path& run_folder);

// Deletes the folder with everything in it; nothing to do when it does not exist.
Status delete_test_run(const std::filesystem::path& folder);

// The run folder of a stored run. The id must be digits and "-" only, so that it names nothing
// outside the runs folder, and the folder must hold "report.json" as a file.
Result<std::filesystem::path> find_test_run(const std::filesystem::path& runs_folder, std::string_view run_id);

// A run's result file read: none (the run folder holds no file with the extension "xml" in any
// case, or cannot be listed), failed with the reason it could not be read or parsed, or read.
struct RunResultRead {
    enum class Outcome { None, Failed, Read };
    Outcome outcome = Outcome::None;
    std::string problem;               // Failed: the error's display text
    std::optional<TestResult> result;  // Read: with the result file's last-write time in its facts
};

// The first result XML of the run folder in listing order, read and parsed.
RunResultRead read_run_result(const std::filesystem::path& run_folder);

// The run folder of the stored run and its result. Fails with `test_run_gone_text` when the run is
// not stored, and also when the map id could name anything but one folder of the data folder's
// "testrunner" folder. The map id is not looked up in the library.
std::expected<std::pair<std::filesystem::path, RunResultRead>, std::string> load_test_run_result(
    const std::filesystem::path& data_dir, std::string_view map_id, std::string_view run_id);

}  // namespace vrn
