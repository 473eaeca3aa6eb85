#include "core/editor/testrun/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.hpp"
#include "platform/process.hpp"
#include "core/base/pathtext.hpp"
#include "support/app/appdata.hpp"
#include "support/app/fakewine.hpp"
#include "support/system/fileopfault.hpp"
#include "support/formats/pe_image.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using ::testing::HasSubstr;
using ::testing::Not;

// ---- the report and its file ----

TestReport sample_report() {
    // Leaves xml, log_file and cancelled at their defaults, so the expected text also shows how
    // unset values are written: null for the two paths and false for the flag.
    TestReport r;
    r.id = "20260101-101500-2";
    r.created = "2026-01-01 10:15:00 UTC";
    r.finished = true;
    // A negative code shows that the field is signed and is written with its sign, not as a large
    // unsigned number.
    r.exit_code = -1073741819;
    r.seconds = 42;
    r.html = "/data/testrunner/m/20260101-101500-2/map_report.html";
    r.output = "line\n";
    r.editor_stall = "stalled";
    r.notes = {"watched the newest"};
    return r;
}

// The text is compared whole, so the field order, the two-space indent and the absence of a final
// line end all belong to the format.
TEST(TestReportFile, IsPrettyJsonInFieldOrder) {
    EXPECT_EQ(test_report_file_text(sample_report()),
              "{\n"
              "  \"id\": \"20260101-101500-2\",\n"
              "  \"created\": \"2026-01-01 10:15:00 UTC\",\n"
              "  \"finished\": true,\n"
              "  \"exit_code\": -1073741819,\n"
              "  \"seconds\": 42,\n"
              "  \"html\": \"/data/testrunner/m/20260101-101500-2/map_report.html\",\n"
              "  \"xml\": null,\n"
              "  \"log_file\": null,\n"
              "  \"output\": \"line\\n\",\n"
              "  \"cancelled\": false,\n"
              "  \"editor_stall\": \"stalled\",\n"
              "  \"notes\": [\n"
              "    \"watched the newest\"\n"
              "  ]\n"
              "}");
    // Reading the text back ties the writer to the parser: a field that one of them handles
    // differently makes the two reports unequal.
    EXPECT_EQ(parse_test_report(test_report_file_text(sample_report())), sample_report());
}

TEST(TestReportFile, ReadsWhatItNeedsAndDefaultsTheRest) {
    // Holds just the three required fields, finished, seconds and output, plus an unknown key,
    // which is ignored rather than refused.
    const auto minimal = parse_test_report(R"({"finished": false, "seconds": 3, "output": "o", "extra": [1]})");
    ASSERT_TRUE(minimal.has_value());
    EXPECT_EQ(minimal->id, "");
    EXPECT_EQ(minimal->created, "");
    EXPECT_FALSE(minimal->cancelled);
    EXPECT_EQ(minimal->exit_code, std::nullopt);
    EXPECT_EQ(minimal->html, std::nullopt);
    EXPECT_TRUE(minimal->notes.empty());
    // An explicit null counts as a missing field. This holds for id and cancelled too, which then
    // take their plain defaults, an empty text and false.
    const auto nulls = parse_test_report(R"({"id": null, "created": null, "finished": true, "exit_code": null,)"
                                         R"( "seconds": 3, "output": "o", "cancelled": null, "notes": null})");
    ASSERT_TRUE(nulls.has_value());
    EXPECT_EQ(nulls->id, "");
    EXPECT_FALSE(nulls->cancelled);
    EXPECT_EQ(nulls->exit_code, std::nullopt);
    // INT32_MIN is the lowest exit code that fits; the refused list below holds the value one
    // under it.
    EXPECT_EQ(
        parse_test_report(R"({"finished": true, "seconds": 3, "output": "o", "exit_code": -2147483648})")->exit_code,
        std::optional<std::int32_t>(INT32_MIN));

    // The first three entries leave out one required field in turn; the later ones break a range
    // or a type. 4294967296 and -2147483649 do not fit 32 signed bits, 1.0 and 3.0 are refused
    // although they are whole because they are not written as integers, and 0 does not pass for
    // false. One wrong entry in notes refuses the whole report instead of being dropped.
    const char* refused[] = {
        R"({"seconds": 3, "output": "o"})",
        R"({"finished": true, "output": "o"})",
        R"({"finished": true, "seconds": 3})",
        R"({"finished": true, "seconds": -1, "output": "o"})",
        R"({"finished": true, "seconds": 3, "output": "o", "exit_code": 4294967296})",
        R"({"finished": true, "seconds": 3, "output": "o", "exit_code": -2147483649})",
        R"({"finished": true, "seconds": 3, "output": "o", "exit_code": 1.0})",
        R"({"finished": true, "seconds": 3.0, "output": "o"})",
        R"({"finished": true, "seconds": 3, "output": "o", "cancelled": 0})",
        R"({"id": 5, "finished": true, "seconds": 3, "output": "o"})",
        R"({"finished": true, "seconds": 3, "output": "o", "html": 5})",
        R"({"finished": true, "seconds": 3, "output": "o", "notes": ["a", 1]})",
        R"([true, 3, "o"])",
        "not json",
    };
    for (const char* text : refused) EXPECT_EQ(parse_test_report(text), std::nullopt) << text;
}

