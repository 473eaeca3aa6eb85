/*
 * Checks how stored runs are listed, found, read and deleted, on run folders that the tests lay
 * out in temporary directories. Reports are written with test_report_file_text, the same writer
 * the run tests check, and some files are broken or left out on purpose. Listing prefers the text
 * files beside a report to the output stored in it. Looking up a run by id, or by map and id,
 * refuses names that lead to another folder even when a readable report lies there.
 */
#include "core/editor/testrun/store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/system/tempdir.hpp"
#include "support/formats/testrunner_results.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The id in the text is independent of the folder the caller writes it to, which lets a test make
// the two disagree.
std::string report_json(std::string_view id, std::string_view output = "stored\n") {
    TestReport r;
    r.id = id;
    r.created = "created";
    r.finished = true;
    r.output = output;
    return test_report_file_text(r);
}

std::vector<std::string> ids_of(const std::vector<TestReport>& reports) {
    std::vector<std::string> ids;
    for (const TestReport& r : reports) ids.push_back(r.id);
    return ids;
}

TEST(ListTestRuns, NewestFirstWithReadableReportsOnly) {
    TempDir dir;
    dir.write("20260101-101500/report.json", report_json("20260101-101500"));
    dir.write("20260101-101500-2/report.json", report_json("20260101-101500-2"));
    dir.write("20251231-235959/report.json", report_json("20251231-235959"));
    dir.write("no-report/console.txt", "x");
    // Lacks the required output, so the report cannot be read and its folder is left out of the
    // list.
    dir.write("broken/report.json", R"({"id": "broken", "finished": true, "seconds": 1})");
    // Has the required fields and no id, so it is listed with an empty one, not under its folder's
    // name.
    dir.write("sparse/report.json", R"({"finished": false, "seconds": 1, "output": ""})");
    dir.write("stray.txt", "not a run");

    const auto reports = list_test_runs(dir.path());
    // Ids are ordered as text, highest first. The longer 20260101-101500-2 comes after its bare
    // stamp in text order and so counts as newer, and the empty id goes last.
    EXPECT_EQ(ids_of(reports),
              (std::vector<std::string>{"20260101-101500-2", "20260101-101500", "20251231-235959", ""}));
    EXPECT_FALSE(reports.back().cancelled);
    EXPECT_EQ(reports.back().created, "");
    EXPECT_TRUE(list_test_runs(dir / "missing").empty());
}

TEST(ListTestRuns, TheFoldersOutputWinsOverTheStoredOne) {
    TempDir dir;
    dir.write("20260101-101500/report.json", report_json("20260101-101500", "stored\x1b[0m\r\n\r\n"));
    dir.write("20260102-101500/report.json", report_json("20260102-101500", "old"));
    dir.write("20260102-101500/console.txt", "10%\r100%\n");
    dir.write("20260103-101500/report.json", report_json("20260103-101500", "kept"));
    // A console of blank lines counts as no output, so the stored text stays and gains its line
    // end.
    dir.write("20260103-101500/console.txt", "  \n\n");

    const auto reports = list_test_runs(dir.path());
    ASSERT_EQ(reports.size(), 3u);
    // The newest run comes first, so this is 20260103. The last one shows that stored text is
    // cleaned too: the colour code and the blank line at its end are gone.
    EXPECT_EQ(reports[0].output, "kept\n");
    EXPECT_EQ(reports[1].output, "100%\n");
    EXPECT_EQ(reports[2].output, "stored\n");
}

TEST(ListTestRuns, AReportWhoseIdNamesAnotherFolderKeepsItsStoredOutput) {
    TempDir dir;
    dir.write("secret/console.txt", "not this run's\n");
    // Joined to the runs folder, this id would lead to secret and its console text. Since it is
    // not a plain folder name, the stored output is kept.
    dir.write("runs/20260101-101500/report.json", report_json("../secret", "stored\n"));
    const auto reports = list_test_runs(dir / "runs");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].output, "stored\n");
}

TEST(RunsFolderNames, OneFolderNameOnly) {
    for (std::string_view id : {"FS25_Valley", "map-2", "...x"}) EXPECT_TRUE(is_runs_folder_name(id)) << id;
    // The explicit length of 3 keeps the zero character inside the name; built from the bare
    // literal, the view would end after a.
    const std::string_view refused[] = {"", ".", "..", "a/b", "a\\b", std::string_view("a\0b", 3)};
    for (std::string_view id : refused) EXPECT_FALSE(is_runs_folder_name(id)) << id;
}

