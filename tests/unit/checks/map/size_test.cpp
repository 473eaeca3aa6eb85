/*
 * Tests the comparison of the size stated in map.xml with the terrain, the check of the overview
 * picture, and the fix that writes the terrain's size into map.xml. The check tests write a whole
 * map folder from a CheckMapSpec and compare the findings as joined lines. The mismatch test ties
 * check and fix together: map_size_mismatch must report a size exactly where the check warns of
 * one. The fix tests work inside an opened backup, which must be able to bring the old bytes back.
 */
#include "core/checks/map/size.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "support/system/filecase.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/system/tempdir.hpp"
#include "core/fixes/map/size.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::CheckMapSpec;
using test::TempDir;
using Lines = std::vector<std::string>;

// "severity|fix|text" of each finding; every one is about maps/map.xml in the area "Map".
Lines map_size_lines(const MapFiles& files) {
    std::vector<MapCheckFinding> findings;
    check_map_xml_size(files, findings);
    Lines lines;
    for (const MapCheckFinding& f : findings) {
        EXPECT_EQ(f.area, "Map");
        EXPECT_EQ(f.file, "maps/map.xml");
        lines.push_back(f.severity + "|" + f.fix.value_or("") + "|" + f.text);
    }
    return lines;
}

// The folder lives until this call returns, and by then the findings have been copied into
// strings.
Lines map_size_lines(const CheckMapSpec& spec) {
    TempDir dir;
    return map_size_lines(test::write_check_map(dir.path(), spec));
}

// The terrain's side is (height_map_px - 1) * units_per_pixel: 2049 pixels at 1 make 2048 m, and
// 4096 pixels at 0.5 make 2047.5 m. The picture's name is added to every spec so that only the
// size can give a finding.
CheckMapSpec sized(const std::string& map_attrs, std::uint32_t height_map_px = 2049, const std::string& units = "1") {
    CheckMapSpec spec = test::sound_check_map();
    spec.map_attrs = map_attrs + " imageFilename=\"maps/overview.png\"";
    spec.height_map_px = height_map_px;
    spec.units_per_pixel = units;
    return spec;
}

// `map` holds both sides, such as "2,050 x 2,048", while `terrain` is one side that is repeated
// here, as the terrain is square. Both must come already formatted.
std::string size_warning(const std::string& map, const std::string& terrain) {
    return "warning|map_size|map.xml says the map is " + map + " m, but the terrain is " + terrain + " x " + terrain +
           " m. The PDA map, hotspots and field positions do not line up with the ground. Set width and height to " +
           terrain + ".";
}

