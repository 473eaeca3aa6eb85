// A map check and a fix plan each take every file of the map from the disk once, whoever of their
// steps asks and however (whole texts, parsed documents, heads, the Git LFS pointer test), from
// the moment the map is located on.

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/filestamp.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/readscope.hpp"
#include "core/checks/map/check.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/fixes/run/plan.hpp"
#include "core/formats/readonce.hpp"
#include "core/store/mapfiles.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

MapFiles write_full_map(const fs::path& dir) { return test::write_check_map(dir, test::complete_check_map()); }

// How often each file below the map's folder was opened for reading while it lives, how large it
// was and how many bytes were read from it.
class ReadCount {
public:
    struct Reads {
        int opens = 0;
        std::uint64_t size = 0;
        std::uint64_t bytes = 0;
    };
    explicit ReadCount(fs::path dir)
        : dir_(std::move(dir)),
          watch_(
              [this](const fs::path& path, std::uint64_t size) {
                  if (Reads* reads = of(path)) {
                      ++reads->opens;
                      reads->size = size;
                  }
              },
              [this](const fs::path& path, std::uint64_t bytes) {
                  if (Reads* reads = of(path)) reads->bytes += bytes;
              }) {}
    const std::map<std::string, Reads>& reads() const { return reads_; }

private:
    Reads* of(const fs::path& path) {
        const std::string rel = rel_path(dir_, path);
        // A path outside the folder comes back whole.
        return rel == to_forward_slashes(path_utf8(path)) ? nullptr : &reads_[rel];
    }
    fs::path dir_;
    std::map<std::string, Reads> reads_;
    FileReadWatch watch_;
};

void expect_each_read_once(const ReadCount& count) {
    // The map's own scene and lists must be among them, or the watch saw nothing.
    EXPECT_TRUE(count.reads().contains("maps/map.i3d")) << ::testing::PrintToString(count.reads().size());
    EXPECT_TRUE(count.reads().contains("translations/translation_de.xml"));
    if (count.reads().contains("maps/map.i3d")) {
        EXPECT_GT(count.reads().at("maps/map.i3d").bytes, 0u);
    }
    for (const auto& [rel, reads] : count.reads()) {
        EXPECT_EQ(reads.opens, 1) << rel;
        // A head read first and the whole file later would take its first bytes twice.
        EXPECT_LE(static_cast<double>(reads.bytes), 1.1 * static_cast<double>(reads.size)) << rel;
    }
}

TEST(CommandReads, AMapCheckReadsEachFileOnceFromLocatingTheMapOn) {
    test::TempDir dir;
    const MapFiles written = write_full_map(dir / "MyMap");
    const ReadCount count(written.mod_dir);
    std::vector<MapCheckFinding> findings;
    {
        const ReadOnceScope command;
        const auto files = locate_map_files(written.mod_dir, std::nullopt, std::nullopt);
        ASSERT_TRUE(files) << files.error().message();
        findings = map_check_run(*files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    }
    expect_each_read_once(count);
    const bool a_line_filled = std::ranges::any_of(
        findings, [](const MapCheckFinding& f) { return f.file == "maps/placeables.xml" && f.line.has_value(); });
    EXPECT_TRUE(a_line_filled) << ::testing::PrintToString(findings.size());
}

TEST(CommandReads, AFixPlanReadsEachFileOnceFromLocatingTheMapOn) {
    test::TempDir dir;
    const MapFiles written = write_full_map(dir / "MyMap");
    FixRunOptions options;
    options.scratch = dir / "scratch";
    const ReadCount count(written.mod_dir);
    {
        const ReadOnceScope command;
        const auto files = locate_map_files(written.mod_dir, std::nullopt, std::nullopt);
        ASSERT_TRUE(files) << files.error().message();
        const auto plan = plan_fixes(written.mod_dir, test::check_env(), nullptr, options);
        ASSERT_TRUE(plan) << plan.error().message();
    }
    expect_each_read_once(count);
}

// A file the command writes is read anew afterwards, even when its size and time stay as they were.
TEST(CommandReads, AFileWrittenInTheScopeIsReadAnew) {
    test::TempDir dir;
    const fs::path file = dir / "a.xml";
    test::write_bytes(file, "<a>1</a>");
    const ReadOnceScope command;
    ASSERT_EQ(read_text(file).value_or(""), "<a>1</a>");
    const auto stamp = file_stamp(file);
    ASSERT_TRUE(write_file(file, "<a>2</a>"));
    std::error_code ec;
    fs::last_write_time(file, stamp->written, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(read_text(file).value_or(""), "<a>2</a>");
    ASSERT_FALSE(file_ops().write_file(file, "<a>3</a>"));
    fs::last_write_time(file, stamp->written, ec);
    EXPECT_EQ(read_text_doc(file).value_or(TextDoc{}).text, "<a>3</a>");
    EXPECT_EQ(read_head_of_file(file, 4).value_or(""), "<a>3");
}

}  // namespace
}  // namespace vrn