TEST(RunIds, TakeANumberWhenTheStampIsTaken) {
    TempDir dir;
    EXPECT_EQ(choose_run_id(dir.path(), "20260101-101500"), "20260101-101500");
    // Whatever holds the name takes it. The folder takes the bare stamp, so numbering starts at
    // -2; the plain file written next takes that one, which leaves -3.
    fs::create_directories(dir / "20260101-101500");
    EXPECT_EQ(choose_run_id(dir.path(), "20260101-101500"), "20260101-101500-2");
    dir.write("20260101-101500-2", "a file takes the name too");
    EXPECT_EQ(choose_run_id(dir.path(), "20260101-101500"), "20260101-101500-3");
    // A runs folder that does not exist yet holds no names, so the first run of a map gets the
    // bare stamp.
    EXPECT_EQ(choose_run_id(dir / "missing", "20260101-101500"), "20260101-101500");
}

// The editor's limit is clamped first and multiplied afterwards: 10 is raised to 60 and gives 360
// s, 600 stays and gives 3600 s, and 100000 is lowered to 3600 and gives 21600 s.
TEST(TestTimeLimit, IsSixTimesTheEditorsClampedLimit) {
    EXPECT_EQ(test_time_limit(10), 360s);
    EXPECT_EQ(test_time_limit(600), 3600s);
    EXPECT_EQ(test_time_limit(100000), 21600s);
}

// ---- reading a run's output ----

TEST(ReadRunOutput, TheLogThenTheConsoleCleanedWithNeitherLost) {
    TempDir dir;
    // With neither file present the result is a lone line end, not an empty text and not an error.
    EXPECT_EQ(read_run_output(dir.path()), "\n");
    struct Case {
        const char* console;  // nullptr: no such file
        const char* log;
        const char* expected;
    };
    // In the first row the carriage return after 10% restarts the line, so 100% is what remains of
    // it, the colour code drops out, and the log's text goes first. A console of blanks counts as
    // no console. In the last two rows one text contains the other, and the longer one is kept
    // whole whichever file it came from.
    const Case cases[] = {
        {"10%\r100%\r\nok\x1b[0m\r\n", "short\n", "short\n100%\nok\n"},
        // A log line longer than everything the console holds does not push the console out.
        {"PASS Store\nFAIL XML files\n", "10:00:00 INFO TestRunner - a log line longer than the console's lines\n",
         "10:00:00 INFO TestRunner - a log line longer than the console's lines\nPASS Store\nFAIL XML files\n"},
        {"console\n", "log without a line end", "log without a line end\nconsole\n"},
        {"only the console\n", nullptr, "only the console\n"},
        {nullptr, "only the log\n", "only the log\n"},
        {"  \n", "only the log\n", "only the log\n"},
        // What both hold is there once.
        {"b\n", "a\nb\nc\n", "a\nb\nc\n"},
        {"a\nb\nc\n", "b\n", "a\nb\nc\n"},
    };
    for (const Case& c : cases) {
        // A new folder for each row keeps a file of an earlier row from standing in for one that
        // this row leaves out.
        TempDir run;
        if (c.console) run.write("console.txt", c.console);
        if (c.log) run.write("TestRunner.log", c.log);
        EXPECT_EQ(read_run_output(run.path()), c.expected) << (c.console ? c.console : "(none)");
    }
    // The byte 0xFF cannot occur in UTF-8, so it is replaced by the three bytes of U+FFFD. The
    // text around it stays.
    dir.write("console.txt", "bad \xFF byte");
    EXPECT_EQ(read_run_file(dir.path(), "console.txt"), "bad \xEF\xBF\xBD byte");
}