TEST(MapCheckSize, TheStatedSizeMustBeTheTerrainsWithinOneMetre) {
    struct Case {
        std::string name;
        CheckMapSpec spec;
        Lines expected;
    };
    // A difference of one metre is accepted: 2049 against 2048 is silent, 2050 warns. A missing or
    // unreadable height takes the value of the width, but without a readable width there is
    // nothing to compare. A single height map pixel makes a terrain of 0 m, which is not compared
    // either. Whole numbers are written with thousands separators, 2047.5 without one.
    const Case cases[] = {
        {"equal", sized("width=\"2048\" height=\"2048\""), {}},
        {"one metre off", sized("width=\"2049\" height=\"2048\""), {}},
        {"two metres off", sized("width=\"2050\" height=\"2048\""), {size_warning("2,050 x 2,048", "2,048")}},
        {"height defaults to width", sized("width=\" 4096 \""), {size_warning("4,096 x 4,096", "2,048")}},
        {"unreadable height is the width",
         sized("width=\"4096\" height=\"tall\""),
         {size_warning("4,096 x 4,096", "2,048")}},
        {"fractional terrain",
         sized("width=\"4096\" height=\"4096\"", 4096, "0.5"),
         {size_warning("4,096 x 4,096", "2047.5")}},
        {"width not a number", sized("width=\"wide\" height=\"100\""), {}},
        {"no width", sized("height=\"100\""), {}},
        {"terrain of size 0", sized("width=\"4096\"", 1), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(map_size_lines(c.spec), c.expected) << c.name;
}

TEST(MapCheckSize, WithoutATerrainTheSizeIsNotChecked) {
    CheckMapSpec spec = sized("width=\"4096\"");
    // This i3d has a scene but no terrain, so the stated 4096 has nothing to be measured against.
    spec.files = {{"maps/map.i3d", "<i3D><Scene/></i3D>"}};
    EXPECT_EQ(map_size_lines(spec), Lines{});
}

TEST(MapCheckSize, TheOverviewPictureMustBeThere) {
    struct Case {
        std::string name;
        std::string image_attr;
        Lines expected;
        std::vector<std::pair<std::string, std::string>> files = {};
        // The picture is there but for letter case: a file system that ignores case (Windows')
        // simply finds it, as the game there does, and nothing is said.
        bool same_name_on_disk = false;
    };
    // A name made of blanks counts as no name and gives a warning, while a name that leads to no
    // file is an error. A $data picture cannot be looked up without a game folder, so nothing is
    // said about it. The last case combines both rules: the .png is found through its .dds twin,
    // and the twin's own spelling is what the finding names.
    const Case cases[] = {
        {"its .dds twin", "imageFilename=\"maps/overview.png\"", {}},
        {"none",
         "imageFilename=\" \"",
         {"warning||map.xml names no overview picture (imageFilename): the PDA map is blank."}},
        {"missing",
         "imageFilename=\" maps/gone.png\"",
         {"error||The overview picture maps/gone.png does not exist: the PDA map is blank."}},
        {"in the game without a game folder", "imageFilename=\"$data/maps/overview.png\"", {}},
        {"in another letter case",
         "imageFilename=\"maps/pda.png\"",
         {"error||maps/pda.png names the file maps/PDA.png in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it."},
         {{"maps/PDA.png", "png"}},
         true},
        {"its .dds twin in another letter case",
         "imageFilename=\"maps/Overview.png\"",
         {"error||maps/Overview.png names the file maps/overview.dds in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it."},
         {},
         true},
    };
    for (const Case& c : cases) {
        CheckMapSpec spec = test::sound_check_map();
        spec.map_attrs = "width=\"2048\" " + c.image_attr;
        // The extra files are added to those of the sound map instead of replacing them, so the
        // rest of the map stays complete.
        spec.files.insert(spec.files.end(), c.files.begin(), c.files.end());
        // What is expected depends on the file system the test runs on and not on the platform, so
        // the folder is probed at run time, and only for the cases marked for it.
        const bool found_as_is = c.same_name_on_disk && test::file_names_ignore_case();
        EXPECT_EQ(map_size_lines(spec), found_as_is ? Lines{} : c.expected) << c.name;
    }
}

TEST(MapCheckSize, AnUnreadableMapXmlGivesNoFinding) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir.path(), sized("width=\"4096\""));
    std::vector<MapCheckFinding> findings;
    // The root is never closed. The spec's width of 4096 would give a warning if the file could be
    // read, so an empty list shows that the check gave up quietly.
    test::write_bytes(files.map_xml, "<map width=\"4096\">");
    check_map_xml_size(files, findings);
    EXPECT_TRUE(findings.empty());
}

