// The info layers fix: blank GRLE files byte for byte, and a map given its missing info layers
// and field layers of their own, every file recorded in the backup and put back by a rollback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/progress.hpp"
#include "core/fixes/layers/layerfixes.hpp"
#include "core/formats/grle.hpp"
#include "support/system/fileopfault.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/system/hostpaths.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::HasSubstr;

// The expected sizes fit 23 fixed bytes plus one run length counted in 255s: side * side - 2, then
// a last byte for the remainder. For 256 that is 65,534 = 256 * 255 + 254, so 257 length bytes and
// 280 in all; for 1024 it is 4,113 + 23 = 4,136.
TEST(BlankGrle, IsOneRunOfZerosOverEveryPixel) {
    const struct {
        std::uint32_t side;
        std::size_t bytes;
    } cases[] = {{256, 280}, {1024, 4136}, {2048, 16472}, {4096, 65816}};
    for (const auto& c : cases) {
        const std::string grle = blank_grle(c.side);
        // This has to stop the test on a mismatch, because the next checks index into the string.
        ASSERT_EQ(grle.size(), c.bytes) << c.side;
        // Bytes 6 and 10 hold the two sides in units of 256 px, so 4096 is stored as 16.
        EXPECT_EQ(grle[6], static_cast<char>(c.side / 256)) << c.side;
        EXPECT_EQ(grle[10], static_cast<char>(c.side / 256)) << c.side;
        // Reading the bytes back through the decoder ties the writer to the reader, so a change to
        // one alone shows up here.
        const auto image = decode_grle(grle);
        ASSERT_TRUE(image) << image.error().message();
        EXPECT_EQ(image->width, c.side);
        EXPECT_EQ(image->height, c.side);
        EXPECT_EQ(image->bytes_per_pixel, 1);
        EXPECT_TRUE(std::ranges::all_of(image->pixels, [](std::uint16_t v) { return v == 0; })) << c.side;
    }
    // 254 is the remainder of the run length worked out above for 256 px.
    EXPECT_EQ(static_cast<unsigned char>(blank_grle(256).back()), 254u);
    EXPECT_EQ(blank_grle(0), "");
    // A side is stored as a count of 256s, and 300 leaves 44 over, so the header has no way to
    // express it.
    EXPECT_EQ(blank_grle(300), "");
}

// A field-ground config with a byte-order mark, CRLF line ends, a comment and a plowLevel
// outside densityMaps; three layers share infoLayer_limeLevel.
constexpr std::string_view kFieldGround =
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<fieldGround>\r\n  <!-- lime keeps the file -->\r\n"
    "  <other><plowLevel filename=\"keep.png\"/></other>\r\n  <densityMaps>\r\n"
    "    <limeLevel filename=\"maps/data/infoLayer_limeLevel.png\" numChannels=\"2\"/>\r\n"
    "    <plowLevel filename=\"maps/data/infoLayer_limeLevel.png\" numChannels=\"2\"/>\r\n"
    "    <sprayLevel numChannels=\"2\" filename=\"maps/data/infoLayer_limeLevel.png\"/>\r\n"
    "  </densityMaps>\r\n</fieldGround>\r\n";

// A map on disk whose field layers share one file, with an info layer that has no file when asked
// for. The backup and scratch folders lie under the same temporary folder, so they go with it.
struct FixMap {
    TempDir tmp;
    MapFiles files;

    explicit FixMap(bool with_tip) {
        test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
        // The config names a .png while the file on disk is the .grle of the same name; the fix
        // treats the two as one layer.
        tmp.write("maps/data/infoLayer_limeLevel.grle", test::grle_head(4096, 4096));
        tmp.write("maps/config/fieldGround.xml", kFieldGround);
        spec.map_body += "<fieldGround filename=\"maps/config/fieldGround.xml\"/>";
        if (with_tip) {
            // The id ties the file entry to the InfoLayer below. This path counts from maps/,
            // unlike the ones in the field-ground file, and nothing creates data/new, so the fix
            // has to make the folder too.
            spec.files.emplace_back("20", "data/new/tip.png");
            spec.terrain_body += "<InfoLayer name=\"tipCollision\" fileId=\"20\"/>";
        }
        // The map is written last, since the spec has to hold every entry by then.
        files = test::write_layer_map(tmp.path(), spec);
    }
    Backup backup() const { return begin_backup(tmp / "backups", files.mod_dir, "Fix").value(); }
    // The caller keeps the backup: the fix records into it, and the test then finishes it or rolls
    // it back.
    Result<InfoLayersFixed> fix(Backup& backup) const {
        return apply_info_layers_fix(files, backup, {}, tmp / "scratch");
    }
};

// Builds the expected config by editing the original text, so the byte-order mark, line ends,
// comment and attribute order must all survive the fix.
std::string fixed_field_ground(std::string_view spray_reference) {
    std::string text(kFieldGround);
    // n counts from 0, and the text must hold at least n + 1 matches.
    const auto replace_nth = [&](std::string_view from, std::string_view to, int n) {
        std::size_t at = 0;
        // Each later search starts one character past the previous match, so it cannot find the
        // same one again.
        for (int i = 0; i <= n; ++i) at = text.find(from, i ? at + 1 : 0);
        text.replace(at, from.size(), to);
    };
    // The matches are limeLevel 0, plowLevel 1 and sprayLevel 2. The last goes first: once
    // plowLevel is replaced only two matches remain, and number 2 no longer exists.
    replace_nth("maps/data/infoLayer_limeLevel.png", spray_reference, 2);
    replace_nth("maps/data/infoLayer_limeLevel.png", "maps/data/infoLayer_plowLevel.png", 1);
    return text;
}

