#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/pathtext.hpp"
#include "core/store/archive/deflate.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string placeable_text(std::size_t n) {
    std::string s;
    while (s.size() < n) s += "<placeable id=\"" + std::to_string(s.size() % 9973) + "\" rot=\"0 90 0\"/>\n";
    s.resize(n);
    return s;
}

struct Deflated {
    std::string data;  // the entry's bytes as stored
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint16_t method = 0;
};

std::vector<Deflated> entries_of(const fs::path& zip) {
    int code = 0;
    zip_t* archive = zip_open(vrn::path_utf8(zip).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr) throw std::runtime_error("cannot open " + zip.string());
    std::vector<Deflated> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_index(archive, index, 0, &st);
        Deflated e{std::string(st.comp_size, '\0'), st.crc, st.size, st.comp_method};
        zip_file_t* raw = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
        if (raw == nullptr || zip_fread(raw, e.data.data(), e.data.size()) != static_cast<zip_int64_t>(e.data.size())) {
            throw std::runtime_error("cannot read an entry of " + zip.string());
        }
        zip_fclose(raw);
        out.push_back(std::move(e));
    }
    zip_discard(archive);
    return out;
}

// libzip's own deflate, the yardstick for how small the pieces joined must come out.
void zip_by_libzip(const fs::path& zip, const std::vector<std::string>& contents, int level) {
    int code = 0;
    zip_t* archive = zip_open(vrn::path_utf8(zip).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        zip_source_t* source = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
        const zip_int64_t at = zip_file_add(archive, ("f" + std::to_string(i)).c_str(), source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level));
    }
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + zip.string());
}

// Adds every file through deflated sources; the failure met, when the zip cannot be written.
// `meanwhile` runs once the deflating has begun.
std::optional<CoreError> zip_deflated_ahead(const fs::path& zip, const std::vector<fs::path>& files, int level,
                                            bool on_a_thread, const std::function<void()>& meanwhile = {}) {
    DeflateAheadPtr ahead = deflate_ahead(files, level, on_a_thread);
    if (meanwhile) meanwhile();
    int code = 0;
    zip_t* archive = zip_open(vrn::path_utf8(zip).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(read_failure(*ahead, i), nullptr) << "a failure reported before libzip met it";
        const zip_int64_t at =
            zip_file_add(archive, ("f" + std::to_string(i)).c_str(), deflated_source(archive, *ahead, i), 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level));
    }
    if (zip_close(archive) == 0) return std::nullopt;
    zip_discard(archive);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const CoreError* failure = read_failure(*ahead, i)) return *failure;
    }
    return CoreError::msg("failed without a read failure");
}

// A raw deflate stream inflated whole; nullopt when it is not one stream ending where its bytes do.
std::optional<std::string> inflated(const std::string& deflated) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    std::string out;
    int code = Z_OK;
    while (code == Z_OK) {
        const std::size_t had = out.size();
        out.resize(had + (std::size_t{1} << 20));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        stream.avail_out = static_cast<uInt>(out.size() - had);
        code = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - stream.avail_out);
    }
    const bool whole = code == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    return out;
}

}  // namespace