TEST(ReadRunOutput, KeepsTheLastBytesFromACharacterStart) {
    TempDir dir;
    // "é" is two bytes: a cut one byte into the text lands inside the first character.
    std::string text = "\xC3\xA9";
    // The text has 2 + (limit - 2) + 1 bytes, one more than the limit. Keeping the last limit
    // bytes would start at the second byte of the first character, so that byte is dropped as well
    // and limit - 1 bytes remain, beginning with x.
    text += std::string(run_output_limit - 2, 'x') + "\n";
    dir.write("console.txt", text);
    const std::string output = read_run_output(dir.path());
    EXPECT_EQ(output.size(), run_output_limit - 1);
    EXPECT_EQ(output.front(), 'x');

    // Plain ASCII can be cut at any byte, so here the result has exactly the limit's size; a text
    // below the limit comes back unchanged.
    std::string big(300000, 'a');
    EXPECT_EQ(keep_last_bytes(big, run_output_limit).size(), run_output_limit);
    EXPECT_EQ(keep_last_bytes("short", run_output_limit), "short");
}

TEST(FindRunOutput, TheFirstFileOfTheExtensionInAnyCase) {
    TempDir dir;
    EXPECT_EQ(find_run_output(dir.path(), "html"), std::nullopt);
    // The last extension decides and its case does not matter: .HTML matches html, while
    // map_report.html.zip is a zip. The path comes back with the spelling on disk.
    const fs::path report = dir.write("map_report.HTML", "<html/>");
    dir.write("map_report.html.zip", "no");
    EXPECT_EQ(find_run_output(dir.path(), "html"), report.string());
    EXPECT_EQ(find_run_output(dir.path(), "xml"), std::nullopt);
    EXPECT_EQ(find_run_output(dir / "missing", "html"), std::nullopt);
}

// ---- running the stand-in ----

// The stand-in's behaviour and argument log for the next start.
class FakeTestRunner {
public:
    // Members are initialized in the order of their declaration, so the two paths must stay
    // declared before the environment guards that are built from them.
    explicit FakeTestRunner(const TempDir& dir)
        : control_(dir / "control.txt"),
          args_(dir / "args.txt"),
          control_env_("VRN_FAKE_TESTRUNNER_CONTROL", path_display(control_)),
          args_env_("VRN_FAKE_TESTRUNNER_LOG", path_display(args_)) {
        // The control file exists from the start. Left empty, it gives the plain run that ends by
        // itself with exit code 0.
        write_bytes(control_, "");
    }
    // Replaces the whole control file, so a later call drops the earlier behaviour instead of
    // adding to it. Several behaviours for one start go into a single call, one per line.
    void behave(std::string_view lines) const { write_bytes(control_, lines); }
    std::string arguments() const { return read_bytes(args_); }

private:
    fs::path control_;
    fs::path args_;
    test::ScopedEnv control_env_;
    test::ScopedEnv args_env_;
};

class TestRunnerRun : public ::testing::Test {
protected:
    // The flag is global and some tests leave it set; without this reset the next run would count
    // as cancelled before it started.
    TestRunnerRun() : fake_(dir_) { test_cancel_flag = false; }

    // The map file itself is not created: its path is handed on as an argument, and its name turns
    // up in the names of the report files.
    TestRunRequest request() const {
        TestRunRequest r;
        r.program = VRN_FAKE_TESTRUNNER;
        r.map_path = dir_ / "mods/FS25_Valley.zip";
        r.runs_folder = dir_ / "runs";
        r.time_limit = 60s;
        return r;
    }
    // The values are given by position, so they depend on the member order of TestRunPace. None is
    // longer than a second, which lets stalled runs end far below the 60 s limit of request().
    static TestRunPace fast() { return {20ms, 2, 1s, 0s}; }

    std::vector<std::string> run_folders() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code, a missing runs folder gives an empty list instead of an exception,
        // so a test may ask whether or not a run has created it. The order of the names is
        // unspecified.
        for (const auto& e : fs::directory_iterator(dir_ / "runs", ec)) names.push_back(e.path().filename().string());
        return names;
    }

    // Declared before fake_, which is built from it; destruction goes the other way, so the folder
    // is still there when the environment guards are undone.
    TempDir dir_;
    FakeTestRunner fake_;
};

