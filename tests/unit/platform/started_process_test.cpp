// Linux children read through /proc. The Windows build checks its own in windows_platform_test.cpp.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using namespace std::chrono_literals;

// Lines gathered from a reading thread; shared, since the thread may outlive the test's process object.
struct GatheredLines {
    // Guards `lines`, which a reading thread extends while the test looks at it.
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink holds `self` rather than `this`, so the object lives as long as the sink does.
    // `self` must point to this very object, or the lines would gather where nobody waits for
    // them.
    OutputLineSink sink(const std::shared_ptr<GatheredLines>& self) {
        return [self](std::string_view line) {
            std::lock_guard lock(self->mutex);
            // Stores a copy of the text, since a view does not keep the characters it points to
            // alive.
            self->lines.emplace_back(line);
        };
    }
    // Waits up to about 5 s, then returns what there is, which may be fewer or more lines than
    // asked for. Callers therefore compare the whole list or check its size before indexing.
    std::vector<std::string> wait_for_count(std::size_t count) {
        for (int i = 0; i < 500; ++i) {
            {
                // Held in a block of its own so that it is released before the sleep; otherwise
                // the reading thread could hardly add the lines waited for.
                std::lock_guard lock(mutex);
                if (lines.size() >= count) return lines;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::lock_guard lock(mutex);
        return lines;
    }
};

ProcessSpec fake_tool(std::vector<std::string> args) {
    ProcessSpec spec;
    spec.program = VRN_FAKE_TOOL;
    spec.args = std::move(args);
    return spec;
}

bool process_exists(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    // A zombie counts as gone, while a line that cannot be parsed counts as still there, so a bad
    // read cannot pass for an ended process.
    return !(close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
}

TEST(StartedProcess, HandsOverEachLineOfBothStreams) {
    auto out = std::make_shared<GatheredLines>();
    auto err = std::make_shared<GatheredLines>();
    // One write of `one\ntwo\n` has to come out as two lines. The final text has no line end and
    // can only be handed over once the stream closes.
    auto started = StartedProcess::start(
        fake_tool({"out", "one\ntwo\n", "err", "bad\n", "sleep", "50", "out", "three\r\nlast without end"}),
        out->sink(out), err->sink(err));
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_TRUE((*started)->wait_for(5s));
    EXPECT_FALSE((*started)->running());
    // The child's end and the arrival of its last line are separate events, so the lines are
    // waited for even after `wait_for` has succeeded. Line ends stay attached, `\r\n` included.
    EXPECT_EQ(out->wait_for_count(4), (std::vector<std::string>{"one\n", "two\n", "three\r\n", "last without end"}));
    EXPECT_EQ(err->wait_for_count(1), (std::vector<std::string>{"bad\n"}));
}

TEST(StartedProcess, RunsInItsWorkingFolderUntilKilledWithItsGroup) {
    test::TempDir dir;
    ProcessSpec spec = fake_tool({"pwd", "out", "\n", "grandchild", "60000", "sleep", "60000"});
    spec.working_dir = dir.path();
    auto out = std::make_shared<GatheredLines>();
    auto started = StartedProcess::start(spec, out->sink(out), {});
    ASSERT_TRUE(started) << started.error().message();
    StartedProcess& process = **started;

    // The child sleeps on after printing, so both lines have to arrive while it runs and not only
    // when its output closes.
    const auto lines = out->wait_for_count(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::filesystem::canonical(dir.path()).string() + "\n");
    // The second line is a word, a space and the grandchild's id; `stol` stops at the line end.
    const long grandchild = std::stol(lines[1].substr(lines[1].find(' ') + 1));

    EXPECT_TRUE(process.running());
    EXPECT_FALSE(process.wait_for(50ms));
    process.kill_group();
    EXPECT_TRUE(process.wait_for(5s));
    // `wait_for` covers only the direct child. The grandchild gets about 2 s more to disappear
    // from /proc.
    for (int i = 0; i < 200 && process_exists(grandchild); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_exists(grandchild));
    process.kill_group();  // harmless once ended
}

TEST(StartedProcess, DestroyingItEndsTheChild) {
    auto started = StartedProcess::start(fake_tool({"sleep", "60000"}), {}, {});
    ASSERT_TRUE(started);
    // Read first, because the process object no longer exists after the reset.
    const long pid = (*started)->id();
    started->reset();
    // Checked once, without polling: the destructor may not return before the child has really
    // ended.
    EXPECT_FALSE(process_exists(pid));
}

TEST(StartedProcess, StartFailureIsASystemError) {
    test::TempDir dir;
    ProcessSpec spec;
    spec.program = dir / "missing";
    auto started = StartedProcess::start(spec, {}, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