// What the fix is given is what the check reports: a mismatch exactly where the check warns of the
// size, with the sizes its warning names.
TEST(MapSizeMismatch, AgreesWithTheCheck) {
    struct Case {
        CheckMapSpec spec;
        std::optional<MapSizeMismatch> expected;
    };
    // A width alone is named for both sides. 1024.25 keeps its decimals, and the terrain stays a
    // number (2047.5), because the fix writes it and the warning formats it.
    const Case cases[] = {
        {sized("width=\"2049\" height=\"2048\""), std::nullopt},
        {sized("width=\"2050\""), MapSizeMismatch{"2,050 x 2,050 m", 2048}},
        {sized("width=\"1024.25\" height=\"2048\""), MapSizeMismatch{"1024.25 x 2,048 m", 2048}},
        {sized("width=\"4096\" height=\"4096\"", 4096, "0.5"), MapSizeMismatch{"4,096 x 4,096 m", 2047.5}},
        {sized("height=\"4096\""), std::nullopt},
        {sized("width=\"4096\"", 1), std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const MapFiles files = test::write_check_map(dir.path(), c.spec);
        const std::optional<MapSizeMismatch> mismatch = map_size_mismatch(files);
        EXPECT_EQ(mismatch, c.expected) << c.spec.map_attrs;
        Lines warned;
        // size_warning adds the unit itself, so the last two characters are cut: "2,050 x 2,050 m"
        // becomes "2,050 x 2,050". Without a mismatch `warned` stays empty, which then demands
        // that the check gives no size warning either.
        if (mismatch && mismatch->current.ends_with(" m")) {
            const std::string stated = mismatch->current.substr(0, mismatch->current.size() - 2);
            warned.push_back(size_warning(stated, size_words_text(mismatch->terrain)));
        }
        // Only lines of the size warning are kept, as the same check also reports on the picture.
        Lines size_findings;
        for (const std::string& line : map_size_lines(files))
            if (line.starts_with("warning|map_size|")) size_findings.push_back(line);
        EXPECT_EQ(size_findings, warned) << c.spec.map_attrs;
    }
}

// The fix inside a backup of the map folder, as the fix runner opens one.
struct SizeFixRun {
    // The order of these members matters: they are initialised as declared, so the folder exists
    // first, then the map is written into it, and only then is the backup opened on that map.
    TempDir dir;
    MapFiles files;
    Backup backup;

    explicit SizeFixRun(const CheckMapSpec& spec)
        : files(test::write_check_map(dir / "MyMap", spec)),
          backup(begin_backup(dir / "backups", dir / "MyMap", "Fix the map").value()) {}
};

TEST(MapSizeFix, SetsBothSidesAndKeepsEveryOtherByte) {
    // 4097 pixels make a terrain of 4096 m, so the stated width of 2048 is a real mismatch.
    SizeFixRun run(sized("width=\"2048\"", 4097));
    // CRLF line endings, odd spacing and a Latin-1 byte that must all survive.
    const std::string latin1 =
        "<?xml version=\"1.0\"?>\r\n<!-- Karte f\xFCr -->\r\n<map width=\"2048\"   "
        "imageFilename=\"maps/overview.png\">\r\n</map>\r\n";
    // Replaces the map.xml that the spec wrote. Its lone \xFC byte is not valid UTF-8 and no
    // encoding is declared, yet the sizes must still be readable.
    test::write_bytes(run.files.map_xml, latin1);
    const auto mismatch = map_size_mismatch(run.files);
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->terrain, 4096);

    ASSERT_TRUE(apply_map_size_fix(run.files, run.backup, mismatch->terrain));
    // The width is changed where it stands, with the three spaces after it kept, and the missing
    // height is added behind the last attribute.
    EXPECT_EQ(test::read_bytes(run.files.map_xml),
              "<?xml version=\"1.0\"?>\r\n<!-- Karte f\xFCr -->\r\n<map width=\"4096\"   "
              "imageFilename=\"maps/overview.png\" height=\"4096\">\r\n</map>\r\n");
    EXPECT_EQ(map_size_mismatch(run.files), std::nullopt);

    // The backup is moved into the rollback, so run.backup must not be used after this.
    ASSERT_TRUE(rollback_backup(std::move(run.backup)));
    EXPECT_EQ(test::read_bytes(run.files.map_xml), latin1);
}

TEST(MapSizeFix, KeepsTheByteOrderMark) {
    SizeFixRun run(sized("width=\"1\" height=\"1\""));
    const std::string text = "\xEF\xBB\xBF<map width=\"1\" height=\"1\"/>";
    test::write_bytes(run.files.map_xml, text);
    // The fix writes the size it is given and does not measure again: the terrain of this map is
    // 2048 m, but 2047.5 is what ends up in the file.
    ASSERT_TRUE(apply_map_size_fix(run.files, run.backup, 2047.5));
    EXPECT_EQ(test::read_bytes(run.files.map_xml), "\xEF\xBB\xBF<map width=\"2047.5\" height=\"2047.5\"/>");
}

TEST(MapSizeFix, RefusesWhatItMustNotWrite) {
    SizeFixRun run(sized("width=\"1\""));
    const std::string before = test::read_bytes(run.files.map_xml);
    // Zero and NaN are no sizes a map can have, and they are turned down even though the file
    // itself could be written.
    EXPECT_FALSE(apply_map_size_fix(run.files, run.backup, 0));
    EXPECT_FALSE(apply_map_size_fix(run.files, run.backup, std::numeric_limits<double>::quiet_NaN()));

    // This file lies in the same temporary folder but beside MyMap. Only map_xml is redirected
    // while mod_dir stays, so the path is real and writable and is refused for its place alone.
    test::write_bytes(run.dir / "elsewhere/map.xml", "<map width=\"1\"/>");
    MapFiles outside = run.files;
    outside.map_xml = run.dir / "elsewhere/map.xml";
    const auto refused = apply_map_size_fix(outside, run.backup, 2048);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("lies outside the mod folder"), std::string::npos);
    EXPECT_EQ(test::read_bytes(run.dir / "elsewhere/map.xml"), "<map width=\"1\"/>");

    test::write_bytes(run.files.map_xml, "<map width=\"1\">");
    EXPECT_FALSE(apply_map_size_fix(run.files, run.backup, 2048));
    // None of the refused calls may leave an entry behind, or the backup would list a file that
    // was never changed.
    EXPECT_TRUE(run.backup.manifest.files.empty());
}

}  // namespace
}  // namespace vrn
