/*
 * Checks how a chosen picture becomes a .dds for a mod, from conversion of the bytes to the
 * reference in modDesc.xml. The conversion tests hand picture bytes to convert_picture and compare
 * its note, header and size with worked figures. One test lays out a mod folder and runs a table
 * of references through preview_mod_picture. The import tests share a fixture: SetUp writes a
 * picture and a map.xml, the test adds modDesc.xml, and run opens a backup, imports, then finishes
 * the backup or rolls it back. What they check after a refusal is therefore the folder as the
 * rollback left it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/dds/dds.hpp"
#include "core/formats/dds/ddswrite.hpp"
#include "core/mods/modpicture.hpp"
#include "core/store/backup.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/links.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Builds a square DDS with levels of zero bytes behind the header. Levels are sized at 8 bytes per
// 4 x 4 block, as DXT1 stores them, so the code passed must be a format with that block size.
std::string dds_file(std::uint32_t size, std::uint32_t code, std::uint32_t mips) {
    test::DdsSpec spec = test::dds_fourcc(size, size, code);
    spec.mip_count = mips;
    // Every level the header counts is in the file, as texture tools write it.
    std::uint64_t chain = 0;
    for (std::uint32_t level = 0; level < mips; ++level) {
        // The side halves with each level and is held at 1: 512 with 10 levels runs 512, 256 and
        // so on down to 1.
        const std::uint32_t side = std::max<std::uint32_t>(size >> level, 1);
        chain += block_level_size(side, side, 8);
    }
    return test::make_dds(spec, std::string(static_cast<std::size_t>(chain), '\0'));
}

}  // namespace

TEST(ModPictureConvert, CutsScalesDropsAlphaAndWritesClassicDxt1) {
    Rgba8Image image = test::textured_image(1024, 768);
    // Byte 3 of each four-byte pixel is its alpha. At 200 rather than 255 the picture is partly
    // transparent, which is what puts "transparency dropped" in the note.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 200;
    auto out = convert_picture(test::make_png(image), 512, 512, false, 1);
    ASSERT_TRUE(out) << out.error().message();
    // The steps are noted in the order cut, scale, transparency, format. The target is square, so
    // 1,024 x 768 first loses 128 columns on either side and is then scaled without distortion.
    EXPECT_EQ(
        out->note,
        "1,024 x 768 cut to 768 x 768 around its centre, 768 x 768 scaled to 512 x 512, transparency dropped, written as DXT1");
    auto info = dds_info(out->bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 512u);
    EXPECT_EQ(info->mip_levels, 1u);
    EXPECT_EQ(info->format, "DXT1");
    auto header = read_dds_header(out->bytes);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->dxgi_format);  // the classic header, no DX10 extension
    // 128 is the 4-byte magic plus the 124-byte classic header. One level of 512 x 512 is 128 x
    // 128 blocks of 8 bytes, 131,072 in all, so the file comes to 131,200 bytes.
    EXPECT_EQ(out->bytes.size(), 128u + block_level_size(512, 512, 8));
    auto decoded = decode_dds(out->bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->image.height, 512u);
}

TEST(ModPictureConvert, MipLevelsFollowTheLimitAndTheSize) {
    // The last argument caps the levels. At 3 the chain stops at 16 x 16: 2,048 + 512 + 128 bytes
    // behind the 128-byte header, 2,816 in total. The picture already fits and is opaque, so the
    // note has no cut, scale or transparency part.
    auto out = convert_picture(test::make_png(64, 64, {9, 9, 9, 255}), 64, 64, false, 3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->note, "written as DXT1 with 3 mip levels");
    EXPECT_EQ(dds_info(out->bytes)->mip_levels, 3u);
    EXPECT_EQ(out->bytes.size(),
              128u + block_level_size(64, 64, 8) + block_level_size(32, 32, 8) + block_level_size(16, 16, 8));
    // Here the size is the limit: the cap is 9, but 8 x 8 is down to 1 x 1 after four levels.
    // Passing true keeps the alpha of 100, and that takes DXT5 instead of DXT1.
    auto kept = convert_picture(test::make_png(8, 8, {1, 2, 3, 100}), 8, 8, true, 9);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->note, "written as DXT5 with 4 mip levels");  // 8, 4, 2, 1
    EXPECT_EQ(dds_info(kept->bytes)->format, "DXT5");
    auto grown = convert_picture(test::make_png(300, 300, {1, 2, 3, 255}), 512, 512, false, 1);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->note, "300 x 300 scaled to 512 x 512, written as DXT1");
}

TEST(ModPictureConvert, RefusesWhatItCannotUse) {
    auto small = convert_picture(test::make_png(3, 500, {0, 0, 0, 255}), 512, 512, false, 1);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().message(), "it is smaller than 4 pixels");
    auto junk = convert_picture("not a picture", 512, 512, false, 1);
    ASSERT_FALSE(junk);
    EXPECT_TRUE(junk.error().message().starts_with("it cannot be read as a picture (")) << junk.error().message();
    // The text opens with the four bytes "DDS ", the magic of that format, so the error speaks of
    // a .dds instead of a picture in general.
    auto bad_dds = convert_picture("DDS broken", 512, 512, false, 1);
    ASSERT_FALSE(bad_dds);
    EXPECT_TRUE(bad_dds.error().message().starts_with("it cannot be read as a .dds (")) << bad_dds.error().message();
}

TEST(ModPictureView, ProblemsFollowTheKind) {
    TempDir tmp;
    const fs::path mod = tmp / "mod";
    tmp.write("mod/icon.dds", dds_file(512, test::fourcc("DXT1"), 1));
    tmp.write("mod/mips.dds", dds_file(512, test::fourcc("DXT1"), 10));
    tmp.write("mod/bc7.dds", test::make_dds(test::dds_dxgi(512, 512, 98), std::string(512 * 512, '\0')));
    tmp.write("mod/preview.png", test::make_png(8, 8, {0, 0, 0, 255}));
    // Lies beside preview.png: a reference to the .png is answered with the .dds of the same stem
    // when there is one, while small.png has no such partner and is reported as a .png.
    tmp.write("mod/preview.dds", dds_file(2048, test::fourcc("DXT1"), 12));
    tmp.write("mod/small.png", test::make_png(8, 8, {0, 0, 0, 255}));
    tmp.write("mod/Shot.PNG", test::make_png(8, 8, {0, 0, 0, 255}));
    tmp.write("mod/Shot.DDS", dds_file(512, test::fourcc("DXT1"), 1));
    struct Case {
        ModPictureKind kind;
        std::string_view reference;
        std::string_view file;
        std::vector<std::string> problems;
    } cases[] = {
        {ModPictureKind::Icon, " ", "", {"No picture is set."}},
        {ModPictureKind::Icon, "icon.dds", "icon.dds", {}},
        {ModPictureKind::Icon,
         "$moddir$/bc7.dds",
         "bc7.dds",
         {"It is BC7; the TestRunner wants DXT1 for the mod icon."}},
        {ModPictureKind::Icon, "mips.dds", "mips.dds", {"It has mipmaps (10 levels); the TestRunner wants none here."}},
        {ModPictureKind::Preview,
         "$mapdir$/preview.png",
         "preview.dds",
         {"It is 2,048 x 2,048 pixels; the TestRunner wants 2,048 x 2,048.",
          "It has 12 mip levels; the TestRunner allows at most 3."}},
        {ModPictureKind::Icon,
         "small.png",
         "small.png",
         {"It is a .png file. The game wants a .dds: choose the picture again to write one.",
          "It is 8 x 8 pixels; the TestRunner wants 512 x 512."}},
        {ModPictureKind::Icon, "..\\icon.dds", "", {"..\\icon.dds is not in the mod: the game shows no picture."}},
        {ModPictureKind::Icon, "$data/icon.dds", "", {"It is a picture of the game, which cannot be shown here."}},
        // Found as the game finds them on Windows, whatever the letter case.
        {ModPictureKind::Icon, "ICON.DDS", "icon.dds", {}},
        {ModPictureKind::Icon, "shot.png", "Shot.DDS", {}},
        {ModPictureKind::Preview,
         "Small.PNG",
         "small.png",
         {"It is a .png file. The game wants a .dds: choose the picture again to write one.",
          "It is 8 x 8 pixels; the TestRunner wants 2,048 x 2,048."}},
    };
    // The 2048 preview above is the right size: that line must not appear.
    cases[4].problems.erase(cases[4].problems.begin());
    // With std::nullopt as the second argument, $mapdir$/preview.png still resolves, to the file
    // at the root of the mod. The reference is printed on failure to tell which row it was.
    for (const Case& c : cases) {
        const PictureView view = preview_mod_picture(mod, std::nullopt, c.kind, c.reference);
        EXPECT_EQ(view.file, c.file) << c.reference;
        EXPECT_EQ(view.problems, c.problems) << c.reference;
    }
    const PictureView ok = preview_mod_picture(mod, std::nullopt, ModPictureKind::Icon, "icon.dds");
    EXPECT_TRUE(ok.in_map);
    EXPECT_TRUE(ok.preview);
    EXPECT_EQ(ok.format, "DXT1");
    EXPECT_EQ(ok.wanted, "512 x 512 pixels, DXT1");
}

namespace {

class ModPictureImport : public ::testing::Test {
protected:
    // Declared first because mod and source are built from it: members are initialised in order of
    // declaration, and the folder is destroyed after them.
    TempDir tmp;
    fs::path mod = tmp / "mod";
    fs::path source = tmp / "pick/Chosen.png";

    void SetUp() override {
        tmp.write("pick/Chosen.png", test::make_png(40, 20, {50, 60, 70, 255}));
        tmp.write("mod/maps/map.xml", "<map imageFilename=\"maps/overview.jpg\"/>");
    }

    // The key says which picture is meant: "mod" for the mod's own, "map:N" for a map of the
    // descriptor counted from 0. The result is returned after the backup is settled, so a caller
    // can check the folder right away.
    Result<PictureImport> run(ModPictureKind kind, std::string_view key,
                              std::string_view mod_name = "FS25_NorthValley") {
        auto backup = begin_backup(tmp / "backups", mod, "Replace");
        EXPECT_TRUE(backup);
        auto out = import_mod_picture(mod, *backup, kind, key, source, mod_name);
        if (out) {
            EXPECT_TRUE(finish_backup(std::move(*backup)));
        } else {
            EXPECT_TRUE(rollback_backup(std::move(*backup)));
        }
        return out;
    }
};

constexpr std::string_view kOneMap =
    "<modDesc>\n    <maps>\n        <map id=\"A\" configFilename=\"maps/map.xml\"/>\n    </maps>\n</modDesc>\n";

// The FS25_ prefix is dropped from the mod name before icon_ is put in front: FS25_NorthValley
// gives icon_NorthValley.dds. When nothing would be left, as with FS25_ alone, the full name is
// used; spaces and brackets stay.
TEST_F(ModPictureImport, NewIconIsNamedAfterTheModAndReferenced) {
    struct Case {
        std::string_view mod_name;
        std::string_view file;
    } cases[] = {{"FS25_NorthValley", "icon_NorthValley.dds"},
                 {"FS25_", "icon_FS25_.dds"},
                 {"My Map (v2)", "icon_My Map (v2).dds"}};
    for (const Case& c : cases) {
        // Written afresh in each pass, since the import before it added an <iconFilename>, and a
        // descriptor that already names a .dds in the mod keeps that name.
        tmp.write("mod/modDesc.xml", kOneMap);
        auto out = run(ModPictureKind::Icon, "mod", c.mod_name);
        ASSERT_TRUE(out) << out.error().message();
        EXPECT_EQ(out->file, c.file);
        EXPECT_EQ(out->reference, c.file);
        EXPECT_EQ(out->note, "40 x 20 cut to 20 x 20 around its centre, 20 x 20 scaled to 512 x 512, written as DXT1");
        EXPECT_TRUE(fs::exists(mod / c.file));
        EXPECT_EQ(tmp.read("mod/modDesc.xml"),
                  "<modDesc>\n    <maps>\n        <map id=\"A\" configFilename=\"maps/map.xml\"/>\n    </maps>\n"
                  "    <iconFilename>" +
                      std::string(c.file) + "</iconFilename>\n</modDesc>\n");
    }
}

TEST_F(ModPictureImport, ExistingDdsIsOverwrittenInPlaceAndPngKeepsItsReference) {
    // The bytes are mixed: a UTF-8 byte-order mark, yet a lone 0xF6, which is not valid UTF-8.
    // Re-encoding the text on the way through would alter it, and the comparison with latin below
    // would fail.
    const std::string latin =
        "\xEF\xBB\xBF<modDesc><author>J\xF6rg</author><iconFilename>icon.DDS</iconFilename>"
        "<maps><map id=\"A\" configFilename=\"maps/map.xml\"><iconFilename>$mapdir$/prev.png</iconFilename></map></maps></modDesc>";
    tmp.write("mod/modDesc.xml", latin);
    tmp.write("mod/icon.DDS", "old");
    auto icon = run(ModPictureKind::Icon, "mod");
    ASSERT_TRUE(icon) << icon.error().message();
    EXPECT_EQ(icon->reference, "icon.DDS");
    EXPECT_EQ(icon->file, "icon.DDS");
    EXPECT_EQ(tmp.read("mod/modDesc.xml"), latin);  // nothing to point elsewhere
    EXPECT_TRUE(dds_info(tmp.read("mod/icon.DDS")));
    // No second spelling beside it (looked for by listing: Windows finds icon.dds as icon.DDS).
    std::vector<std::string> icons;
    for (const auto& entry : fs::directory_iterator(mod))
        if (ascii_lower(path_utf8(entry.path().filename())) == "icon.dds")
            icons.push_back(path_utf8(entry.path().filename()));
    EXPECT_EQ(icons, std::vector<std::string>{"icon.DDS"});
}

TEST_F(ModPictureImport, RefusalsWriteNothing) {
    // The first map's configFilename leads out of the mod, the second map's id has ../ in it. The
    // id matters because a new preview is named preview_ plus the id, which would carry those
    // steps into the path.
    tmp.write("mod/modDesc.xml",
              "<modDesc><maps><map id=\"A\" configFilename=\"../outside/map.xml\"/>"
              "<map id=\"../../x\" configFilename=\"maps/map.xml\"/></maps></modDesc>");
    struct Case {
        ModPictureKind kind;
        std::string_view key;
        std::string message;
    } cases[] = {
        {ModPictureKind::Preview, "map:7", "modDesc.xml no longer has that map."},
        {ModPictureKind::Overview, "mod", "modDesc.xml no longer has that map."},
        {ModPictureKind::Overview, "map:0", "../outside/map.xml is not a file of the map."},
        {ModPictureKind::Preview, "map:1",
         "preview_../../x.dds would lie outside the mod folder, so no picture is written."},
    };
    for (const Case& c : cases) {
        auto out = run(c.kind, c.key);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message(), c.message);
    }
    source = tmp / "pick/missing.png";
    auto missing = run(ModPictureKind::Icon, "mod");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("missing.png"), std::string::npos);
    // Counts what lies directly in the mod after all five runs; a picture left behind there would
    // make it 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(mod), fs::directory_iterator()), 2);  // modDesc.xml and maps
}

TEST_F(ModPictureImport, ReferenceThroughALinkOutOfTheModIsRefused) {
    tmp.write("outside/keep.txt", "x");
    fs::create_directories(mod);
    // The reference link/icon.dds contains no .. and looks like a path within the mod; where it
    // leads shows once the link is resolved. A check on the text alone would let the write land in
    // tmp/outside.
    VRN_LINK_OR_SKIP(tmp / "outside", mod / "link");
    tmp.write(
        "mod/modDesc.xml",
        "<modDesc><iconFilename>link/icon.dds</iconFilename><maps><map configFilename=\"m.xml\"/></maps></modDesc>");
    auto out = run(ModPictureKind::Icon, "mod");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "link/icon.dds lies outside the mod folder, so no picture is written there.");
    EXPECT_FALSE(fs::exists(tmp / "outside/icon.dds"));
}

TEST_F(ModPictureImport, FailedDescriptorWriteRemovesTheNewPicture) {
    tmp.write("mod/modDesc.xml", kOneMap);
    {
        // The object lives through the whole of run, so the rollback there happens with the fault
        // still in place and must succeed all the same.
        test::FailingFileOps failing({.where = test::calls_on(test::FileOpKind::WriteFile, mod / "modDesc.xml")});
        ASSERT_FALSE(run(ModPictureKind::Icon, "mod"));
    }
    EXPECT_FALSE(fs::exists(mod / "icon_NorthValley.dds"));
    EXPECT_EQ(tmp.read("mod/modDesc.xml"), kOneMap);
}

TEST_F(ModPictureImport, AReferenceToAPlaceOnTheDiskIsRefusedUnlessItIsInTheMod) {
    auto descriptor = [](std::string_view icon) {
        return "<modDesc><iconFilename>" + std::string(icon) +
               "</iconFilename><maps><map id=\"A\" configFilename=\"maps/map.xml\"/></maps></modDesc>";
    };
    // Two ways to name a place by its root: a full path in the platform's own separators, and one
    // that starts at a backslash. Both are refused instead of being treated as relative to the
    // mod.
    const std::string outside = (tmp / "elsewhere/icon.dds").string();
    const std::string back_slashed = "\\elsewhere\\icon.dds";
    for (const std::string& icon : {outside, back_slashed}) {
        SCOPED_TRACE(icon);
        tmp.write("mod/modDesc.xml", descriptor(icon));
        auto out = run(ModPictureKind::Icon, "mod");
        ASSERT_FALSE(out);
        std::string shown = icon;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        EXPECT_EQ(out.error().message(), shown + " lies outside the mod folder, so no picture is written there.");
        // Neither the place named nor a copy of its folders inside the mod.
        EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
        EXPECT_EQ(std::distance(fs::directory_iterator(mod), fs::directory_iterator()), 2);  // modDesc.xml and maps
        EXPECT_EQ(tmp.read("mod/modDesc.xml"), descriptor(icon));
    }

    // A place on the disk that lies in the mod is written where it names, its reference kept.
    fs::create_directories(mod / "pics");
    const std::string inside = (mod / "pics/icon.dds").string();
    tmp.write("mod/modDesc.xml", descriptor(inside));
    auto in_mod = run(ModPictureKind::Icon, "mod");
    ASSERT_TRUE(in_mod) << in_mod.error().message();
    std::string inside_shown = inside;  // answered in forward slashes, as every reference
    std::replace(inside_shown.begin(), inside_shown.end(), '\\', '/');
    EXPECT_EQ(in_mod->reference, inside_shown);
    EXPECT_EQ(in_mod->file, "pics/icon.dds");
    EXPECT_TRUE(dds_info(tmp.read("mod/pics/icon.dds")));
    EXPECT_EQ(tmp.read("mod/modDesc.xml"), descriptor(inside));

    // One that climbs out of the mod gets a new file of the mod, and nothing is written outside.
    tmp.write("mod/modDesc.xml", descriptor("../elsewhere/icon.dds"));
    // Unlike the rooted paths above, a relative reference that leaves the mod is no error: the
    // import falls back to the default name, as if no icon were set.
    auto climbed = run(ModPictureKind::Icon, "mod");
    ASSERT_TRUE(climbed) << climbed.error().message();
    EXPECT_EQ(climbed->file, "icon_NorthValley.dds");
    EXPECT_TRUE(fs::exists(mod / "icon_NorthValley.dds"));
    EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
}

}  // namespace