TEST(DeleteTestRun, RemovesEverythingAndAMissingFolderIsNoError) {
    TempDir dir;
    dir.write("runs/a/report.json", "{}");
    dir.write("runs/b/console.txt", "x");
    // Takes the whole runs folder with its runs. The second call finds nothing and succeeds,
    // because the wanted state is already there.
    ASSERT_TRUE(delete_test_run(dir / "runs").has_value());
    EXPECT_FALSE(fs::exists(dir / "runs"));
    EXPECT_TRUE(delete_test_run(dir / "runs").has_value());
    EXPECT_TRUE(list_test_runs(dir / "runs").empty());
}

TEST(FindTestRun, OnlyRunIdsOfStoredRuns) {
    TempDir dir;
    const fs::path runs = dir / "map/runs";
    dir.write("map/runs/20260101-101500/report.json", report_json("20260101-101500"));
    dir.write("map/runs/20260101-101501/console.txt", "no report");
    // Here report.json is a folder: the name exists, but it is no report file.
    fs::create_directories(runs / "20260101-101502/report.json");
    // Gives the id .. a real report to land on, so its refusal below comes from the name and not
    // from a missing file.
    dir.write("map/report.json", report_json("outside"));

    auto found = find_test_run(runs, "20260101-101500");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, runs / "20260101-101500");

    // The path ../runs/20260101-101500 leads back to a stored run and is refused all the same. Bad
    // names and missing runs share one message.
    for (std::string_view id : {"", "..", ".", "../runs/20260101-101500", "a/b", "a\\b", "20260101-101501",
                                "20260101-101502", "20260101-999999"}) {
        auto refused = find_test_run(runs, id);
        ASSERT_FALSE(refused.has_value()) << id;
        EXPECT_EQ(refused.error().message(), "That TestRunner run is not stored any more.") << id;
    }
}

TEST(ReadRunResult, NoneFailedOrReadWithItsTime) {
    TempDir dir;
    // A zip and a log are no result, which gives None; an XML file that is there but cannot be
    // read gives Failed with a problem text.
    dir.write("zip-only/result.zip", "PK");
    dir.write("zip-only/TestRunner.log", "x");
    EXPECT_EQ(read_run_result(dir / "zip-only").outcome, RunResultRead::Outcome::None);
    EXPECT_EQ(read_run_result(dir / "missing").outcome, RunResultRead::Outcome::None);

    dir.write("empty/map_result.xml", "");
    const RunResultRead failed = read_run_result(dir / "empty");
    EXPECT_EQ(failed.outcome, RunResultRead::Outcome::Failed);
    EXPECT_FALSE(failed.problem.empty());
    EXPECT_FALSE(failed.result.has_value());

    // The extension in capitals counts; a damaged file is mended by the reader.
    dir.write("capital/map_result.XML", "\xEF\xBB\xBF" + test::damaged_test_results().front().text);
    const RunResultRead read = read_run_result(dir / "capital");
    ASSERT_EQ(read.outcome, RunResultRead::Outcome::Read) << read.problem;
    EXPECT_EQ(read.result->outcome, "FAIL");
    ASSERT_EQ(read.result->groups.size(), 1u);
    EXPECT_EQ(read.result->groups[0].name, "Store");
    ASSERT_TRUE(read.result->facts.result_time.has_value());
    // The file was written a moment ago, so its time must be close to now; an hour leaves ample
    // room for a slow machine.
    const auto age = std::chrono::system_clock::now() - *read.result->facts.result_time;
    EXPECT_LT(std::chrono::abs(age), std::chrono::hours(1));
}

TEST(LoadTestRunResult, FindsTheRunOnlyThroughSafeNames) {
    TempDir dir;
    dir.write("testrunner/map/20260101-101500/report.json", report_json("20260101-101500"));
    dir.write("testrunner/map/20260101-101500/map_result.xml", test::test_result_xml("C:/m", "PASS", ""));
    // Run folders that a map id naming another folder would reach.
    dir.write("testrunner/20260101-101500/report.json", report_json("20260101-101500"));
    dir.write("20260101-101500/report.json", report_json("20260101-101500"));

    auto loaded = load_test_run_result(dir.path(), "map", "20260101-101500");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->first, dir / "testrunner/map/20260101-101500");
    EXPECT_EQ(loaded->second.outcome, RunResultRead::Outcome::Read);

    // The map ids . and .. lead to the two extra run folders, and ../testrunner/map leads to the
    // real run, so these are refused for their form. The last pair is well formed but names no
    // stored run.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {".", "20260101-101500"},      {"..", "20260101-101500"},
        {"", "20260101-101500"},       {"../testrunner/map", "20260101-101500"},
        {"map", "../20260101-101500"}, {"map", "20260101-999999"},
    };
    for (const auto& [map_id, run_id] : refused) {
        auto gone = load_test_run_result(dir.path(), map_id, run_id);
        ASSERT_FALSE(gone.has_value()) << map_id << " " << run_id;
        EXPECT_EQ(gone.error(), "That TestRunner run is not stored any more.");
    }
}

}  // namespace
}  // namespace vrn
