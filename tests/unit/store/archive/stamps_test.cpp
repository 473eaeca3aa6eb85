/*
 * Checks the names built by adding a suffix to a path, the text of a zip error, and the short
 * stamp made from a zip's size and modification time. The tables pair each input with the exact
 * text expected, and the tests that need a file make it in a temporary folder of their own.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/progress.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/archive/archive.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/links.hpp"
#include "support/system/hostcodes.hpp"
#include "support/system/filetimes.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/store_files.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::read_bytes;
using vrn::test::TempDir;
using vrn::test::write_bytes;
namespace fs = std::filesystem;

using test::entry_present;

// ---- names and stamps ----

TEST(ArchiveNamesTest, PathWithSuffixAppendsToTheLastPart) {
    struct Case {
        fs::path path;
        fs::path expected;
    };
    // A trailing slash must not turn the suffix into a child of the folder, and "Map.v2" keeps its
    // ".v2". The root and the empty path have no last part, so there the suffix becomes the name.
    const Case cases[] = {
        {"/data/work/Map-1", "/data/work/Map-1.vrn-stamp"},
        {"/data/work/Map-1/", "/data/work/Map-1.vrn-stamp"},
        {"Map.v2", "Map.v2.vrn-stamp"},
        {"/", "/.vrn-stamp"},
        {"", ".vrn-stamp"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_with_suffix(c.path, ".vrn-stamp"), c.expected) << c.path;
}

TEST(ArchiveNamesTest, ZipErrorNamesThePathAndTheReason) {
    EXPECT_EQ(vrn::zip_error("/maps/a.zip", "Not a zip archive").message(), "/maps/a.zip: Not a zip archive");
}

TEST(ZipStampTest, SizeAndWholeMillisecondsSince1970) {
    TempDir dir;
    const auto zip = dir.write("a.zip", std::string(512, 'x'));
    struct Case {
        std::chrono::milliseconds time;
        const char* expected;
    };
    // The time is kept to the millisecond, so 2500 is not cut to 2 seconds. A time before 1970
    // counts as 0: -5000 gives "512:0".
    const Case cases[] = {
        {std::chrono::milliseconds(2500), "512:2500"},
        {std::chrono::milliseconds(-5000), "512:0"},
        {std::chrono::milliseconds(1'700'000'000'123), "512:1700000000123"},
    };
    for (const auto& c : cases) {
        test::set_write_time(zip, c.time);
        auto stamp = zip_stamp(zip);
        ASSERT_TRUE(stamp) << stamp.error().message();
        EXPECT_EQ(*stamp, c.expected);
    }
}

// The error's text is the bare path; the kind alone tells that the system refused the read.
TEST(ZipStampTest, MissingZipIsTheIoErrorNamingIt) {
    TempDir dir;
    auto stamp = zip_stamp(dir / "gone.zip");
    ASSERT_FALSE(stamp);
    EXPECT_EQ(stamp.error().kind, CoreError::Kind::Io);
    EXPECT_EQ(stamp.error().text, (dir / "gone.zip").string());
}
