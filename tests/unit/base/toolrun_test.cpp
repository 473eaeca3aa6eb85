/*
 * Starts a helper program, named by the VRN_FAKE_TOOL macro, through run_tool and checks the
 * outcome. The helper's arguments spell out what it does, such as writing text or exiting with a
 * code. A tool that ran gives a result even when it failed; one that could not start or ran too
 * long gives an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/toolrun.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;

TEST(ToolRunTest, OkFollowsTheExitCodeAndTextIsOutputThenErrors) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string text;
    };
    // An exit code other than 0 still yields a result, with ok false and the text kept. In the
    // last case the bytes 61 ff 62 c3 are not valid UTF-8: ff and the cut-off c3 each turn into
    // U+FFFD.
    const Case cases[] = {
        {{}, true, ""},
        {{"out", "a", "err", "b"}, true, "ab"},
        {{"err", "b", "out", "a"}, true, "ab"},  // standard output first, whatever the order written
        {{"exit", "1"}, false, ""},
        {{"out", "converted", "err", "warning", "exit", "2"}, false, "convertedwarning"},
        {{"out-hex", "61ff62c3"},
         true,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        auto r = run_tool({VRN_FAKE_TOOL, c.args, std::nullopt}, "grleconvert");
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->ok, c.ok) << c.text;
        EXPECT_EQ(r->text, c.text);
    }
}

TEST(ToolRunTest, RunsInTheGivenWorkingFolder) {
    TempDir dir;
    auto r = run_tool({VRN_FAKE_TOOL, {"pwd"}, dir.path()}, "grleconvert");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->text, std::filesystem::canonical(dir.path()).string());
}

TEST(ToolRunTest, ProgramThatCannotStartIsAMessageNamingTheTool) {
    TempDir dir;
    auto r = run_tool({dir / "grleconvert", {}, std::nullopt}, "grleconvert");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreError::Kind::Msg);
    EXPECT_EQ(r.error().message(), "Could not start grleconvert: No such file or directory (os error 2)");
}

TEST(ToolRunTest, ToolRunningPastItsLimitIsStoppedAndReported) {
    // The sleep outlasts the limit by far, and the text written before it does not show up in the
    // message.
    auto r = run_tool({VRN_FAKE_TOOL, {"out", "partial", "sleep", "60000"}, std::nullopt}, "grleconvert",
                      std::chrono::seconds(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreError::Kind::Msg);
    EXPECT_EQ(r.error().message(), "grleconvert did not finish within 1 second and was stopped.");
}
