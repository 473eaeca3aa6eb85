#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/bridge.hpp"
#include "app/commands/testrunner.hpp"
#include "core/base/datadir.hpp"
#include "core/store/settings.hpp"
#include "support/appdata.hpp"
#include "support/libfix.hpp"
#include "support/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;

// A zipped map in the library, the stand-in TestRunner set in Settings with blanks around it.
class TestRunnerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = app_data_dir().value();
        test::make_lib_zip(zip_, "Runner Map");
        ASSERT_TRUE(test::save_lib_maps(data_, {test::lib_entry("runnermap", zip_, "zip")}));
        Settings settings;
        settings.confirmed = true;
        settings.testrunner_exe = std::string("  ") + VRN_FAKE_TESTRUNNER + " ";
        ASSERT_TRUE(save_settings(settings, data_).has_value());
        ::setenv("VRN_FAKE_TESTRUNNER_LOG", (tmp_ / "args.txt").c_str(), 1);
    }
    // The variable belongs to the whole process, so it is dropped before the folder it points into
    // goes away.
    void TearDown() override { ::unsetenv("VRN_FAKE_TESTRUNNER_LOG"); }

    static Answer call(std::string_view name, std::string_view body = "{}") {
        Call c;
        c.name = name;
        c.body = body;
        return dispatch_command(c);
    }

    test::TempDir tmp_;
    // The paths here and in zip_ are built from tmp_, so tmp_ has to be declared before both.
    test::LocalAppData env_{tmp_ / "local"};
    fs::path data_;
    fs::path zip_ = tmp_ / "mods" / "FS25_RunnerMap.zip";
};

TEST_F(TestRunnerCommands, ARunIsStoredListedAndCleared) {
    const Answer run = call("run_tests", R"({"id": "runnermap"})");
    ASSERT_EQ(run.kind, Answer::Kind::Ok) << run.text;
    const Json report = Json::parse(run.text);
    EXPECT_TRUE(report["finished"].get<bool>());
    // The log holds one argument a line: the zip's own path must come right before the output
    // switch.
    EXPECT_THAT(test::read_bytes(tmp_ / "args.txt"), HasSubstr(zip_.string() + "\n--outputPath\n"));
    EXPECT_TRUE(fs::exists(data_ / "testrunner/runnermap" / report["id"].get<std::string>() / "report.json"));

    const Answer listed = call("test_runs", R"({"id": "runnermap"})");
    ASSERT_EQ(listed.kind, Answer::Kind::Ok) << listed.text;
    EXPECT_EQ(Json::parse(listed.text), Json::array({report}));

    EXPECT_EQ(call("test_clear", R"({"id": "runnermap"})").text, "null");
    EXPECT_FALSE(fs::exists(data_ / "testrunner/runnermap"));
    EXPECT_EQ(call("test_runs", R"({"id": "runnermap"})").text, "[]");
    // Clearing a map that has no runs left answers the same as the first clear.
    EXPECT_EQ(call("test_clear", R"({"id": "runnermap"})").text, "null");
}

TEST_F(TestRunnerCommands, AMapNotInTheLibraryIsRefused) {
    for (std::string_view name : {"run_tests", "test_runs", "test_clear"}) {
        const Answer answer = call(name, R"({"id": "gone"})");
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << name;
        EXPECT_EQ(answer.text, "That map is no longer in the manager.") << name;
    }
}

TEST_F(TestRunnerCommands, AStopPressedWhileTheRunWaitsForTheLockHolds) {
    EXPECT_EQ(call("test_live").text, "null");
    std::future<Answer> running;
    {
        // The lock is given up at the end of this block, and running.get() stands outside it:
        // waiting for the run in here would never end.
        const WorkLock held = WorkLock::take();
        running = std::async(std::launch::async, [] { return call("run_tests", R"({"id": "runnermap"})"); });
        std::this_thread::sleep_for(300ms);  // the run has forgotten earlier stops and waits for the lock
        EXPECT_EQ(call("test_cancel").text, "null");
    }
    const Answer run = running.get();
    ASSERT_EQ(run.kind, Answer::Kind::Ok) << run.text;
    EXPECT_TRUE(Json::parse(run.text)["cancelled"].get<bool>());
    EXPECT_FALSE(fs::exists(tmp_ / "args.txt"));  // the TestRunner never started
}

TEST_F(TestRunnerCommands, AnEarlierStopDoesNotStopTheNextRun) {
    // No run is going on here, so this stop has nothing to act on and must not linger.
    EXPECT_EQ(call("test_cancel").text, "null");
    const Answer run = call("run_tests", R"({"id": "runnermap"})");
    ASSERT_EQ(run.kind, Answer::Kind::Ok) << run.text;
    EXPECT_FALSE(Json::parse(run.text)["cancelled"].get<bool>());
    EXPECT_TRUE(Json::parse(run.text)["finished"].get<bool>());
}

}  // namespace
}  // namespace vrn
