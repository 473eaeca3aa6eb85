// The TestRunner's stall watch with Windows processes, against the Windows stand-in TestRunner: the
// GIANTS Editor it starts is found below it by name and ended with what it started, and an editor
// that the TestRunner did not start is left running.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/process.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::unique_ptr<StartedProcess> start_quietly(ProcessSpec spec) {
    auto started = StartedProcess::start(
        spec, [](std::string_view) {}, [](std::string_view) {});
    if (!started) throw std::runtime_error("a stand-in did not start");
    return std::move(*started);
}

// The editors named exactly "editor.exe" in the process's tree, as the stall watch looks for them.
std::vector<std::uint32_t> editors_below(std::uint32_t root) {
    std::vector<std::uint32_t> ids;
    const auto rows = list_processes();
    if (!rows) return ids;
    const auto tree = process_tree(*rows, root);
    for (const ProcessRow& row : *rows)
        if (row.name == "editor.exe" && std::find(tree.begin(), tree.end(), row.id) != tree.end())
            ids.push_back(row.id);
    return ids;
}

TEST(WindowsTestRunnerStall, TheEditorTheTestRunnerStartedIsEndedAndAnotherEditorIsLeftAlone) {
    test::TempDir dir;
    // The stand-in TestRunner stands in for GIANTS Editor under that name (a copy: no links here).
    const fs::path editor = dir / "GIANTS Editor 10" / "editor.exe";
    fs::create_directories(editor.parent_path());
    fs::copy_file(VRN_FAKE_TESTRUNNER, editor);
    const fs::path control = dir.write("control.txt", "stall\n");

    ProcessSpec users_editor_spec;
    users_editor_spec.program = editor;
    users_editor_spec.args = {"C:\\maps\\own.i3d"};
    auto users_editor = start_quietly(users_editor_spec);

    ProcessSpec runner_spec;
    runner_spec.program = VRN_FAKE_TESTRUNNER;
    runner_spec.args = {"C:\\maps\\map",        "--outputPath", (dir / "out").string(), "--logPath",
                        (dir / "out").string(), "--noPause",    "--disableAutoOpen",    "-e",
                        editor.string()};
    runner_spec.env = {{"VRN_FAKE_TESTRUNNER_CONTROL", control.string()}};
    auto runner = start_quietly(runner_spec);

    std::vector<std::uint32_t> stalled;
    for (int i = 0; i < 500 && stalled.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        stalled = editors_below(runner->id());
    }
    ASSERT_EQ(stalled.size(), 1u);
    EXPECT_NE(stalled[0], users_editor->id());

    end_process_tree(stalled[0]);
    // The TestRunner sees its editor gone and ends by itself, without results.
    ASSERT_TRUE(runner->wait_for(10s));
    EXPECT_EQ(runner->exit_code(), 1);
    EXPECT_FALSE(users_editor->wait_for(300ms));
    EXPECT_TRUE(users_editor->running());
    users_editor->kill_group();
    EXPECT_TRUE(users_editor->wait_for(10s));
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
