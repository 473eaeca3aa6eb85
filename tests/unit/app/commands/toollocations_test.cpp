// Where the shell finds the converter, and the editor time-out it hands on.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/commands/tools.hpp"
#include "core/base/error.hpp"
#include "platform/env.hpp"
#include "support/system/tempdir.hpp"

namespace fs = std::filesystem;

TEST(ToolLocationsTest, ConverterMustBeAFileBesideTheProgram) {
    vrn::test::TempDir res;
    // The converter lies in a folder of its own below the resource folder, under the file name the
    // platform gives a program.
    const fs::path expected = res.path() / "grleconvert" / vrn::platform::program_file_name("grleconvert");
    const std::string missing =
        "The built-in grleconvert is missing (" + vrn::path_shown(expected) + "). Reinstall the app.";
    EXPECT_EQ(vrn::converter_exe_path_in(res.path()).error().message(), missing);
    fs::create_directories(expected);  // a folder of that name does not count
    EXPECT_EQ(vrn::converter_exe_path_in(res.path()).error().message(), missing);
    // Removing works because the folder is empty, and its parent stays for the file that takes its
    // place.
    fs::remove(expected);
    vrn::test::write_bytes(expected, "bin");
    const fs::path exe = expected;
    EXPECT_EQ(vrn::converter_exe_path_in(res.path()).value(), exe);
}

// The range runs from 60 to 3600 with both ends allowed: 59 rises to 60, 600 stays, 10000 falls to
// 3600.
TEST(ToolLocationsTest, EditorTimeoutIsClamped) {
    for (auto [given, used] :
         {std::pair<std::uint64_t, std::uint64_t>{0, 60}, {59, 60}, {600, 600}, {3600, 3600}, {10000, 3600}}) {
        EXPECT_EQ(vrn::clamp_editor_timeout(given), used) << given;
    }
}
