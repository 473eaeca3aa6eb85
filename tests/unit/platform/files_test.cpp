#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "support/system/smalldisk.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

// Whether the descriptor still refers to the file `inode`: once closed, its number may already
// belong to a file another thread of the test program opened.
bool still_holds(int fd, ino_t inode) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_ino == inode;
}

std::string read_all(int fd) {
    std::string out;
    char buffer[256];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

}  // namespace

// The old file's data must outlive the rename over its name, and the background release must
// really close it: a descriptor kept per commit would pin a whole zip's blocks.
TEST(HeldFileTest, KeepsTheReplacedDataUntilReleasedInTheBackground) {
    TempDir dir;
    const fs::path file = dir.write("map.zip", "old bytes");
    platform::HeldFile held = platform::hold_file(file);
    ASSERT_GE(held.fd, 0);
    const int fd = held.fd;
    struct stat old {};
    ASSERT_EQ(::fstat(fd, &old), 0);
    fs::rename(dir.write("map.zip.new", "new bytes"), file);
    EXPECT_EQ(read_all(fd), "old bytes");
    EXPECT_EQ(dir.read("map.zip"), "new bytes");

    platform::release_in_background(std::move(held));
    platform::wait_for_background_releases();
    EXPECT_FALSE(still_holds(fd, old.st_ino));
}
#endif  // _WIN32: a file held open there could not be replaced, so nothing is held

TEST(HeldFileTest, MissingFileHoldsNothingAndItsReleaseIsDoneAtOnce) {
    TempDir dir;
    platform::HeldFile held = platform::hold_file(dir / "missing.zip");
    EXPECT_LT(held.fd, 0);
    platform::release_in_background(std::move(held));
    platform::wait_for_background_releases();  // returns: nothing was started
}

// The commit's raw copy: a range of several copy pieces lands whole after what stdio still
// buffered, the stream writes on after it, and a source that ends early fails as a read.
TEST(AppendFileRangeTest, LongRangeLandsWholeAfterTheBufferedBytes) {
    TempDir dir;
    const std::string source = test::random_bytes(std::size_t{80} << 20, 3);
    const fs::path from = dir.write("from.bin", source);
    const std::uint64_t offset = 12'345;
    const std::uint64_t size = source.size() - offset - 999;
    std::FILE* in = platform::open_file(from, false);
    std::FILE* out = platform::open_file(dir / "to.bin", true);
    ASSERT_TRUE(in && out);
    std::fputs("head", out);
    bool out_failed = true;
    EXPECT_FALSE(platform::append_file_range(in, offset, size, out, out_failed));
    EXPECT_FALSE(out_failed);
    std::fputs("tail", out);

    EXPECT_TRUE(platform::append_file_range(in, source.size() - 10, 20, out, out_failed));
    EXPECT_FALSE(out_failed) << "the source ended, not the target";
    std::fclose(in);
    std::fclose(out);
    const std::string written = dir.read("to.bin");
    ASSERT_GE(written.size(), size + 8);
    EXPECT_TRUE(written.substr(0, size + 8) == "head" + source.substr(offset, size) + "tail");
}

// A copy onto a disk with room for part of it fails, and the file it was to replace keeps every
// byte, with nothing left beside it; with room enough the copy lands whole. The system's own copy
// could answer success for a short copy, and cut the target before it began.
TEST(CopyFileReplacingTest, ADiskThatFillsPartWayLeavesTheTargetWhole) {
    test::SmallDisk disk(std::size_t{2} << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    TempDir outside;
    const std::string source = test::random_bytes(std::size_t{1} << 20, 7);
    const fs::path from = outside.write("densityMap_fruits.gdm", source);
    struct Case {
        std::uint64_t free_after_target;
        bool fits;
    };
    for (const Case c : {Case{300'000, false}, Case{0, false}, Case{1'200'000, true}}) {
        const std::string old(500'000, 'o');
        const fs::path target = disk.path() / "densityMap_fruits.gdm";
        test::write_bytes(target, old);
        disk.fill_leaving(c.free_after_target);
        const std::error_code ec = platform::copy_file_replacing(from, target);
        disk.release();
        EXPECT_EQ(!ec, c.fits) << c.free_after_target << ": " << ec.message();
        EXPECT_TRUE(test::read_bytes(target) == (c.fits ? source : old)) << c.free_after_target;
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(disk.path())) entries += entry.path() == target ? 0 : 1;
        EXPECT_EQ(entries, 0u) << "a failed copy leaves nothing beside its target";
    }
}
