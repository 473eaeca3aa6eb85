// Where the shell finds the converter, and the editor time-out it hands on.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/tools.hpp"
#include "support/tempdir.hpp"

namespace fs = std::filesystem;

// A missing file and a folder at the same path give the same error, which names the full path
// looked at; only a file there gives a path back.
TEST(ToolLocationsTest, ConverterMustBeAFileBesideTheProgram) {
    vrn::test::TempDir res;
    const std::string missing =
        "The built-in grleconvert is missing (" + (res / "grleconvert/grleconvert").string() + "). Reinstall the app.";
    EXPECT_EQ(vrn::converter_exe_path_in(res.path()).error().message(), missing);
    fs::create_directories(res / "grleconvert/grleconvert");  // a folder of that name does not count
    EXPECT_EQ(vrn::converter_exe_path_in(res.path()).error().message(), missing);
    fs::remove(res / "grleconvert/grleconvert");
    const fs::path exe = res.write("grleconvert/grleconvert", "bin");
    EXPECT_EQ(vrn::converter_exe_path_in(res.path()).value(), exe);
}

TEST(ToolLocationsTest, EditorTimeoutIsClamped) {
    // Each pair is the given value and the one used: 0 and 59 rise to 60, 600 and the bound 3600
    // stay as they are, and 10000 falls to 3600.
    for (auto [given, used] : {std::pair<std::uint64_t, std::uint64_t>{0, 60}, {59, 60}, {600, 600}, {3600, 3600},
                               {10000, 3600}}) {
        EXPECT_EQ(vrn::clamp_editor_timeout(given), used) << given;
    }
}