TEST(InfoLayersFix, WritesBlankLayersAndRepointsSharedEntriesInOneWrite) {
    FixMap map(true);
    const std::string before = map.tmp.read("maps/config/fieldGround.xml");
    // The job has to be open before the fix runs, and its text read before it is closed, for the
    // log lines to be checked.
    job_start("Fix");
    Backup backup = map.backup();
    auto fixed = map.fix(backup);
    ASSERT_TRUE(fixed) << fixed.error().message();
    // Three files are missing: the tip layer's and one each for plowLevel and sprayLevel.
    // limeLevel keeps the shared file, and the tip layer keeps its name, so only two entries
    // change.
    EXPECT_EQ(fixed->blanks_written, 3u);
    EXPECT_EQ(fixed->entries_changed, 2u);

    EXPECT_EQ(map.tmp.read("maps/data/new/tip.grle"), blank_grle(4096));
    EXPECT_EQ(map.tmp.read("maps/data/infoLayer_plowLevel.grle"), blank_grle(4096));
    EXPECT_EQ(map.tmp.read("maps/data/infoLayer_sprayLevel.grle"), blank_grle(4096));
    EXPECT_EQ(map.tmp.read("maps/config/fieldGround.xml"), fixed_field_ground("maps/data/infoLayer_sprayLevel.png"));
    const std::string log = job_live_text().value_or("");
    job_close();
    EXPECT_THAT(log, HasSubstr("  maps/data/new/tip.grle: blank, 4,096 x 4,096 px (Info layer \"tipCollision\")"));
    EXPECT_THAT(log,
                HasSubstr("  maps/config/fieldGround.xml: <plowLevel> now names maps/data/infoLayer_plowLevel.png"));

    std::vector<std::string> recorded;
    // The mark tells a file the rollback must restore from one it must delete.
    for (const FileRec& rec : backup.manifest.files) recorded.push_back(rec.path + (rec.existed ? " (was there)" : ""));
    // Layers come before the config that names them, and the config is recorded once although two
    // of its entries changed.
    EXPECT_EQ(recorded,
              (std::vector<std::string>{"maps/data/infoLayer_plowLevel.grle", "maps/data/infoLayer_sprayLevel.grle",
                                        "maps/data/new/tip.grle", "maps/config/fieldGround.xml (was there)"}));
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_FALSE(fs::exists(map.tmp / "maps/data/new/tip.grle"));
    EXPECT_FALSE(fs::exists(map.tmp / "maps/data/infoLayer_plowLevel.grle"));
    EXPECT_EQ(map.tmp.read("maps/config/fieldGround.xml"), before);
}

TEST(InfoLayersFix, FilesThereAlreadyOnlyHaveTheirEntriesChanged) {
    FixMap map(false);
    // One own file is a .png and the other a .grle; either is enough for the fix to write no
    // blank.
    map.tmp.write("maps/data/infoLayer_plowLevel.png", test::png_head(4096, 4096));
    map.tmp.write("maps/data/infoLayer_sprayLevel.grle", test::grle_head(4096, 4096));
    Backup backup = map.backup();
    auto fixed = map.fix(backup);
    ASSERT_TRUE(fixed) << fixed.error().message();
    EXPECT_EQ(fixed->blanks_written, 0u);
    EXPECT_EQ(fixed->entries_changed, 2u);
    // The head written above differs from a blank layer's bytes, so an overwrite would show.
    EXPECT_EQ(map.tmp.read("maps/data/infoLayer_sprayLevel.grle"), test::grle_head(4096, 4096));
    EXPECT_EQ(map.tmp.read("maps/config/fieldGround.xml"), fixed_field_ground("maps/data/infoLayer_sprayLevel.png"));
    ASSERT_EQ(backup.manifest.files.size(), 1u);
    ASSERT_TRUE(finish_backup(std::move(backup)));

    // Run again, the map has nothing left to fix.
    Backup again = map.backup();
    // Each entry now names a file of its own, so no sharing is found.
    fixed = map.fix(again);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->blanks_written + fixed->entries_changed, 0u);
    EXPECT_TRUE(again.manifest.files.empty());
    ASSERT_TRUE(rollback_backup(std::move(again)));
}

TEST(InfoLayersFix, AFolderThatCannotBeMadeStopsTheFixAndTheRollbackPutsAllBack) {
    FixMap map(true);
    const std::string before = map.tmp.read("maps/config/fieldGround.xml");
    Backup backup = map.backup();
    {
        // The fault lasts only for this block, so the rollback after it works with normal file
        // operations.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::CreateDirectories, "new"),
                                      .error = std::errc::permission_denied});
        auto fixed = map.fix(backup);
        ASSERT_FALSE(fixed);
        // Both sides are brought to one kind of slash, so the check holds whichever separator the
        // platform uses.
        EXPECT_THAT(test::slashed_text(fixed.error().message()), HasSubstr(test::slashed(map.tmp / "maps/data/new")));
    }
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    // In the order a full run records, plowLevel and sprayLevel come before the tip layer whose
    // folder fails, so the rollback may have finished files to remove.
    EXPECT_FALSE(fs::exists(map.tmp / "maps/data/infoLayer_plowLevel.grle"));
    EXPECT_EQ(map.tmp.read("maps/config/fieldGround.xml"), before);
}

}  // namespace
}  // namespace vrn
