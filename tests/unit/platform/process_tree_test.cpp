// Linux process trees from /proc and /bin/sh. The Windows build checks its own in
// windows_platform_test.cpp.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ProcessTree, TheRootThenEveryDescendantInRowOrder) {
    const std::vector<ProcessRow> rows = {
        {10, 1, "explorer.exe"}, {21, 20, "editor.exe"}, {20, 10, "TestRunner.exe"}, {22, 20, "conhost.exe"},
        {30, 21, "helper.exe"},  {40, 99, "other.exe"},  {20, 30, "a cycle back"},
    };
    // From 20 the walk takes 21 and 22, then 30 through 21. The last row makes 20 a child of 30,
    // which must neither list 20 twice nor keep the walk going forever.
    EXPECT_EQ(process_tree(rows, 20), (std::vector<std::uint32_t>{20, 21, 22, 30}));
    EXPECT_EQ(process_tree(rows, 40), (std::vector<std::uint32_t>{40}));
    // An id that no row has still comes back as a tree of one, so a caller finds the root at index
    // 0 even if the process was not listed.
    EXPECT_EQ(process_tree(rows, 77), (std::vector<std::uint32_t>{77}));
}

TEST(ListProcesses, NamesThisProgramAndItsParent) {
    const auto rows = list_processes();
    ASSERT_TRUE(rows.has_value());
    const auto self = std::find_if(rows->begin(), rows->end(),
                                   [](const ProcessRow& r) { return r.id == static_cast<std::uint32_t>(::getpid()); });
    ASSERT_NE(self, rows->end());
    EXPECT_EQ(self->parent_id, static_cast<std::uint32_t>(::getppid()));
    // This is the file name of the test executable, so renaming the build target breaks the check.
    EXPECT_EQ(self->name, "unit_tests");
}

bool alive(std::uint32_t id) {
    // A killed orphan may linger as a zombie until its new parent collects it.
    const std::string stat = test::read_bytes(fs::path("/proc") / std::to_string(id) / "stat");
    // The name in parentheses may contain `)` itself, so the last one counts. Text without any,
    // such as an empty read, means not alive.
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

TEST(EndProcessTree, EndsTheChildAndEverythingItStarted) {
    // `wait` keeps the shell running as the parent of both sleeps. Without it the shell would exit
    // at once and the sleeps would no longer hang below its id.
    ProcessSpec spec{"/bin/sh", {"-c", "sleep 60 & sleep 60 & wait"}, std::nullopt, {}, std::nullopt};
    auto started = StartedProcess::start(spec, {}, {});
    ASSERT_TRUE(started.has_value());
    StartedProcess& shell = **started;
    std::vector<std::uint32_t> tree;
    // The shell needs a moment to start its two children, so the tree is read again for up to
    // about 2 s. A failed listing counts as no rows, which gives a tree of one and another round.
    for (int i = 0; i < 200 && tree.size() < 3; ++i) {
        std::this_thread::sleep_for(10ms);
        tree = process_tree(list_processes().value_or(std::vector<ProcessRow>{}), shell.id());
    }
    // Root first, so `tree[1]` and `tree[2]` are the sleeps. The ASSERT also guards those two
    // indexes below.
    ASSERT_EQ(tree.size(), 3u);

    end_process_tree(shell.id());
    EXPECT_TRUE(shell.wait_for(5s));
    // A shell ended by a signal never exited by itself, so it has no code to report.
    EXPECT_EQ(shell.exit_code(), std::nullopt);
    // The sleeps are the shell's children, not this program's, so `wait_for` says nothing about
    // them and their state has to be polled.
    for (int i = 0; i < 200 && (alive(tree[1]) || alive(tree[2])); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(tree[1]));
    EXPECT_FALSE(alive(tree[2]));
}

TEST(EndProcessTree, NeverEndsThisProgramOrTheFirstProcess) {
    // A child of this program: ending this program's tree (or its process group, which a signal to
    // process 0 reaches) would end the child with it.
    ProcessSpec spec{"/bin/sh", {"-c", "sleep 60"}, std::nullopt, {}, std::nullopt};
    auto started = StartedProcess::start(spec, {}, {});
    ASSERT_TRUE(started.has_value());
    StartedProcess& child = **started;

    end_process_tree(static_cast<std::uint32_t>(::getpid()));
    end_process_tree(0);
    // A signal sent to a process group goes to the negated id, and for 1 that is -1, which means
    // every process the user may signal.
    end_process_tree(1);

    EXPECT_FALSE(child.wait_for(300ms));
    EXPECT_TRUE(alive(child.id()));
    EXPECT_TRUE(alive(1));
    // Besides cleaning up, this shows that the child could be ended all along, so its survival
    // above was due to the ids refused there.
    end_process_tree(child.id());
    EXPECT_TRUE(child.wait_for(5s));
}

TEST(StartWithOutputFile, BothStreamsGoIntoTheFileAndTheExitCodeIsKept) {
    test::TempDir dir;
    const fs::path out = dir.write("console.txt", "");
    // Both streams have to share one position in the file or append to it: with two separate ones,
    // `err` would be written over `out`. `read` meets the end of its input at once and leaves `x`
    // empty, hence the `[]`.
    ProcessSpec spec{
        "/bin/sh", {"-c", "echo out; echo err >&2; read x; echo \"[$x]\"; exit 3"}, std::nullopt, {}, std::nullopt};
    auto started = StartedProcess::start_with_output_file(spec, out);
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE((*started)->wait_for(5s));
    EXPECT_EQ((*started)->state(), ProcessState::Ended);
    EXPECT_EQ((*started)->exit_code(), 3);
    EXPECT_EQ(dir.read("console.txt"), "out\nerr\n[]\n");  // standard input is the null device
}

TEST(StartWithOutputFile, SaysWhichStepFailed) {
    test::TempDir dir;
    ProcessSpec spec{"/bin/true", {}, std::nullopt, {}, std::nullopt};
    // `/bin/true` can be started, so the missing folder of the output file is the only thing that
    // can fail. Below it is the other way round: the file can be created and the program is
    // missing.
    auto no_file = StartedProcess::start_with_output_file(spec, dir / "missing/console.txt");
    ASSERT_FALSE(no_file.has_value());
    EXPECT_EQ(no_file.error().stage, StartFailure::Stage::OutputFile);

    spec.program = dir / "no-such-program";
    auto no_program = StartedProcess::start_with_output_file(spec, dir / "console.txt");
    ASSERT_FALSE(no_program.has_value());
    EXPECT_EQ(no_program.error().stage, StartFailure::Stage::Program);
    EXPECT_EQ(no_program.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
