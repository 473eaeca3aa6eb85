#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/formats/zipread.hpp"
#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

bool says_not_regular(const CoreError& error, const fs::path& path) {
    const std::string text = error.message();
    return text.find(path_shown(path)) != std::string::npos && text.find("not a regular file") != std::string::npos;
}

#ifndef _WIN32
// A bound socket of this process at `path`; closed with the test.
struct BoundSocket {
    int fd = -1;
    explicit BoundSocket(const fs::path& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path.string();
        if (fd < 0 || name.size() >= sizeof address.sun_path) return;
        name.copy(address.sun_path, name.size());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~BoundSocket() {
        if (fd >= 0) ::close(fd);
    }
};
#endif

}  // namespace

#ifndef _WIN32
// A FIFO without a writer would hold a plain open for good, and a device never ends: each is
// refused before anything is read, by every reader of whole files and heads.
TEST(ReadFileTest, RefusesAtOnceWhatIsNoRegularFile) {
    TempDir dir;
    const fs::path fifo = dir / "placeables.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir / "items.xml";
    VRN_LINK_OR_SKIP("/dev/zero", zero);
    const fs::path fifo_link = dir / "linked.xml";
    VRN_LINK_OR_SKIP(fifo, fifo_link);
    const fs::path socket_path = dir / "socket.xml";
    const BoundSocket socket(socket_path);
    ASSERT_GE(socket.fd, 0);

    for (const fs::path& path : {fifo, zero, fifo_link, socket_path}) {
        SCOPED_TRACE(path.string());
        const auto bytes = read_file(path);
        ASSERT_FALSE(bytes);
        EXPECT_TRUE(says_not_regular(bytes.error(), path)) << bytes.error().message();
        const auto text = read_text(path);
        ASSERT_FALSE(text);
        EXPECT_TRUE(says_not_regular(text.error(), path)) << text.error().message();
        EXPECT_FALSE(read_text_doc(path));
        EXPECT_FALSE(read_head_of_file(path, 16));
        EXPECT_FALSE(png_size(path));
        EXPECT_EQ(bom_kept_bytes(path, "<a/>"), "<a/>");
        const auto zip = open_zip(path);
        ASSERT_FALSE(zip);
        EXPECT_TRUE(says_not_regular(zip.error(), path)) << zip.error().message();
    }
}
#else
TEST(ReadFileTest, RefusesAtOnceWhatIsNoDiskFile) {
    // The null device opens as a character device, not a disk file.
    const fs::path device = "NUL";
    const auto bytes = read_file(device);
    ASSERT_FALSE(bytes);
    EXPECT_TRUE(says_not_regular(bytes.error(), device)) << bytes.error().message();
    EXPECT_FALSE(read_head_of_file(device, 16));
}
#endif

// Sparse files (no disk used) one byte over the limit of each kind are refused before a byte is
// read, with a text naming the file and its size; the text readers keep to the text limit.
TEST(ReadFileTest, RefusesAFileOverItsKindsLimitNamingItsSize) {
    TempDir dir;
    for (const ReadLimit& row : kReadLimits) {
        const fs::path path = dir / fmt::format("big{}.bin", static_cast<int>(row.kind));
        test::write_bytes(path, "");
        fs::resize_file(path, row.max_bytes + 1);
        const auto bytes = read_file(path, row.kind);
        ASSERT_FALSE(bytes) << row.noun;
        EXPECT_EQ(bytes.error().message(),
                  fmt::format("{}: {} bytes, more than the {} bytes a {} may have, so it was not read",
                              path_shown(path), row.max_bytes + 1, row.max_bytes, row.noun));
        if (row.kind == ReadKind::Text) {
            EXPECT_EQ(read_text(path).error().message(), bytes.error().message());
            EXPECT_EQ(read_text_doc(path).error().message(), bytes.error().message());
        }
        fs::remove(path);
    }
}

// A Git LFS pointer read for what it says is named as such, whatever its kind, with a code the
// readers decide on; read as bytes (a copy, a stamp) it is a file like any other.
TEST(ReadFileTest, AGitLfsPointerIsNamedAsSuch) {
    TempDir dir;
    const std::string pointer = std::string(kLfsPointerStart) + "\noid sha256:ab12\nsize 1335\n";
    const fs::path path = dir.write("maps/map.i3d", pointer);
    for (const ReadLimit& row : kReadLimits) {
        SCOPED_TRACE(row.noun);
        const auto bytes = read_file(path, row.kind);
        if (row.kind == ReadKind::Any) {
            EXPECT_EQ(bytes.value_or(""), pointer);
            continue;
        }
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().code, ErrorCode::LfsPointer);
        EXPECT_EQ(bytes.error().message(), path_shown(path) +
                                               " is a Git LFS pointer, not the file: the map was "
                                               "copied without its Git LFS files (git lfs pull)");
    }
    EXPECT_EQ(read_text(path).error().code, ErrorCode::LfsPointer);
    EXPECT_TRUE(file_is_lfs_pointer(path, pointer.size()));

    // Only the start and the size make one: a text that mentions it, or a large file that begins
    // like one, is read.
    for (const std::string& other : {"<i3D>" + pointer + "</i3D>", pointer + std::string(kLfsPointerMaxBytes, ' ')}) {
        const fs::path file = dir.write("other.xml", other);
        EXPECT_EQ(read_file(file, ReadKind::Text).value_or(""), other);
        EXPECT_FALSE(file_is_lfs_pointer(file, other.size()));
    }
}

// The size at the open is a first guess only: a file read whole that grows meanwhile is read to
// its end as long as it stays within the limit, and refused once it passes it.
TEST(ReadFileTest, ReadsToTheLimitAndNotPastIt) {
    const ReadLimit limit{ReadKind::Any, 10, "file"};
    struct Case {
        std::string at_open, appended;
        bool read;
    };
    const Case cases[] = {
        {"", "", true},           {"0123456789", "", true},   {"01234567890", "", false},
        {"0123", "456789", true}, {"0123", "4567890", false}, {"", "0123456789ABCDEF", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at_open + "+" + c.appended);
        const fs::path path = dir.write("grows.bin", c.at_open);
        auto opened = open_regular_file(path);
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ(opened->size, c.at_open.size());
        test::write_bytes(path, c.at_open + c.appended);
        const auto bytes = read_opened_file(path, *opened, limit);
        ASSERT_EQ(bytes.has_value(), c.read) << (bytes ? "" : bytes.error().message());
        if (c.read) {
            EXPECT_EQ(*bytes, c.at_open + c.appended);
        } else {
            EXPECT_NE(bytes.error().message().find(path_shown(path)), std::string::npos);
        }
    }
}
