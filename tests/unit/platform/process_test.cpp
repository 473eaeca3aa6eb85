// Linux children: signals, /proc and process groups. The Windows build checks its own (job
// objects, exit codes, the command line) in windows_platform_test.cpp.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;

namespace {

// The arguments act as a small script that the tool works through from left to right: `out` and
// `err` print the word after them as it stands, without adding a line end.
ProcessSpec fake(std::vector<std::string> args) {
    ProcessSpec spec;
    spec.program = VRN_FAKE_TOOL;
    spec.args = std::move(args);
    return spec;
}

// A process is gone once it no longer exists or only its zombie is left for the reaper.
bool process_ended(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The second field is the program's name in parentheses, and the name may itself hold spaces
    // or `)`. Searching from the end finds the right one: in `42 (a) b) Z 1` the state is two
    // places after the last `)`.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

// An exit code other than 0 is still a result, not an error: `r` holds a value and only
// `success()` turns false. The two `out` pieces arrive joined, with nothing from the other stream
// between them.
TEST(ProcessTest, CapturesEachStreamAndTheExitCode) {
    auto r = run_process(fake({"out", "to out", "err", "to err", "out", "!", "exit", "3"}));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->out, "to out!");
    EXPECT_EQ(r->err, "to err");
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_EQ(r->term_signal, 0);
    EXPECT_FALSE(r->timed_out);
    EXPECT_FALSE(r->success());
}

// A runner that read standard output to its end before turning to standard error would hang here:
// the child would be stuck writing its errors and never get to its output.
TEST(ProcessTest, MuchOutputOnBothStreamsDoesNotBlockTheChild) {
    // Far beyond a pipe's buffer on standard error before anything reaches standard output.
    auto r = run_process(fake({"err-mb", "8", "out-mb", "4", "err", "end"}));
    ASSERT_TRUE(r) << r.error().message();
    // 8 MiB is 8,388,608 bytes, and the closing `end` adds 3.
    EXPECT_EQ(r->err.size(), (8u << 20) + 3);
    EXPECT_EQ(r->out.size(), 4u << 20);
    EXPECT_TRUE(r->success());
}

TEST(ProcessTest, StandardInputIsEmptyAndWorkingFolderAndEnvironmentApply) {
    TempDir dir;
    ProcessSpec spec =
        fake({"stdin", "out", "|", "pwd", "out", "|", "env", "VRN_TEST_VALUE", "out", "|", "env", "PATH"});
    spec.working_dir = dir.path();
    // The test program sets the same variable to `inherited` before the start, so the spec's value
    // must win. `PATH` is not listed here and must still reach the child: these entries add to the
    // inherited environment. The `=` inside the value has to survive as well.
    spec.env = {{"VRN_TEST_VALUE", "a b=c"}};
    ::setenv("VRN_TEST_VALUE", "inherited", 1);
    auto r = run_process(spec);
    ::unsetenv("VRN_TEST_VALUE");
    ASSERT_TRUE(r) << r.error().message();
    const char* path = std::getenv("PATH");
    // `canonical` resolves links, since a process asking for its working folder gets the resolved
    // path even if the temporary folder was reached through a link.
    EXPECT_EQ(r->out, "stdin 0|" + std::filesystem::canonical(dir.path()).string() + "|a b=c|" +
                          std::string(path != nullptr ? path : ""));
}

TEST(ProcessTest, StartFailuresAreReportedAsSystemErrors) {
    TempDir dir;
    const auto plain = dir.write("plain.txt", "not a program");
    // The file is made executable below so that the start fails on its content alone. `execvp`
    // would pass such a file to `/bin/sh`, so expecting ENOEXEC also rules out that fallback.
    const auto no_format = dir.write("noformat", "\x01\x02\x03 not an executable format");
    ::chmod(no_format.c_str(), 0755);
    struct Case {
        std::filesystem::path program;
        std::optional<std::filesystem::path> working_dir;
        int expected_errno;
    };
    const Case cases[] = {
        {dir / "missing", std::nullopt, ENOENT},
        {plain, std::nullopt, EACCES},  // no execute permission
        {dir.path(), std::nullopt, EACCES},
        {no_format, std::nullopt, ENOEXEC},
        {VRN_FAKE_TOOL, dir / "no-such-folder", ENOENT},
    };
    // The last case uses a program that exists, so its ENOENT can only come from the working
    // folder. The caller gets the plain errno value in each case, whichever step failed.
    for (const auto& c : cases) {
        ProcessSpec spec;
        spec.program = c.program;
        spec.working_dir = c.working_dir;
        auto r = run_process(spec);
        ASSERT_FALSE(r) << c.program;
        EXPECT_EQ(r.error().value(), c.expected_errno) << c.program << ": " << r.error().message();
    }
}

TEST(ProcessTest, TimeLimitKillsTheChildAndWhatItStarted) {
    // Both processes would run for a minute, far past the limit of one second, so neither can end
    // by itself while the test looks.
    ProcessSpec spec = fake({"grandchild", "60000", "out", "waiting", "sleep", "60000"});
    spec.time_limit = std::chrono::seconds(1);
    auto r = run_process(spec);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->term_signal, SIGKILL);
    EXPECT_FALSE(r->success());
    // What was printed before the limit is kept.
    ASSERT_EQ(r->out.rfind("grandchild ", 0), 0u) << r->out;
    EXPECT_NE(r->out.find("waiting"), std::string::npos);
    // `grandchild ` is 11 characters long, so the id starts at index 11, and `stol` stops at the
    // first character that is no digit.
    const long grandchild = std::stol(r->out.substr(11));
    // SIGKILL is delivered asynchronously; give it a moment before concluding it was missed.
    bool ended = false;
    // Up to 200 rounds of 10 ms, about 2 s. The grandchild is not this program's own child, so it
    // cannot be waited for and its entry in /proc is read instead.
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = process_ended(grandchild);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "grandchild " << grandchild << " still runs";
}

TEST(ProcessTest, ChildEndedBySignalHasNoExitCode) {
    ProcessSpec spec;
    spec.program = "/bin/sh";
    // `$$` is the shell's own id, so the shell ends itself by signal. The result then carries the
    // signal's number, and -1 stands in the place of an exit code.
    spec.args = {"-c", "kill -TERM $$"};
    auto r = run_process(spec);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->term_signal, SIGTERM);
    EXPECT_EQ(r->exit_code, -1);
    EXPECT_FALSE(r->success());
}

#endif  // _WIN32