TEST_F(TestRunnerRun, StoresTheReportOfARunThatEndsByItself) {
    auto report = run_test_runner(request(), fast());
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_TRUE(report->finished);
    EXPECT_EQ(report->exit_code, 0);
    EXPECT_FALSE(report->cancelled);
    EXPECT_EQ(report->editor_stall, std::nullopt);
    EXPECT_TRUE(report->notes.empty());
    // The display time is derived from the id, so the two cannot tell different times.
    EXPECT_EQ(report->created, stamp_to_display(report->id));
    // A bare stamp such as 20260101-101500 has 8 + 1 + 6 = 15 characters; in an empty runs folder
    // no number is added.
    EXPECT_EQ(report->id.size(), 15u);

    const fs::path folder = dir_ / "runs" / report->id;
    EXPECT_EQ(report->html, (folder / "FS25_Valley_report.html").string());
    EXPECT_EQ(report->xml, (folder / "FS25_Valley_result.xml").string());
    EXPECT_EQ(report->log_file, (folder / "TestRunner.log").string());
    // Progress redrawn in place keeps its last state; colours are gone; standard error is there too.
    EXPECT_THAT(report->output, HasSubstr("Checking the map... 100%\nPASS Store\nFAIL XML files\n"));
    EXPECT_THAT(report->output, HasSubstr("WARNING: 1 texture has no mipmaps\n"));
    // The log's one line is there beside the console's.
    EXPECT_THAT(report->output, HasSubstr("INFO TestRunner - start\n"));
    EXPECT_THAT(report->output, Not(HasSubstr("\x1b")));
    // The stored file must parse to the very report that was returned, which means the output is
    // cleaned before it is stored, not only for the caller.
    EXPECT_EQ(parse_test_report(read_bytes(folder / "report.json")), *report);
    // The live run is withdrawn when the run ends, so nobody goes on reading a finished folder as
    // a running one.
    EXPECT_EQ(live_test_run(), std::nullopt);
}

TEST_F(TestRunnerRun, PassesTheMapTheFoldersAndTheOptionalProgramsInOrder) {
    ASSERT_TRUE(run_test_runner(request(), fast()).has_value());
    TestRunRequest full = request();
    full.game_dir = "/games/Farming Simulator 25";
    // No such file exists in this fixture; the path is passed on all the same.
    full.editor_exe = dir_ / "GIANTS Editor 10.0.3/editor.exe";
    auto second = run_test_runner(full, fast());
    ASSERT_TRUE(second.has_value());

    const std::string map = (dir_ / "mods/FS25_Valley.zip").string();
    const auto folder_of = [&](const std::string& id) { return (dir_ / "runs" / id).string(); };
    const std::string args = fake_.arguments();
    // Cuts the shared log behind the first closing line; the 3 counts the two dashes and the line
    // end. Options such as --noPause cannot match, since there a letter follows the dashes.
    const std::string first_args = args.substr(0, args.find("--\n") + 3);
    EXPECT_THAT(first_args, HasSubstr(map + "\n--outputPath\n"));
    EXPECT_THAT(first_args, HasSubstr("\n--noPause\n--disableAutoOpen\n--\n"));
    // One folder serves as both output and log path, and -g comes before -e. The game path stays
    // on one line, which shows that its space did not split the argument.
    EXPECT_EQ(args.substr(first_args.size()),
              map + "\n--outputPath\n" + folder_of(second->id) + "\n--logPath\n" + folder_of(second->id) +
                  "\n--noPause\n--disableAutoOpen\n-g\n/games/Farming Simulator 25\n-e\n" + full.editor_exe->string() +
                  "\n--\n");
}

TEST_F(TestRunnerRun, AProgramThatIsNoFileIsNotSetUp) {
    // An empty path, a path to nothing and a path to a folder give the same message: the program
    // has to be an existing file.
    for (std::string program : {std::string(), (dir_ / "missing.exe").string(), dir_.path().string()}) {
        TestRunRequest r = request();
        r.program = program;
        auto report = run_test_runner(r, fast());
        ASSERT_FALSE(report.has_value());
        EXPECT_EQ(report.error().message(), "The GIANTS TestRunner is not set up. Set its location in Settings.");
    }
    // The program is checked before the folders are made, so a refused run leaves nothing on disk.
    EXPECT_FALSE(fs::exists(dir_ / "runs"));
}

