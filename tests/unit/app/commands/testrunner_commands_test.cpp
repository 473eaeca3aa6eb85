/*
 * Drives the TestRunner commands through dispatch_command, JSON body in and answer kind and text
 * out, on a data folder inside a temporary directory. The fixture saves a library with one zipped
 * map and settings that name a fake TestRunner, which environment variables steer: one names the
 * log of its arguments, another its control file. Runs are stored under testrunner, then the map's
 * id, then the run's id; some tests make them through run_tests, others write the files there by
 * hand and ask only for the detail. The stop flag and the work lock are shared by the whole
 * process, so the order of calls matters in the stop tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "app/commands/testrunner.hpp"
#include "core/base/datadir.hpp"
#include "core/base/progress.hpp"
#include "core/store/settings.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/eventually.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;

// A zipped map in the library, the stand-in TestRunner set in Settings with blanks around it.
class TestRunnerCommands : public ::testing::Test {
protected:
    // The library and the settings are both saved before a command is called, because run_tests
    // needs the map's entry and the program's path.
    void SetUp() override {
        data_ = app_data_dir().value();
        test::make_lib_zip(zip_, "Runner Map");
        ASSERT_TRUE(test::save_lib_maps(data_, {test::lib_entry("runnermap", zip_, "zip")}));
        Settings settings;
        settings.confirmed = true;
        // The blanks go into the stored setting as they are, so a run can start the program only
        // if the path is trimmed on the way.
        settings.testrunner_exe = std::string("  ") + VRN_FAKE_TESTRUNNER + " ";
        ASSERT_TRUE(save_settings(settings, data_).has_value());
        // An optional, since the variable can only be set here, once the test has begun, and
        // TearDown has to end it again.
        log_env_.emplace("VRN_FAKE_TESTRUNNER_LOG", (tmp_ / "args.txt").string());
    }
    void TearDown() override { log_env_.reset(); }

    // The default body suits the commands that take no arguments, such as test_live and
    // test_cancel.
    static Answer call(std::string_view name, std::string_view body = "{}") {
        Call c;
        c.name = name;
        c.body = body;
        return dispatch_command(c);
    }

    // Keep this member first: env_ and zip_ are built from it, and since members are destroyed in
    // reverse order, the folder goes only after the environment override that points into it.
    test::TempDir tmp_;
    test::LocalAppData env_{tmp_ / "local"};
    std::optional<test::ScopedEnv> log_env_;
    fs::path data_;
    fs::path zip_ = tmp_ / "mods" / "FS25_RunnerMap.zip";
};

TEST_F(TestRunnerCommands, ARunIsStoredListedAndCleared) {
    const Answer run = call("run_tests", R"({"id": "runnermap"})");
    ASSERT_EQ(run.kind, Answer::Kind::Ok) << run.text;
    const Json report = Json::parse(run.text);
    EXPECT_TRUE(report["finished"].get<bool>());
    // The fake program logs one argument per line, so this text pins both the map's path and that
    // --outputPath comes directly after it.
    EXPECT_THAT(test::read_bytes(tmp_ / "args.txt"), HasSubstr(zip_.string() + "\n--outputPath\n"));
    // The id in the answer is also the name of the run's folder, which is how test_detail finds
    // the run later.
    EXPECT_TRUE(fs::exists(data_ / "testrunner/runnermap" / report["id"].get<std::string>() / "report.json"));

    const Answer listed = call("test_runs", R"({"id": "runnermap"})");
    ASSERT_EQ(listed.kind, Answer::Kind::Ok) << listed.text;
    // The listing has to give back the very report that run_tests answered, with no field added or
    // lost by storing it.
    EXPECT_EQ(Json::parse(listed.text), Json::array({report}));

    EXPECT_EQ(call("test_clear", R"({"id": "runnermap"})").text, "null");
    // Clearing removes the map's whole folder of runs, not only the reports inside it.
    EXPECT_FALSE(fs::exists(data_ / "testrunner/runnermap"));
    EXPECT_EQ(call("test_runs", R"({"id": "runnermap"})").text, "[]");
    // A second clear finds no folder and still answers null, so clearing twice is no error.
    EXPECT_EQ(call("test_clear", R"({"id": "runnermap"})").text, "null");
}

// All three commands refuse an unknown id with the same text, even the listing and the clearing,
// which could otherwise pass for a map without runs.
TEST_F(TestRunnerCommands, AMapNotInTheLibraryIsRefused) {
    for (std::string_view name : {"run_tests", "test_runs", "test_clear"}) {
        const Answer answer = call(name, R"({"id": "gone"})");
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << name;
        EXPECT_EQ(answer.text, "That map is no longer in the manager.") << name;
    }
}

TEST_F(TestRunnerCommands, AStopPressedWhileTheRunWaitsForTheLockHolds) {
    EXPECT_EQ(call("test_live").text, "null");
    // Declared outside the block so that the lock is released before the future is waited for. If
    // an assertion leaves the block early, the lock still goes first, and the future's destructor
    // can then wait for the thread without a deadlock.
    std::future<Answer> running;
    {
        const WorkLock held = WorkLock::take();
        // An earlier stop, which the run forgets as it begins to wait for the lock.
        EXPECT_EQ(call("test_cancel").text, "null");
        // The async policy is needed: a deferred call would not begin before get(), and the flag
        // would never be seen to change.
        running = std::async(std::launch::async, [] { return call("run_tests", R"({"id": "runnermap"})"); });
        // The flag turning false shows that the run has begun and forgotten the earlier stop. A
        // second stop sent before that moment would be wiped out along with the first.
        ASSERT_TRUE(test::eventually([] { return !test_cancel_flag.load(); }));
        EXPECT_EQ(call("test_cancel").text, "null");
    }
    const Answer run = running.get();
    ASSERT_EQ(run.kind, Answer::Kind::Ok) << run.text;
    // A stopped run is still an Ok answer; only its cancelled field tells it apart.
    EXPECT_TRUE(Json::parse(run.text)["cancelled"].get<bool>());
    EXPECT_FALSE(fs::exists(tmp_ / "args.txt"));  // the TestRunner never started
}

// The stop flag is still set when this run begins. The run must clear it at its start, or one
// press with nothing running would cancel the next run.
TEST_F(TestRunnerCommands, AnEarlierStopDoesNotStopTheNextRun) {
    EXPECT_EQ(call("test_cancel").text, "null");
    const Answer run = call("run_tests", R"({"id": "runnermap"})");
    ASSERT_EQ(run.kind, Answer::Kind::Ok) << run.text;
    EXPECT_FALSE(Json::parse(run.text)["cancelled"].get<bool>());
    EXPECT_TRUE(Json::parse(run.text)["finished"].get<bool>());
}

// Runs the stand-in with the steps of its control file and answers the run's id.
std::string stored_run(std::string_view control_steps, const fs::path& control_file) {
    test::write_bytes(control_file, control_steps);
    Answer run;
    {
        // The variable lasts for this one dispatch only, so runs started elsewhere do not pick up
        // the control file.
        const test::ScopedEnv control("VRN_FAKE_TESTRUNNER_CONTROL", control_file.string());
        Call c;
        c.name = "run_tests";
        c.body = R"({"id": "runnermap"})";
        run = dispatch_command(c);
    }
    EXPECT_EQ(run.kind, Answer::Kind::Ok) << run.text;
    return Json::parse(run.text)["id"].get<std::string>();
}

// A refused command gives a null Json after the failed expectation has shown its text, rather than
// a parse error about a text that is not JSON.
Json detail_of(std::string_view id, std::string_view run) {
    const std::string body = Json{{"id", id}, {"run", run}}.dump();
    Call c;
    c.name = "test_detail";
    c.body = body;
    const Answer answer = dispatch_command(c);
    EXPECT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text) : Json();
}

TEST_F(TestRunnerCommands, TheDetailOfEachKindOfStoredRun) {
    const fs::path control = tmp_ / "control.txt";
    // Four runs of one map follow each other closely, and each is looked up by its own id below,
    // so the ids have to differ.
    const std::string plain = stored_run("", control);
    const std::string damaged = stored_run("damaged-xml\n", control);
    // No result file and exit code 1 leave the printed CRITICAL line as the only thing that
    // explains the failure; the fatal title is found from it.
    const std::string no_editor =
        stored_run("no-results\nexit 1\nprint 10:00:00 CRITICAL runner - No editor installation path\n", control);
    const std::string silent = stored_run("no-results\nexit 1\n", control);

    const Json read = detail_of("runnermap", plain);
    EXPECT_EQ(read["results"]["outcome"], "FAIL");
    ASSERT_EQ(read["results"]["groups"].size(), 2u);
    EXPECT_EQ(read["results"]["groups"][1]["name"], "XML files");
    EXPECT_TRUE(read["fatal"].is_null() && read["problem"].is_null());

    // The damaged result file is repaired while it is read and yields the same two groups as the
    // plain run.
    const Json mended = detail_of("runnermap", damaged);
    EXPECT_EQ(mended["results"]["groups"].size(), 2u) << mended.dump();

    const Json fatal = detail_of("runnermap", no_editor);
    EXPECT_TRUE(fatal["results"].is_null() && fatal["problem"].is_null());
    EXPECT_EQ(fatal["fatal"]["title"], "GIANTS Editor was not found");

    // With no results and no known message, all three keys are present and null. An ordered_json
    // compares its keys in order, so this pins their order too.
    EXPECT_EQ(detail_of("runnermap", silent), (Json{{"results", nullptr}, {"fatal", nullptr}, {"problem", nullptr}}));

    // A result file that cannot be read even after the repair is the detail's problem.
    const fs::path run_folder = data_ / "testrunner/runnermap" / plain;
    // Only the XML files are emptied. The report stays, so the run is still known and the failure
    // must come from reading its results.
    for (const auto& entry : fs::directory_iterator(run_folder))
        if (entry.path().extension() == ".xml") test::write_bytes(entry.path(), "");
    const Json problem = detail_of("runnermap", plain);
    EXPECT_TRUE(problem["results"].is_null() && problem["fatal"].is_null());
    EXPECT_TRUE(problem["problem"].is_string() && !problem["problem"].get<std::string>().empty()) << problem.dump();
}

TEST_F(TestRunnerCommands, TheDetailRefusesMapsAndRunsItCannotName) {
    // Joined to the runs folder unchecked, the id \"..\" would turn testrunner/../20260101-101500
    // into a folder directly in the data folder.
    const MapEntry sneaky = test::lib_entry("..", zip_, "zip");
    ASSERT_TRUE(test::save_lib_maps(data_, {test::lib_entry("runnermap", zip_, "zip"), sneaky}));
    // This report lies exactly where the id \"..\" and the run \"../../20260101-101500\" would
    // lead, so a look-up that followed either would find a run and answer Ok instead of refusing.
    test::write_bytes(data_ / "20260101-101500/report.json", R"({"finished": true, "seconds": 1, "output": ""})");
    // A properly stored run, so the map does have a history and 20260101-101501, one digit off, is
    // refused for its own name.
    test::write_bytes(data_ / "testrunner/runnermap/20260101-101500/report.json",
                      R"({"finished": true, "seconds": 1, "output": ""})");

    struct Case {
        std::string_view id;
        std::string_view run;
        std::string_view error;
    };
    const Case cases[] = {
        {"gone", "20260101-101500", "That map is no longer in the manager."},
        {"..", "20260101-101500", "That map is no longer in the manager."},
        {"runnermap", "../../20260101-101500", "That TestRunner run is not stored any more."},
        {"runnermap", "", "That TestRunner run is not stored any more."},
        {"runnermap", "20260101-101501", "That TestRunner run is not stored any more."},
    };
    for (const Case& c : cases) {
        const std::string body = Json{{"id", c.id}, {"run", c.run}}.dump();
        Call call;
        call.name = "test_detail";
        call.body = body;
        const Answer answer = dispatch_command(call);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << c.id << " " << c.run;
        EXPECT_EQ(answer.text, c.error) << c.id << " " << c.run;
    }
}

// A map folder whose run stopped at an XML file the TestRunner could not parse.
TEST(TestDetailOfAFolderMap, ShowsTheLinesOfAFileInsideTheMapOnly) {
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    const fs::path data = app_data_dir().value();
    const fs::path map = tmp / "mods" / "FS25_Folder";
    test::make_lib_folder(map, "Folder Map");
    test::write_bytes(map / "maps/map.xml", "<map>\n  <a/>\n  </a>\n</map>\n");
    test::write_bytes(tmp / "mods/secret.xml", "<secret>\n  <a/>\n  </a>\n</secret>\n");
    ASSERT_TRUE(test::save_lib_maps(data, {test::lib_entry("foldermap", map, "folder")}));
    const fs::path runs = data / "testrunner/foldermap";
    // Both files have the same mistake on the same line. Only the place differs: the second path
    // climbs out of the map folder to mods/secret.xml.
    const std::pair<std::string_view, fs::path> named[] = {{"20260101-101500", map / "maps/map.xml"},
                                                           {"20260101-101501", map / "../secret.xml"}};
    for (const auto& [run, file] : named) {
        test::write_bytes(runs / run / "report.json", R"({"finished": true, "seconds": 1, "output": ""})");
        test::write_bytes(runs / run / "console.txt", "boom\n");
        // The log alone names the file and the line; no result file is written, so the detail has
        // to take its fatal part from here.
        test::write_bytes(runs / run / "TestRunner.log",
                          "XML parse error in " + file.string() + "\r\nmismatched tag: line 3, column 4\r\n");
    }

    const Json inside = detail_of("foldermap", "20260101-101500")["fatal"];
    EXPECT_EQ(inside["fix"], "xml_selfclose");
    EXPECT_EQ(inside["map_file"], "maps/map.xml");
    EXPECT_EQ(inside["line"], 3);
    EXPECT_EQ(inside["context"], Json::parse(R"([[1,"<map>"],[2,"  <a/>"],[3,"  </a>"],[4,"</map>"]])"));

    const Json outside = detail_of("foldermap", "20260101-101501")["fatal"];
    EXPECT_TRUE(outside["fix"].is_null());
    EXPECT_TRUE(outside["map_file"].is_null());
    // For a file outside the map, none of its content may reach the answer; only the path is
    // repeated, spelled as the log has it.
    EXPECT_EQ(outside["context"], Json::array());
    EXPECT_EQ(outside["file"], (map / "../secret.xml").string());
}

}  // namespace
}  // namespace vrn
