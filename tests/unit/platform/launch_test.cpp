// Windows programs through Wine: on Windows every program runs itself (windows_platform_test.cpp).
#ifndef _WIN32

#include "platform/launch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/app/fakewine.hpp"
#include "support/formats/pe_image.hpp"
#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using platform::launch_line;
using platform::launch_problem;
using platform::LaunchError;
using test::TempDir;

// The returned line names Wine as the program and puts the Windows program's path first among the
// arguments, before its own. `launch_problem` answers the same question without building a line,
// so here it must report nothing.
TEST(LaunchLine, AWindowsProgramRunsThroughWineWithItsArgumentsAfterIt) {
    TempDir dir;
    test::FakeWine wine(dir / "wine-bin");
    const fs::path exe = test::write_pe(dir / "GIANTS Editor/editor.exe");
    auto line = launch_line(exe, {"/maps/map.i3d", "-noVersionSelection"});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->program, wine.program());
    EXPECT_EQ(line->args, (std::vector<std::string>{exe.string(), "/maps/map.i3d", "-noVersionSelection"}));
    EXPECT_EQ(launch_problem(exe), std::nullopt);

    // Started for real, Wine gets exactly that line.
    ProcessSpec spec{line->program, line->args, std::nullopt, {}, std::nullopt};
    auto ran = run_process(spec);
    ASSERT_TRUE(ran.has_value());
    // The record holds one argument per line, so an argument that was split, joined or reordered
    // on its way through `run_process` would show here.
    EXPECT_EQ(wine.arguments(), exe.string() + "\n/maps/map.i3d\n-noVersionSelection\n");
}

TEST(LaunchLine, ARelativeWindowsProgramIsMadeAbsolute) {
    TempDir dir;
    test::FakeWine wine(dir / "wine-bin");
    test::write_pe(dir / "TestRunner.exe");
    const fs::path was = fs::current_path();
    // The working folder belongs to the whole test program. It is put back before the first
    // ASSERT, since a failed ASSERT leaves the test at once and later tests would start in a
    // folder that is gone.
    fs::current_path(dir.path());
    auto line = launch_line("TestRunner.exe", {});
    fs::current_path(was);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->args, (std::vector<std::string>{(dir / "TestRunner.exe").string()}));
}

TEST(LaunchLine, WithoutWineAWindowsProgramCannotStart) {
    TempDir dir;
    // A "wine" that cannot be executed, or one in a relative PATH entry, is no Wine.
    dir.write("not-executable/wine", "#!/bin/sh\n");
    fs::permissions(dir / "not-executable/wine", fs::perms::owner_read | fs::perms::owner_write);
    test::FakeWine relative(dir / "relative");
    // The list splits into `relative`, the folder with the non-executable file, and two empty
    // entries from the closing `::`. A shell reads an empty entry as the current folder.
    test::ScopedEnv path("PATH", "relative:" + (dir / "not-executable").string() + "::");
    const fs::path old_dir = fs::current_path();
    // From here `relative` really leads to an executable `wine`, so a search that accepted
    // relative entries would find it. Both calls below have to run before the folder is put back.
    fs::current_path(dir.path());
    const fs::path exe = test::write_pe(dir / "editor.exe");
    auto line = launch_line(exe, {"a"});
    const auto problem = launch_problem(exe);
    fs::current_path(old_dir);
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error(), LaunchError::wine_missing);
    EXPECT_EQ(problem, LaunchError::wine_missing);
}

// What decides is the file's content, not its `.exe` ending: with no Wine to be found, a script
// named `editor.exe` must still start as itself.
TEST(LaunchLine, AProgramOfThisHostRunsItselfWhateverItsName) {
    TempDir dir;
    test::NoWine no_wine(dir / "empty");
    const struct {
        const char* name;
        fs::path program;
    } cases[] = {
        {"a stand-in named like a Windows program", dir.write("editor.exe", "#!/bin/sh\nexit 0\n")},
        {"a program of this host", VRN_FAKE_TOOL},
        {"a file too short for a header", dir.write("M.exe", "M")},
        {"a missing file (the start reports it)", dir / "missing.exe"},
    };
    // The one-byte `M.exe` holds half of the `MZ` mark that opens a Windows program, so the check
    // has to cope with a file that ends inside it. A file that cannot be opened is no launch
    // problem either.
    for (const auto& c : cases) {
        auto line = launch_line(c.program, {"x"});
        ASSERT_TRUE(line.has_value()) << c.name;
        EXPECT_EQ(line->program, c.program) << c.name;
        EXPECT_EQ(line->args, std::vector<std::string>{"x"}) << c.name;
        EXPECT_EQ(launch_problem(c.program), std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
