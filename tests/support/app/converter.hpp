#pragma once
// The GRLE converter beside the program under test. Inline: VRN_APP_EXE is known to the unit tests
// only, not to the support library.

#include <filesystem>

#include <gtest/gtest.h>

#include "app/commands/tools.hpp"

namespace vrn::test {

// The converter the program would run; the test fails when it is not there.
inline std::filesystem::path built_converter() {
    auto exe = converter_exe_path_in(std::filesystem::path(VRN_APP_EXE).parent_path());
    EXPECT_TRUE(exe) << exe.error().message();
    return exe ? *exe : std::filesystem::path();
}

}  // namespace vrn::test