TEST_F(TestRunnerRun, AProgramThatCannotStartLeavesNoRunFolder) {
    // The file exists, so the check for a set-up program passes and the failure comes from the
    // start itself. By then a run folder may have been made, and it must be gone afterwards.
    const fs::path not_executable = dir_.write("TestRunner.exe", "not a program here");
    TestRunRequest r = request();
    r.program = not_executable.string();
    auto report = run_test_runner(r, fast());
    ASSERT_FALSE(report.has_value());
    EXPECT_THAT(report.error().message(), HasSubstr("Could not start the TestRunner: "));
    EXPECT_TRUE(run_folders().empty());
}

// On this host the TestRunner, a Windows program, runs through Wine with its whole command line.
TEST_F(TestRunnerRun, AWindowsTestRunnerRunsThroughWine) {
    const fs::path runner = test::write_pe(dir_ / "TestRunner/TestRunner_public.exe");
    if (!test::runs_through_wine(runner)) GTEST_SKIP() << "this system runs the TestRunner itself";
    test::FakeWine wine(dir_ / "wine-bin", fs::path(VRN_FAKE_TESTRUNNER));
    TestRunRequest r = request();
    r.program = runner.string();
    auto report = run_test_runner(r, fast());
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_TRUE(report->finished);
    const std::string folder = (dir_ / "runs" / report->id).string();
    const std::string map = (dir_ / "mods/FS25_Valley.zip").string();
    EXPECT_EQ(wine.arguments(), runner.string() + "\n" + map + "\n--outputPath\n" + folder + "\n--logPath\n" + folder +
                                    "\n--noPause\n--disableAutoOpen\n");
    EXPECT_EQ(fake_.arguments(),
              map + "\n--outputPath\n" + folder + "\n--logPath\n" + folder + "\n--noPause\n--disableAutoOpen\n--\n");
}

TEST_F(TestRunnerRun, AWindowsTestRunnerWithoutWineSaysWhatIsMissing) {
    const fs::path runner = test::write_pe(dir_ / "TestRunner/TestRunner_public.exe");
    if (!test::runs_through_wine(runner)) GTEST_SKIP() << "this system runs the TestRunner itself";
    // Must stay in scope until the run has returned, since the lookup of Wine happens inside it.
    test::NoWine no_wine(dir_ / "no-wine");
    TestRunRequest r = request();
    r.program = runner.string();
    auto report = run_test_runner(r, fast());
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().message(), "The GIANTS TestRunner is a Windows program: install Wine to run it here.");
    EXPECT_TRUE(run_folders().empty());
}

TEST_F(TestRunnerRun, ARunFolderThatCannotBeMadeIsNamed) {
    // A plain file under the folder's name blocks its creation whatever rights the user running
    // the tests has.
    dir_.write("runs", "a file where the runs folder belongs");
    auto report = run_test_runner(request(), fast());
    ASSERT_FALSE(report.has_value());
    EXPECT_THAT(report.error().message(), HasSubstr((dir_ / "runs").string()));
}

TEST_F(TestRunnerRun, AReportThatCannotBeStoredLeavesNoRunFolder) {
    // Needs a value before the inner block assigns it. An error with another text cannot pass the
    // check for report.json below.
    Result<TestReport> report = fail_msg("not run");
    {
        // Just the write of report.json fails, and the fault ends with this block. One counted
        // failure shows that storing was tried and not repeated.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::WriteFile, "report.json")});
        report = run_test_runner(request(), fast());
        EXPECT_EQ(failing.failures(), 1u);
    }
    ASSERT_FALSE(report.has_value());
    EXPECT_THAT(report.error().message(), HasSubstr("report.json"));
    EXPECT_TRUE(run_folders().empty());
}

TEST_F(TestRunnerRun, TheUsersStopEndsTheRun) {
    fake_.behave("hang\n");
    std::optional<std::string> live;
    std::thread stopper([&] {
        // Waits for visible progress so that the stop meets a program already at work. After 500
        // rounds of 10 ms, about 5 s, the flag is set anyway, and a missing progress line shows as
        // a failed check instead of an endless wait.
        for (int i = 0; i < 500 && !live.value_or("").contains("Checking the map... 100%"); ++i) {
            std::this_thread::sleep_for(10ms);
            if (auto folder = live_test_run()) live = read_run_output(*folder);
        }
        test_cancel_flag = true;
    });
    auto report = run_test_runner(request(), fast());
    // The thread writes live without a lock, so it may be read only after the join.
    stopper.join();
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->cancelled);
    EXPECT_FALSE(report->finished);
    EXPECT_EQ(report->exit_code, std::nullopt);
    EXPECT_EQ(report->html, std::nullopt);
    ASSERT_TRUE(live.has_value());
    EXPECT_THAT(*live, HasSubstr("Checking the map... 100%"));
    EXPECT_EQ(live_test_run(), std::nullopt);
}

