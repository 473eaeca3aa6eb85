#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/pathtext.hpp"
#include "core/store/archive_deflate.hpp"
#include "support/tempdir.hpp"
#include "support/zipfix.hpp"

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

// libzip's own deflate, the bytes every commit wrote before the deflate went ahead of it.
void zip_by_libzip(const fs::path& zip, const std::vector<std::string>& contents, int level) {
    int code = 0;
    zip_t* archive = zip_open(vrn::path_utf8(zip).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        zip_source_t* source = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
        const zip_int64_t at = zip_file_add(archive, ("f" + std::to_string(i)).c_str(), source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level));
    }
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + zip.string());
}

// Adds every file through deflated sources; the failure met, when the zip cannot be written.
std::optional<CoreError> zip_deflated_ahead(const fs::path& zip, const std::vector<fs::path>& files, int level,
                                            bool on_a_thread) {
    DeflateAheadPtr ahead = deflate_ahead(files, level, on_a_thread);
    int code = 0;
    zip_t* archive = zip_open(vrn::path_utf8(zip).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(read_failure(*ahead, i), nullptr) << "a failure reported before libzip met it";
        const zip_int64_t at = zip_file_add(archive, ("f" + std::to_string(i)).c_str(), deflated_source(archive, *ahead, i), 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level));
    }
    if (zip_close(archive) == 0) return std::nullopt;
    zip_discard(archive);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const CoreError* failure = read_failure(*ahead, i)) return *failure;
    }
    return CoreError::msg("failed without a read failure");
}

}  // namespace

// The changed files' entries must keep the bytes libzip's own deflate gave them: the same zlib
// settings, whatever blocks the input and output come in, ahead on a thread or as libzip reads.
TEST(DeflateAheadTest, WritesTheBytesOfLibzipsOwnDeflate) {
    const std::vector<std::string> contents = {
        "",
        "x",
        placeable_text(3'500'000),  // several input and output blocks
        test::random_bytes(1'200'000, 5),  // larger deflated than as it is
        placeable_text(2'000'000) + test::random_bytes(700'000, 6),
    };
    for (const int level : {6, 1, 9}) {
        for (const bool on_a_thread : {true, false}) {
            SCOPED_TRACE("level " + std::to_string(level) + (on_a_thread ? ", on a thread" : ", as libzip reads"));
            TempDir dir;
            std::vector<fs::path> files;
            for (std::size_t i = 0; i < contents.size(); ++i) files.push_back(dir.write("f" + std::to_string(i), contents[i]));
            zip_by_libzip(dir / "libzip.zip", contents, level);
            const auto failure = zip_deflated_ahead(dir / "ahead.zip", files, level, on_a_thread);
            ASSERT_FALSE(failure) << failure->message();

            const auto expected = entries_of(dir / "libzip.zip");
            const auto written = entries_of(dir / "ahead.zip");
            ASSERT_EQ(written.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE("file " + std::to_string(i));
                EXPECT_EQ(written[i].method, ZIP_CM_DEFLATE);
                EXPECT_EQ(written[i].size, contents[i].size());
                EXPECT_EQ(written[i].crc, expected[i].crc);
                EXPECT_TRUE(written[i].data == expected[i].data) << "the deflated bytes differ";
            }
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
        EXPECT_EQ(failure->message(), io_error(dir / "gone.xml", std::make_error_code(std::errc::no_such_file_or_directory)).message());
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
        EXPECT_EQ(written[i].crc, crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(contents[i].data()), contents[i].size()));
    }
}
