#pragma once
// Symbolic links in fixtures. Windows makes them only with developer mode (or as an
// administrator), and Wine not at all: there a test that needs one is skipped, saying why.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vrn::test {

// Makes the link through the platform (a folder link where the target is a folder). Empty when it
// was made; otherwise why this system cannot make links. Any other failure is a broken fixture.
std::string make_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace vrn::test

// Makes a link, or skips the test (from its body or its SetUp) where the system cannot.
#define VRN_LINK_OR_SKIP(target, link)                                                                                \
    do {                                                                                                              \
        if (const std::string vrn_link_refused = ::vrn::test::make_link((target), (link)); !vrn_link_refused.empty()) \
            GTEST_SKIP() << vrn_link_refused;                                                                         \
    } while (0)