TEST_F(TestRunnerRun, AStopPressedBeforeTheStartStartsNothing) {
    // Set before the call, the flag must survive into the run: clearing it at the start would lose
    // the user's stop. The outcome is a cancelled report, not an error.
    test_cancel_flag = true;
    auto report = run_test_runner(request(), fast());
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->cancelled);
    EXPECT_FALSE(report->finished);
    EXPECT_EQ(fake_.arguments(), "");
}

TEST_F(TestRunnerRun, TheTimeLimitStopsARunWithoutCancellingIt) {
    fake_.behave("hang\n");
    TestRunRequest r = request();
    // A stop by time and a stop by the user both leave finished false; cancelled is what tells
    // them apart.
    r.time_limit = 1s;
    auto report = run_test_runner(r, fast());
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->finished);
    EXPECT_FALSE(report->cancelled);
    EXPECT_EQ(report->editor_stall, std::nullopt);
    EXPECT_GE(report->seconds, 1u);
}

TEST_F(TestRunnerRun, ExitCodesAndCrashes) {
    // Finished means that the program ended by itself, so a code other than 0 still counts as
    // finished.
    fake_.behave("exit 3\n");
    auto failed = run_test_runner(request(), fast());
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->finished);
    EXPECT_EQ(failed->exit_code, 3);

    // A crash gives no exit code and no finished run. Both runs may start within one second, in
    // which case this one gets a numbered folder.
    fake_.behave("crash\n");
    auto crashed = run_test_runner(request(), fast());
    ASSERT_TRUE(crashed.has_value());
    EXPECT_FALSE(crashed->finished);
    EXPECT_EQ(crashed->exit_code, std::nullopt);
    EXPECT_EQ(crashed->html, std::nullopt);
    EXPECT_EQ(crashed->xml, std::nullopt);
}

TEST_F(TestRunnerRun, ALogLongerThanTheConsoleIsStoredWithTheConsolesLines) {
    // Combines a long log with a report whose extension is in capitals: both texts must be kept in
    // full, and the report must be found with its spelling unchanged.
    fake_.behave("log-lines 50\ncapital-ext\n");
    auto report = run_test_runner(request(), fast());
    ASSERT_TRUE(report.has_value());
    EXPECT_THAT(report->output, HasSubstr("INFO TestRunner - start\n"));
    EXPECT_THAT(report->output, HasSubstr("DEBUG TestRunner - detail line 49\n"));
    EXPECT_THAT(report->output, HasSubstr("Checking the map... 100%\nPASS Store\nFAIL XML files\n"));
    EXPECT_THAT(report->output, HasSubstr("WARNING: 1 texture has no mipmaps\n"));
    EXPECT_THAT(report->output, Not(HasSubstr("\r")));
    EXPECT_EQ(parse_test_report(read_bytes(dir_ / "runs" / report->id / "report.json")), *report);
    ASSERT_TRUE(report->html.has_value());
    EXPECT_TRUE(report->html->ends_with("_report.HTML"));
}

// GIANTS Editor as the stand-in under the name "editor.exe" (a program without a version
// resource, in a folder whose name holds a version), and its settings folder in LOCALAPPDATA
// where the stand-in writes its log.
class StalledEditorRun : public TestRunnerRun {
protected:
    // The base class is constructed first, so dir_ is ready here. Both folders carry the same
    // version in their names, but the one under local is the settings folder.
    StalledEditorRun() : local_(dir_ / "local") {
        fs::create_directories(dir_ / "local/GIANTS Editor 10.0.3");
        fs::create_directories(dir_ / "GIANTS Editor 10.0.3");
#ifdef _WIN32
        fs::copy_file(VRN_FAKE_TESTRUNNER, editor());  // Windows starts no program through a link
#else
        fs::create_symlink(VRN_FAKE_TESTRUNNER, editor());
#endif
    }
    fs::path editor() const { return dir_ / "GIANTS Editor 10.0.3/editor.exe"; }
    TestRunRequest with_editor() const {
        TestRunRequest r = request();
        r.editor_exe = editor();
        return r;
    }
    test::LocalAppData local_;
};