// A file is deflated in pieces side by side; joined, they must be one deflate stream of the file
// at the level asked for, as small as libzip's own deflate makes it give or take a little, and the
// same bytes whether deflated ahead on threads or as libzip reads.
TEST(DeflateAheadTest, PiecesJoinIntoOneStreamOfTheFile) {
    constexpr std::size_t piece = std::size_t{1} << 20;
    const std::vector<std::string> contents = {
        "",
        "x",
        placeable_text(piece - 1),
        placeable_text(piece),
        placeable_text(piece + 1),  // a last piece of one byte
        placeable_text(2 * piece),
        placeable_text(3'500'000),
        test::random_bytes(1'200'000, 5),  // larger deflated than as it is
        placeable_text(2'000'000) + test::random_bytes(700'000, 6),
    };
    for (const int level : {6, 1, 9}) {
        TempDir dir;
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < contents.size(); ++i)
            files.push_back(dir.write("f" + std::to_string(i), contents[i]));
        zip_by_libzip(dir / "libzip.zip", contents, level);
        const auto libzips = entries_of(dir / "libzip.zip");
        std::vector<std::vector<Deflated>> written;
        for (const bool on_a_thread : {true, false}) {
            const auto failure = zip_deflated_ahead(dir / "ahead.zip", files, level, on_a_thread);
            ASSERT_FALSE(failure) << failure->message();
            written.push_back(entries_of(dir / "ahead.zip"));
        }
        ASSERT_EQ(written[0].size(), contents.size());
        for (std::size_t i = 0; i < contents.size(); ++i) {
            SCOPED_TRACE("level " + std::to_string(level) + ", file " + std::to_string(i));
            const Deflated& entry = written[0][i];
            EXPECT_EQ(entry.method, ZIP_CM_DEFLATE);
            EXPECT_EQ(entry.size, contents[i].size());
            EXPECT_EQ(entry.crc, libzips[i].crc);
            EXPECT_TRUE(inflated(entry.data) == contents[i]) << "the pieces do not inflate to the file";
            EXPECT_LE(entry.data.size(), libzips[i].data.size() + libzips[i].data.size() / 100 + 64);
            EXPECT_TRUE(entry.data == written[1][i].data) << "the bytes depend on the threads";
        }
    }
}

TEST(DeflateAheadTest, FileThatCannotBeReadFailsTheZipNamingIt) {
    for (const bool on_a_thread : {true, false}) {
        SCOPED_TRACE(on_a_thread ? "on a thread" : "as libzip reads");
        TempDir dir;
        const std::vector<fs::path> files = {dir.write("first.xml", placeable_text(2'000'000)), dir / "gone.xml",
                                             dir.write("last.xml", "<last/>")};
        const auto failure = zip_deflated_ahead(dir / "out.zip", files, 6, on_a_thread);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(),
                  io_error(dir / "gone.xml", std::make_error_code(std::errc::no_such_file_or_directory)).message());
    }
}

// A file that grows or shrinks after its size was taken would be cut into the wrong pieces: the
// zip fails naming it, and no piece of it stands.
TEST(DeflateAheadTest, FileChangingWhileDeflatedFailsTheZipNamingIt) {
    constexpr std::size_t piece = std::size_t{1} << 20;
    const struct {
        const char* what;
        std::size_t before;
        std::size_t after;
    } cases[] = {
        {"grown by a byte", 2 * piece + 10, 2 * piece + 11},
        {"grown past a piece", 100, piece + 100},
        {"cut short", 3 * piece, piece + 5},
        {"emptied", 2 * piece, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir.write("layer.grle", placeable_text(c.before));
        const auto failure = zip_deflated_ahead(dir / "out.zip", {file}, 6, false,
                                                [&] { dir.write("layer.grle", placeable_text(c.after)); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), io_error(file, "the file changed while it was being read").message());
    }
}

// Threads deflating later files stop at the memory limit for what waits for libzip; the file
// libzip reads must go on past it, or the commit would wait for ever.
TEST(DeflateAheadTest, FilesFillingTheMemoryLimitStillReachLibzipWhole) {
    TempDir dir;
    std::vector<std::string> contents;
    std::vector<fs::path> files;
    // The first file comes out slowly (text, a full output block from many input blocks) while
    // the others, incompressible, fill the limit at once.
    contents.push_back(placeable_text(std::size_t{40} << 20));
    for (unsigned i = 1; i < 5; ++i) contents.push_back(test::random_bytes(std::size_t{24} << 20, 20 + i));
    for (std::size_t i = 0; i < contents.size(); ++i) files.push_back(dir.write("f" + std::to_string(i), contents[i]));
    const auto failure = zip_deflated_ahead(dir / "ahead.zip", files, 1, true);
    ASSERT_FALSE(failure) << failure->message();
    const auto written = entries_of(dir / "ahead.zip");
    ASSERT_EQ(written.size(), contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(written[i].size, contents[i].size());
        EXPECT_EQ(written[i].crc, crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(contents[i].data()),
                                          contents[i].size()));
    }
}
