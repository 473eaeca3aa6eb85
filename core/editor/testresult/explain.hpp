#pragma once
// Why a TestRunner run wrote no result file, read from its console output or log: an XML file it
// could not parse (with the lines around the error and, for the two commonest faults, the fix that
// repairs them), a file it could not open, or a critical error of the TestRunner itself. Also the
// detail of a stored run as the TestRunner tab shows it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/editor/testresult/model.hpp"

namespace vrn {

// One explained failure of a run.
struct TestFinding {
    std::string title;
    std::string explain;
    std::vector<std::string> steps;                              // how to fix it, in order
    std::optional<std::string> file;                             // as the log names it
    std::optional<std::uint64_t> line;                           // counted from 1
    std::vector<std::pair<std::uint64_t, std::string>> context;  // numbered lines around `line`
    std::optional<std::string> fix;                              // a fix id (core/map/fixids.hpp)
    // The file made relative to the map ("/" separators) when it lies inside the tested map; only
    // such a file is read for the context and offered for editing or showing.
    std::optional<std::string> map_file;
};

// The map as the run tested it.
struct TestedMap {
    std::filesystem::path tested;  // the map's folder or zip, as handed to the TestRunner
    // Where the map's files can be read: the map folder, or a zipped map's current working copy;
    // none when there is nowhere to read them.
    std::optional<std::filesystem::path> files;
};

// The detail of a stored run: at most one of the three is set.
struct TestDetail {
    std::optional<TestResult> results;
    std::optional<TestFinding> fatal;
    std::optional<std::string> problem;  // why the result file could not be read
};

// The first of an XML parse error, a file that could not be opened and a critical log line in the
// cleaned text, explained; none when the text holds none of them. Files the log names are read
// only when they lie inside the tested map after ".." is collapsed.
std::optional<TestFinding> explain_test_log(std::string_view log_text, const TestedMap& map);

// The log's path made relative to the map ("/" separators, ".." collapsed): an absolute path must
// lie in the tested map's folder or zip, a relative one is taken from the map's top. None for a
// path that leads outside, is drive-qualified anything else, or names the map itself.
std::optional<std::string> map_relative_log_path(std::string_view named, const std::filesystem::path& tested);

void to_json(nlohmann::ordered_json& json, const TestFinding& finding);
void to_json(nlohmann::ordered_json& json, const TestDetail& detail);

}  // namespace vrn