TEST_F(StalledEditorRun, ClosesTheEditorAndTheTestRunnerEndsByItself) {
    fake_.behave("stall\n");
    auto report = run_test_runner(with_editor(), fast());
    ASSERT_TRUE(report.has_value());
    ASSERT_TRUE(report->editor_stall.has_value());
    EXPECT_EQ(
        *report->editor_stall,
        "GIANTS Editor's check script stopped while it looked at maps/placeables/barn.i3d (Script error: "
        "checkScript.lua:120: attempt to call method 'getMaterial' (a nil value)). The TestRunner would have "
        "waited for it until the time limit, so the app closed GIANTS Editor, and the TestRunner wrote no report. "
        "A shape there that is drawn but has no material does this: open the i3d in GIANTS Editor and give that "
        "shape its material back (or restore the i3d from a backup).");
    // Closing the editor does not make the run unfinished: the TestRunner itself ended, with code
    // 1.
    EXPECT_TRUE(report->finished);
    EXPECT_EQ(report->exit_code, 1);
    EXPECT_THAT(report->output, HasSubstr("GIANTS Editor closed before the check finished"));
    // Its version is unknown, so the newest settings folder was watched, and the run says so.
    EXPECT_EQ(report->notes,
              (std::vector<std::string>{"The version of GIANTS Editor could not be read from " + editor().string() +
                                        ", so its log was looked for in the newest GIANTS Editor "
                                        "settings folder."}));
}

// Whether the process comes to run under the program name, asked until it does (or for a long
// while: a loaded machine may be slow to start it).
bool comes_to_run_as(std::uint32_t id, std::string_view name) {
    // Looks 6000 times with 10 ms between, so it gives up after a minute at the earliest. A
    // process list that could not be read counts as not yet.
    for (int look = 0; look < 6000; ++look) {
        // Id and name must both match: on POSIX systems a new child has its id before it has
        // loaded its program, and until then it can be listed under its parent's name.
        if (const auto rows = list_processes())
            for (const ProcessRow& row : *rows)
                if (row.id == id && row.name == name) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Two processes named editor.exe run at the same time here, from the same path, so a name or path
// alone cannot decide which one to close.
TEST_F(StalledEditorRun, AnEditorTheTestRunnerDidNotStartKeepsRunning) {
    ProcessSpec users_editor_spec;
    users_editor_spec.program = editor();
    users_editor_spec.args = {"own.i3d"};
    auto users_editor = StartedProcess::start(
        users_editor_spec, [](std::string_view) {}, [](std::string_view) {});
    ASSERT_TRUE(users_editor.has_value());
    // The user's editor is there under the editor's name before the run looks for editors to close.
    ASSERT_TRUE(comes_to_run_as((*users_editor)->id(), "editor.exe"));
    fake_.behave("stall\n");
    auto report = run_test_runner(with_editor(), fast());
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->editor_stall.has_value());
    EXPECT_EQ(report->exit_code, 1);
    // Checked before the test ends this editor itself, so that it does not outlive the test.
    EXPECT_TRUE((*users_editor)->running());
    (*users_editor)->kill_group();
}

TEST_F(StalledEditorRun, ATestRunnerThatGoesOnIsStoppedAfterItsGrace) {
    fake_.behave("stall\nhang\n");
    auto report = run_test_runner(with_editor(), fast());
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->editor_stall.has_value());
    EXPECT_FALSE(report->finished);
    EXPECT_FALSE(report->cancelled);
    // Far below the 60 s limit of request(), so the stop came from the grace and not from the time
    // limit.
    EXPECT_LT(report->seconds, 30u);
}

TEST_F(StalledEditorRun, WithoutTheEditorsSettingsFolderThereIsNoWatch) {
    // The editor's program stays in place and just its settings folder goes. With no log to look
    // at, the stall goes unnoticed and the run lasts until the limit of 2 s.
    fs::remove_all(dir_ / "local/GIANTS Editor 10.0.3");
    fake_.behave("stall\nhang\n");
    TestRunRequest r = with_editor();
    r.time_limit = 2s;
    auto report = run_test_runner(r, fast());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->editor_stall, std::nullopt);
    EXPECT_FALSE(report->finished);
}

}  // namespace
}  // namespace vrn
