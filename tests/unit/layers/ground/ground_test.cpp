// The ground layer: field-ground parts, checks against the i3d and the GDM, the summary, and
// changing the number of angle channels with the GDM re-packed, verified and rolled back, a
// dry run that writes nothing and a failed write that leaves every file as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/layers/ground/ground.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"
#include "unit/layers/failing_writes.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The built-in layout: ground types 0-3, angle 4-6, spray types 7-9, water 10. A commented-out
// copy of the layer stands before the live one and must never be edited.
constexpr const char* kGroundI3d = R"(<?xml version="1.0" encoding="utf-8"?>
<i3D name="map">
  <Files>
    <File fileId="9" filename="data/terrainDetail.png"/>
  </Files>
  <Scene>
    <TerrainTransformGroup>
      <Layers>
        <!-- <DetailLayer name="terrainDetail" densityMapId="9" numDensityMapChannels="11"/> -->
        <DetailLayer name="terrainDetail" densityMapId="9" numDensityMapChannels="11" compressionChannels="11" combinedValuesChannels="0 4 0;4 3 0;7 3 0;10 1 0">
          <Group name="groundType" firstChannel="0" numChannels="4"/>
          <Group name="Angle" firstChannel="4" numChannels="3">
            <Option value="1" name="-22.5 Degrees"/>
          </Group>
          <Group name="Spray Type" firstChannel="7" numChannels="3"/>
          <Group name="water" firstChannel="10" numChannels="1"/>
        </DetailLayer>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
)";

// Pixel (x, y): ground type x % 16, angle y % 8, spray type 5 and the water bit on odd rows.
std::uint32_t ground_pixel(std::uint32_t x, std::uint32_t y) {
    // Each value sits in its own bit range, so a remap that moves or loses one shows up. Pixel (3,
    // 5) gives 3 | 5 << 4 | 5 << 7 | 1 << 10, which is 1747. Every angle value from 0 to 7 fills
    // two of the 16 rows.
    return (x % 16) | ((y % 8) << 4) | (5u << 7) | ((y % 2) << 10);
}

// A small mod on disk, with the MapFiles that point into it. Nothing is cached: the methods below
// read the files anew on each call, so they show what a change or a rollback has left on disk. The
// folder belongs to dir, so the paths in files hold for as long as this object lives.
struct GroundMap {
    TempDir dir;
    MapFiles files;
    // The channel count here is that of the density map, while the i3d text carries its own. A
    // test that wants the two to agree has to change both. extra_bits goes into a single pixel and
    // is how a test puts data in channels above the ones ground_pixel fills.
    explicit GroundMap(const std::string& i3d = kGroundI3d, std::uint8_t channels = 11, std::uint32_t extra_bits = 0) {
        // This map.xml has no fieldGround element, so the channel layout has to come from the
        // game's file or from the built-in one. A test that needs the element writes map.xml again
        // after construction.
        test::write_tree(dir.path(), {{"modDesc.xml", "<modDesc/>"},
                                      {"maps/map.xml", "<map>\n    <title>x</title>\n</map>\n"},
                                      {"maps/map.i3d", i3d},
                                      {"maps/config/keep.txt", ""}});
        test::write_bytes(
            dir / "maps/data/terrainDetail.gdm",
            test::make_gdm(test::gdm_layout(1, 3, {channels}, 8), [extra_bits](std::uint32_t x, std::uint32_t y) {
                // One pixel out of 256 is enough to make a channel count as used, so the check for
                // empty channels has to look at every pixel.
                return ground_pixel(x, y) | (x == 3 && y == 3 ? extra_bits : 0u);
            }));
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        files.map_i3d = dir / "maps/map.i3d";
        files.map_xml_inside = files.map_i3d_inside = true;
        files.title = "Ground map";
    }
    // Uses an empty GameEnv, so no game folder takes part and the built-in layout applies. The
    // parsed document and the text stay alive until the layer is returned.
    Result<GroundLayer> read() const {
        const std::string text = read_text(files.map_xml).value();
        auto doc = parse_xml(text, "map.xml");
        return read_ground_layer(files, GameEnv{}, text, doc->root());
    }
    // Unlike read, this gives no Result: a missing layer or density map turns up as an entry in
    // problems. Tests that need the game's files pass an env with game_dir set.
    GroundSummary summary(const GameEnv& env = {}) const {
        const std::string text = read_text(files.map_xml).value();
        auto doc = parse_xml(text, "map.xml");
        return ground_angle_summary(files, env, text, doc->root());
    }
    // The decoded values run row by row, so pixel (x, y) of the 16 by 16 map is at index y * 16 +
    // x.
    std::vector<std::uint32_t> pixels() const {
        return test::gdm_pixels(test::read_bytes(dir / "maps/data/terrainDetail.gdm"));
    }
};

// The game's own field-ground file, with a byte-order mark and CRLF line ends a copy must keep.
constexpr const char* kGameFieldGround =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<fieldGround>\r\n  <densityMaps>\r\n"
    "    <groundTypes useDefaultTerrainDetail=\"true\" firstChannel=\"0\" numChannels=\"4\"/>\r\n"
    "    <groundAngle useDefaultTerrainDetail=\"true\" firstChannel=\"4\" numChannels=\"3\" maxValue=\"7\"/>\r\n"
    "    <sprayTypes useDefaultTerrainDetail=\"true\" firstChannel=\"7\" numChannels=\"3\"/>\r\n"
    "    <water useDefaultTerrainDetail=\"true\" firstChannel=\"10\" numChannels=\"1\"/>\r\n"
    "  </densityMaps>\r\n</fieldGround>\r\n";

// A ground map whose map.xml names the game's field-ground file, so a change copies it first.
struct GameGroundMap : GroundMap {
    // The game folder is a temp folder apart from the map's, so files_of on the map folder sees
    // only what changed in the map.
    TempDir game;
    GameEnv env;
    GameGroundMap() {
        test::write_bytes(game / "data/maps/maps_fieldGround.xml", kGameFieldGround);
        // Replaces the map.xml that the GroundMap constructor has just written; base classes are
        // constructed first, so this version is the one left on disk. The $data prefix makes the
        // name point into the game folder set below.
        test::write_bytes(files.map_xml,
                          "<map>\n    <fieldGround filename=\"$data/maps/maps_fieldGround.xml\" />\n</map>\n");
        env.game_dir = game.path();
    }
};

// Every file of the map folder with its bytes.
std::map<std::string, std::string> files_of(const fs::path& folder) {
    // Keyed by path relative to the folder, so comparing two of these maps finds changed bytes as
    // well as files that were added or removed. Folders are not recorded, so an empty one makes no
    // difference.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out[rel_path(folder, entry.path())] = test::read_bytes(entry.path());
    return out;
}

TEST(GroundLayer, ReadsTheLiveLayerAndSummarises) {
    GroundMap map;
    auto layer = map.read();
    ASSERT_TRUE(layer) << layer.error().message();
    EXPECT_EQ(layer->num_channels, 11);
    // The first comment end in the text closes the commented-out layer, so an offset past it shows
    // that the live tag was found. Edits start from the tag, and an offset inside the comment
    // would change the dead copy.
    EXPECT_GT(layer->tag_offset, layer->i3d_text.find("-->"));
    ASSERT_EQ(layer->groups.size(), 4u);
    EXPECT_EQ(layer->groups[1].name, "Angle");
    EXPECT_EQ(layer->combined.size(), 4u);
    // The message after << is evaluated only when the check fails, which is when the list has an
    // entry, so front() is not called on an empty list.
    EXPECT_TRUE(layer->problems.empty()) << layer->problems.front();
    EXPECT_FALSE(layer->groups_disagree);

    const GroundSummary s = map.summary();
    // Three bits give 2^3 = 8 values. They divide a half circle, so the step is 180 / 8 = 22.5
    // degrees, which agrees with the Option for value 1 in the i3d.
    EXPECT_EQ(s.angle_bits, 3);
    EXPECT_EQ(s.directions, 8u);
    EXPECT_EQ(s.step, 22.5);
    // With 8 channels beside the angle, even 7 angle channels make 15, under the limit of 16, so
    // the whole range from 2 to 7 is offered. The present count of 3 stays in the list too.
    EXPECT_EQ(s.choices, (std::vector<std::uint8_t>{2, 3, 4, 5, 6, 7}));
    // The i3d names a .png, but the data is read from the .gdm of the same name beside it, and
    // that is the path shown.
    EXPECT_EQ(s.file, "maps/data/terrainDetail.gdm");
    ASSERT_EQ(s.parts.size(), 4u);
    EXPECT_EQ(s.parts[1].label, "Direction the ground was worked in");
    EXPECT_TRUE(s.unused.empty());
}

// Each case changes one piece of the i3d and expects either a problem or a warning as the first
// entry. Problems are about the layout or the files; a paint group that disagrees with the game is
// only a warning, and the problems list stays empty.
TEST(GroundLayer, ChecksFindProblemsAndWarnings) {
    struct Case {
        const char* name;
        std::string from, to;
        const char* problem;  // first problem, or empty
        const char* warning;  // first warning, or empty
    };
    // The first two numbers of a combinedValuesChannels entry are the first channel and the count,
    // so 4 2 0 covers channels 4-5 while the angle is read from 4-6. In the second case, 10
    // channels are numbered 0 to 9, so the water on channel 10 has no place.
    const Case cases[] = {
        {"combined disagrees", "0 4 0;4 3 0;7 3 0;10 1 0", "0 4 0;4 2 0;7 3 0;10 1 0",
         "The map i3d splits the ground layer as channels 0-3, 4-5, 7-9, 10 (combinedValuesChannels), but fieldGround "
         "reads it as 0-3, 4-6, 7-9, 10: the ground already shows the wrong thing in places. Fix one of them first.",
         ""},
        {"too few channels", "numDensityMapChannels=\"11\"", "numDensityMapChannels=\"10\"",
         "fieldGround uses channels up to 10, but the terrainDetail layer of the map i3d has 10 channels.", ""},
        {"group without numChannels", "<Group name=\"water\" firstChannel=\"10\" numChannels=\"1\"/>",
         "<Group name=\"water\" firstChannel=\"10\"/>", "",
         "GIANTS Editor's paint group \"water\" uses channels ?, but the game reads water from channels 10: painting it "
         "in the editor writes to the wrong channels."},
        {"missing GDM", "data/terrainDetail.png", "data/other.png", "maps/data/other.gdm was not found.", ""},
        {"no layer", "name=\"terrainDetail\" densityMapId", "name=\"other\" densityMapId",
         "The map i3d has no terrainDetail layer.", ""},
    };
    for (const Case& c : cases) {
        std::string i3d = kGroundI3d;
        // Searches from the end because the commented-out layer comes first and holds some of the
        // same text. A forward search would edit the comment and leave the live layer as it was.
        const auto at = i3d.rfind(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        i3d.replace(at, c.from.size(), c.to);
        GroundMap map(i3d);
        const GroundSummary s = map.summary();
        // Only the first entry is compared, so a case also fixes which problem is reported ahead
        // of others that the same edit may cause.
        if (*c.problem) {
            ASSERT_FALSE(s.problems.empty()) << c.name;
            EXPECT_EQ(s.problems.front(), c.problem) << c.name;
        } else {
            EXPECT_TRUE(s.problems.empty()) << c.name << ": " << s.problems.front();
        }
        if (*c.warning) {
            ASSERT_FALSE(s.warnings.empty()) << c.name;
            EXPECT_EQ(s.warnings.front(), c.warning) << c.name;
            EXPECT_TRUE(s.groups_disagree);
        }
    }
}

TEST(GroundAngles, PixelRemapAndAngleGroup) {
    struct Case {
        // f is the first angle channel, o the old number of angle channels and n the new one; want
        // is the whole pixel afterwards, other channels included.
        std::uint32_t pixel, f, o, n, want;
    };
    // Going from 5 to 3 bits divides the angle by 4 and rounds halves up: 1 gives 0.25 and so 0, 2
    // gives 0.5 and so 1, 6 gives 1.5 and so 2. 31 gives 7.75, which rounds to 8 and wraps to 0,
    // since one step past the last direction is the first again. The last case widens 3 to 5 bits:
    // angle 3 becomes 12, the type below stays and bit 10 moves to 12.
    const Case cases[] = {
        {1u << 5, 5, 5, 3, 0},
        {2u << 5, 5, 5, 3, 1u << 5},
        {6u << 5, 5, 5, 3, 2u << 5},
        {31u << 5, 5, 5, 3, 0},
        {0x5u | (3u << 4) | (1u << 10), 4, 3, 5, 0x5u | (12u << 4) | (1u << 12)},
    };
    for (const Case& c : cases) EXPECT_EQ(remap_angle_pixel(c.pixel, c.f, c.o, c.n), c.want) << c.pixel;

    // Two bits give steps of 180 / 4 = 45 degrees, and value 0 gets no Option. The indent goes
    // before each line except the first, so the text can replace a tag that already stands at its
    // indent.
    EXPECT_EQ(build_angle_group("Angle", 4, 2, "\t", "\n"),
              "<Group name=\"Angle\" firstChannel=\"4\" numChannels=\"2\" >\n"
              "\t  <Option value=\"1\" name=\"-45 Degrees\"/>\n"
              "\t  <Option value=\"2\" name=\"-90 Degrees\"/>\n"
              "\t  <Option value=\"3\" name=\"-135 Degrees\"/>\n"
              "\t</Group>");
    // The finest step is 180 / 128 = 1.40625 degrees, so the name has to keep five decimals; a
    // shorter number format would round it.
    EXPECT_NE(build_angle_group("a", 4, 7, "", "\n").find("<Option value=\"1\" name=\"-1.40625 Degrees\"/>"),
              std::string::npos);
}

// Covers the count itself, the 16-channel limit and the empty channels at the top. All calls pass
// no backup, which makes them dry runs, so one map can serve several cases.
TEST(GroundAngles, RefusalsNameTheLimits) {
    GroundMap map;
    struct Case {
        std::uint8_t bits;
        const char* text;
    };
    // 1 and 8 lie just outside the range. 3 is inside it, but is refused because the map has that
    // count already and its paint groups agree with the game, which leaves nothing to change.
    const Case cases[] = {{1, "Pick between 2 and 7 angle channels (4 to 128 directions)."},
                          {8, "Pick between 2 and 7 angle channels (4 to 128 directions)."},
                          {3, "The map already has 3 angle channels."}};
    // Turns an unexpected success into the word accepted, so the comparison fails with a readable
    // text and error() is not called on a result that holds a value.
    auto refusal = [](const GroundMap& m, std::uint8_t bits) {
        auto r = apply_ground_angles(m.files, GameEnv{}, nullptr, bits);
        return r ? std::string("accepted") : r.error().message();
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(map, c.bits), c.text);
    // 14 channels with 3 angle channels: 7 would need 18.
    std::string i3d = kGroundI3d;
    // 26 is the length of the text being replaced, quotes included. The last match is the live
    // layer; the commented-out one keeps its 11.
    i3d.replace(i3d.rfind("numDensityMapChannels=\"11\""), 26, "numDensityMapChannels=\"14\"");
    // Bit 13 is the highest of 14 channels, so setting it in one pixel keeps channels 11 to 13
    // from being dropped.
    GroundMap wide(i3d, 14, 1u << 13);
    // 11 channels remain beside the angle, so 5 angle channels reach exactly 16 and 6 would make
    // 17.
    EXPECT_EQ(wide.summary().choices, (std::vector<std::uint8_t>{2, 3, 4, 5}));
    // Channels 11-13 hold nothing the game reads, but a pixel uses them, so they stay.
    EXPECT_EQ(refusal(wide, 7), "That needs 18 channels in the ground layer; it can have at most 16.");
    // Empty, they are left out: 14 + 4 - 3, or 12 + 4 - 1 with the one channel named as one.
    struct EmptyTop {
        std::uint8_t channels;
        const char* note;
    };
    const EmptyTop empty_tops[] = {
        {14, "The layer had 3 empty channels above the ones the game reads; they are left out."},
        {12, "The layer had 1 empty channel above the ones the game reads; it is left out."},
    };
    for (const EmptyTop& c : empty_tops) {
        std::string top_i3d = kGroundI3d;
        top_i3d.replace(top_i3d.rfind("numDensityMapChannels=\"11\""), 26,
                        "numDensityMapChannels=\"" + std::to_string(c.channels) + "\"");
        GroundMap empty_top(top_i3d, c.channels);
        // The 14-channel case has the same i3d text as the wide map above, but no pixel sets a bit
        // above channel 10. The pixels alone decide whether 7 angle channels are refused or fit
        // into 15.
        auto plan = apply_ground_angles(empty_top.files, GameEnv{}, nullptr, 7);
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_EQ(plan->to_total, 15) << int(c.channels);
        // This note comes after any others, so it is looked up from the end.
        EXPECT_EQ(plan->notes.back(), c.note);
    }
}

// Follows one change from plan to rollback. The bytes taken at the start serve twice: they show
// that the plan left the files alone, and later that the rollback restored them exactly.
TEST(GroundAngles, PlanWritesNothingAndTheChangeRollsBack) {
    GroundMap map;
    const std::string i3d_before = test::read_bytes(map.files.map_i3d);
    const std::string xml_before = test::read_bytes(map.files.map_xml);
    const std::string gdm_before = test::read_bytes(map.dir / "maps/data/terrainDetail.gdm");

    // A null backup asks for the plan only. Five angle channels instead of three add two to the
    // 11, so the total is 13.
    auto plan = apply_ground_angles(map.files, GameEnv{}, nullptr, 5);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_FALSE(plan->applied);
    EXPECT_EQ(plan->to_total, 13);
    // map.xml is on the list because the map has no field-ground file yet: one is created from the
    // built-in layout, and map.xml has to name it.
    EXPECT_EQ(plan->changed_files,
              (std::vector<std::string>{"maps/map.xml", "maps/map.i3d", "maps/data/terrainDetail.gdm"}));
    EXPECT_EQ(plan->created_files, (std::vector<std::string>{"maps/config/fieldGround.xml"}));
    // A plan gives no count of worked pixels; the real run below does.
    EXPECT_FALSE(plan->worked_pixels);
    EXPECT_EQ(test::read_bytes(map.files.map_i3d), i3d_before);
    EXPECT_FALSE(fs::exists(map.dir / "maps/config/fieldGround.xml"));

    // The backup store is kept outside the map folder. The backup has to be begun before the
    // change and is handed over by pointer, so that this test still owns it for the rollback at
    // the end.
    TempDir backups;
    auto backup = begin_backup(backups.path(), map.dir.path(), "Ground directions: 5 angle channels");
    ASSERT_TRUE(backup);
    auto done = apply_ground_angles(map.files, GameEnv{}, &*backup, 5);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(done->applied);

    // Every angle value times 4, spray types two channels up, the water bit from 10 to 12.
    const std::vector<std::uint32_t> px = map.pixels();
    // Pixel (3, 5) was 1747 and becomes 3 | 20 << 4 | 5 << 9 | 1 << 12, which is 6979. The angle
    // is scaled by 4 because each old step of 22.5 degrees equals four new ones of 5.625.
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(px[y * 16 + x], (x % 16) | (((y % 8) * 4) << 4) | (5u << 9) | ((y % 2) << 12)) << x << "," << y;
    // Counts the pixels whose angle is not 0. Rows 0 and 8 have angle 0, so 14 rows of 16 pixels
    // give 224.
    std::uint64_t worked = 0;
    for (std::uint32_t y = 0; y < 16; ++y) worked += (y % 8 != 0) ? 16 : 0;
    EXPECT_EQ(done->worked_pixels, worked);

    // The dead copy still has to say 11 after the edit; a plain text replacement over the whole
    // i3d would have changed it as well.
    const std::string i3d = test::read_bytes(map.files.map_i3d);
    EXPECT_NE(
        i3d.find("<!-- <DetailLayer name=\"terrainDetail\" densityMapId=\"9\" numDensityMapChannels=\"11\"/> -->"),
        std::string::npos);
    // The three attributes have to change together. The angle entry grows to 5 channels, and the
    // entries after it start two channels later, at 9 and 12.
    EXPECT_NE(
        i3d.find(
            "numDensityMapChannels=\"13\" compressionChannels=\"13\" combinedValuesChannels=\"0 4 0;4 5 0;9 3 0;12 1 0\""),
        std::string::npos);
    EXPECT_NE(i3d.find("<Group name=\"Spray Type\" firstChannel=\"9\" numChannels=\"3\"/>"), std::string::npos);
    // The last of the 32 values: 31 times 5.625 is 174.375 degrees.
    EXPECT_NE(i3d.find("<Option value=\"31\" name=\"-174.375 Degrees\"/>"), std::string::npos);
    const std::string ground = test::read_bytes(map.dir / "maps/config/fieldGround.xml");
    // maxValue follows the channel count: 2^5 - 1 = 31.
    EXPECT_NE(
        ground.find(
            "<groundAngle useDefaultTerrainDetail=\"true\" firstChannel=\"4\" numChannels=\"5\" maxValue=\"31\" />"),
        std::string::npos)
        << ground;
    EXPECT_NE(ground.find("<water useDefaultTerrainDetail=\"true\" firstChannel=\"12\" numChannels=\"1\" />"),
              std::string::npos);
    EXPECT_NE(test::read_bytes(map.files.map_xml).find("<fieldGround filename=\"maps/config/fieldGround.xml\" />"),
              std::string::npos);

    // The map reads back as the new layout without problems.
    const GroundSummary after = map.summary();
    // Reading the result through the same checks compares the i3d, the new field-ground file and
    // the density map with one another, which the text searches above do not.
    EXPECT_TRUE(after.problems.empty()) << after.problems.front();
    EXPECT_EQ(after.angle_bits, 5);

    // The backup is moved in and cannot be used after this. Files that existed get their bytes
    // back, and the field-ground file that the change created is removed.
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(test::read_bytes(map.files.map_i3d), i3d_before);
    EXPECT_EQ(test::read_bytes(map.files.map_xml), xml_before);
    EXPECT_EQ(test::read_bytes(map.dir / "maps/data/terrainDetail.gdm"), gdm_before);
    EXPECT_FALSE(fs::exists(map.dir / "maps/config/fieldGround.xml"));
}

TEST(GroundAngles, SameCountOnlyFixesThePaintGroups) {
    std::string i3d = kGroundI3d;
    // Moves the Spray Type paint group one channel down, to 6-8, while the game still reads it
    // from 7-9. Only the editor's group disagrees; the pixel layout is sound.
    i3d.replace(i3d.rfind("firstChannel=\"7\" numChannels=\"3\""), 32, "firstChannel=\"6\" numChannels=\"3\"");
    GroundMap map(i3d);
    TempDir backups;
    auto backup = begin_backup(backups.path(), map.dir.path(), "fix");
    // Asking for the present count is refused when the paint groups agree, as the test of the
    // limits shows. Here it is accepted, because there is a group to rewrite.
    auto done = apply_ground_angles(map.files, GameEnv{}, &*backup, 3);
    ASSERT_TRUE(done) << done.error().message();
    // The channel layout stays the same, so neither the density map nor map.xml has a reason to
    // change, and no field-ground file is created.
    EXPECT_EQ(done->changed_files, (std::vector<std::string>{"maps/map.i3d"}));
    EXPECT_EQ(done->to_total, 11);
    EXPECT_NE(
        test::read_bytes(map.files.map_i3d).find("<Group name=\"Spray Type\" firstChannel=\"7\" numChannels=\"3\"/>"),
        std::string::npos);
    EXPECT_FALSE(fs::exists(map.dir / "maps/config/fieldGround.xml"));
    // Closes the backup and keeps the change, where the other tests roll theirs back.
    ASSERT_TRUE(finish_backup(std::move(*backup)));
}

TEST(GroundAngles, DryRunPlansTheCopyOfTheGameFileAndWritesNothing) {
    GameGroundMap map;
    const auto before = files_of(map.dir.path());
    // Declared outside the block so that it outlives the failing file operations, which end with
    // the block.
    Result<GroundAnglesResult> plan;
    {
        // Makes the dry run prove itself: if planning tried one of the failing operations, the
        // call would return an error, even if it cleaned up afterwards.
        test::FailingFileOps nothing_can_be_written(test::failing_everything());
        plan = apply_ground_angles(map.files, map.env, nullptr, 5);
    }
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_FALSE(plan->applied);
    // map.xml is missing here although the real run changes it; the placeholder among the created
    // files stands for the copy and the new name together.
    EXPECT_EQ(plan->changed_files, (std::vector<std::string>{"maps/map.i3d", "maps/data/terrainDetail.gdm"}));
    EXPECT_EQ(plan->created_files, (std::vector<std::string>{"(copy of the game's fieldGround file)"}));
    EXPECT_FALSE(plan->worked_pixels);
    ASSERT_FALSE(plan->notes.empty());
    EXPECT_EQ(plan->notes.front(),
              "$data/maps/maps_fieldGround.xml is copied from the game into the map first, so the map can change it.");
    EXPECT_EQ(files_of(map.dir.path()), before);

    // The real run writes that plan: the copy first, then map.xml naming it, the i3d, the GDM.
    auto planned = plan_ground_angles(map.files, map.env, 5);
    ASSERT_TRUE(planned) << planned.error().message();
    // The order is compared, not just the set of files. The copy comes before the map.xml that
    // names it, so map.xml does not point to a file that is still to be written. The test of
    // failed writes counts on this same order.
    std::vector<std::string> order;
    for (const PlannedWrite& w : planned->writes) order.push_back(rel_path(map.dir.path(), w.path));
    EXPECT_EQ(order, (std::vector<std::string>{"maps/config/maps_fieldGround.xml", "maps/map.xml", "maps/map.i3d",
                                               "maps/data/terrainDetail.gdm"}));

    TempDir backups;
    auto backup = begin_backup(backups.path(), map.dir.path(), "Ground directions: 5 angle channels");
    ASSERT_TRUE(backup);
    auto done = apply_ground_angles(map.files, map.env, &*backup, 5);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(done->applied);
    EXPECT_EQ(done->created_files, (std::vector<std::string>{"maps/config/maps_fieldGround.xml"}));
    // The copy changed map.xml too; the dry run's placeholder stood for that.
    EXPECT_EQ(done->changed_files,
              (std::vector<std::string>{"maps/map.xml", "maps/map.i3d", "maps/data/terrainDetail.gdm"}));
    EXPECT_TRUE(done->worked_pixels);
    // The real run drops the first note, the one about the coming copy, and keeps the rest in the
    // same order.
    EXPECT_EQ(done->notes, std::vector<std::string>(plan->notes.begin() + 1, plan->notes.end()));
    // The copy keeps the game file's byte-order mark and line ends around the edit.
    const std::string copy = test::read_bytes(map.dir / "maps/config/maps_fieldGround.xml");
    EXPECT_TRUE(copy.starts_with("\xEF\xBB\xBF<?xml")) << copy;
    // The tag ends without a space before the slash, just as in the game's file, so the attribute
    // values were edited in place. A field-ground file made from the built-in layout has that
    // space.
    EXPECT_NE(
        copy.find(
            "<groundAngle useDefaultTerrainDetail=\"true\" firstChannel=\"4\" numChannels=\"5\" maxValue=\"31\"/>\r\n"),
        std::string::npos)
        << copy;
    EXPECT_NE(copy.find("<water useDefaultTerrainDetail=\"true\" firstChannel=\"12\" numChannels=\"1\"/>\r\n"),
              std::string::npos);
    EXPECT_NE(test::read_bytes(map.files.map_xml).find("<fieldGround filename=\"maps/config/maps_fieldGround.xml\" />"),
              std::string::npos);

    // Compares the whole folder, so a copy left behind would fail the test just as a changed file
    // would.
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(files_of(map.dir.path()), before);
}

// The game's field-ground layout with 4 angle channels, which this i3d's 11 channels cannot hold.
constexpr const char* kWideAngleFieldGround =
    "<fieldGround><densityMaps>"
    "<groundTypes firstChannel=\"0\" numChannels=\"4\"/><groundAngle firstChannel=\"4\" numChannels=\"4\"/>"
    "<sprayTypes firstChannel=\"8\" numChannels=\"3\"/><water firstChannel=\"11\" numChannels=\"1\"/>"
    "</densityMaps></fieldGround>";

// When map.xml names no field-ground file, the game's own file gives the layout. If there is no
// game folder, or that file does not parse or has no groundAngle, the built-in layout with 3 angle
// channels is used and no problem is reported.
TEST(GroundLayer, TheGamesOwnLayoutIsTheBaseUnlessItLacksTheAngle) {
    struct Case {
        const char* name;
        std::optional<std::string> game_file;  // the game's maps_fieldGround.xml; none: no game folder
        std::uint8_t angle_bits;
        std::vector<std::string> problems;
    };
    // In the second case the water sits on channel 11, but 11 channels end at 10, so the first
    // problem appears. The i3d still splits off channels 4-6 as the angle where the game's file
    // has 4-7, which gives the second.
    const Case cases[] = {
        {"no game folder", std::nullopt, 3, {}},
        {"the game's layout",
         kWideAngleFieldGround,
         4,
         {"fieldGround uses channels up to 11, but the terrainDetail layer of the map i3d has 11 channels.",
          "The map i3d splits the ground layer as channels 0-3, 4-6, 7-9, 10 (combinedValuesChannels), but "
          "fieldGround reads it as 0-3, 4-7, 8-10, 11: the ground already shows the wrong thing in places. Fix one of "
          "them first."}},
        {"a game file without groundAngle",
         "<fieldGround><densityMaps><water firstChannel=\"3\"/></densityMaps></fieldGround>",
         3,
         {}},
        {"a game file that does not parse", "<fieldGround><densityMaps>", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroundMap map;
        TempDir game;
        GameEnv env;
        if (c.game_file) {
            game.write("data/maps/maps_fieldGround.xml", *c.game_file);
            env.game_dir = game.path();
        }
        const GroundSummary s = map.summary(env);
        EXPECT_EQ(s.angle_bits, c.angle_bits);
        // The whole list is compared, so the order of the problems counts and an extra one fails
        // the case.
        EXPECT_EQ(s.problems, c.problems);
    }
}

// Every case asks for 4 angle channels, a count the layer has room for, so a refusal can only come
// from the files the map uses. The dry run and the real run have to refuse with the same text.
TEST(GroundAngles, AGroundTheMapCannotChangeIsRefusedAndNothingIsWritten) {
    // The game's folder holds its field-ground file unpacked, and a ground map of its own.
    TempDir game;
    game.write("data/maps/maps_fieldGround.xml", kGameFieldGround);
    // The temporary map lives until the end of this statement, so its folder is still there while
    // the bytes are read, and is gone afterwards.
    const std::string game_ground = test::read_bytes(GroundMap().dir / "maps/data/terrainDetail.gdm");
    game.write("data/maps/mapUS/data/terrainDetail.gdm", game_ground);
    struct Case {
        const char* name;
        std::string field_ground;  // what map.xml's fieldGround names; empty: no element
        std::string ground;        // the File the terrainDetail layer reads; empty: the map's own
        bool game_unpacked;
        std::string refusal;  // the whole text, or the end of it after a path
    };
    const Case cases[] = {
        {"the game's file only in its archives", "$data/maps/maps_fieldGround.xml", "", false,
         "map.xml uses $data/maps/maps_fieldGround.xml, which is packed in the game's archives, so the app cannot read "
         "or copy it. Set the game folder in Settings if it is unpacked."},
        {"a file of another mod", "$moddir$OtherMod/fieldGround.xml", "", true,
         "map.xml uses $moddir$OtherMod/fieldGround.xml from another mod: copy it into the map first."},
        {"a map file that does not exist", "maps/none.xml", "", true,
         "map.xml names maps/none.xml, which does not exist: the game cannot load it."},
        // A ground map named like the game's files is looked for beside the i3d, never in the game.
        {"the game's ground map", "", "$data/maps/mapUS/data/terrainDetail.png", true,
         "maps/$data/maps/mapUS/data/terrainDetail.gdm was not found."},
        {"the game's ground map reached by a relative path", "", "GAME/data/maps/mapUS/data/terrainDetail.png", true,
         " lies outside the map folder, so it is not changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroundMap map;
        std::string ground = c.ground;
        // The temp folder's path is known only at run time, so GAME stands for the way from the
        // map's folder to the game's. The result is a path that exists but leads out of the mod.
        if (ground.starts_with("GAME"))
            ground.replace(0, 4, fs::relative(game.path(), map.dir / "maps").generic_string());
        if (!ground.empty()) {
            std::string i3d = kGroundI3d;
            // 22 is the length of the path being replaced. A forward search will do here, because
            // the path occurs only in the File entry and not in the commented-out layer.
            i3d.replace(i3d.find("data/terrainDetail.png"), 22, ground);
            test::write_bytes(map.files.map_i3d, i3d);
        }
        if (!c.field_ground.empty())
            test::write_bytes(map.files.map_xml,
                              "<map>\n    <fieldGround filename=\"" + c.field_ground + "\" />\n</map>\n");
        // A game folder that is set but holds just an archive, so the game's field-ground file is
        // not there to be read or copied.
        TempDir archives_only;
        archives_only.write("dataS.gar", "packed");
        GameEnv env;
        env.game_dir = c.game_unpacked ? game.path() : archives_only.path();
        // Taken after the case has set up its files, so it is the state that both calls have to
        // leave behind.
        const auto before = files_of(map.dir.path());

        auto plan = apply_ground_angles(map.files, env, nullptr, 4);
        ASSERT_FALSE(plan);
        EXPECT_TRUE(plan.error().message().ends_with(c.refusal)) << plan.error().message();
        TempDir backups;
        auto backup = begin_backup(backups.path(), map.dir.path(), "Ground directions: 4 angle channels");
        ASSERT_TRUE(backup);
        auto done = apply_ground_angles(map.files, env, &*backup, 4);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(), plan.error().message());
        // The refusal comes before the first file is backed up, so there is nothing to roll back.
        EXPECT_TRUE(backup->manifest.files.empty());
        EXPECT_EQ(files_of(map.dir.path()), before);
        // The last two cases name the game's ground map, so this makes sure that the game's file
        // was not written either.
        EXPECT_EQ(test::read_bytes(game / "data/maps/mapUS/data/terrainDetail.gdm"), game_ground);
    }
}

TEST(GroundLayer, AGroundMapAnotherMapOfTheModReadsIsShared) {
    GroundMap map;
    // A second map of the mod names the same ground map with Windows separators.
    map.dir.write("maps/second/second.i3d",
                  "<i3D><Files><File fileId=\"2\" filename=\"..\\data\\terrainDetail.png\"/></Files><Scene>"
                  "<TerrainTransformGroup><Layers><DetailLayer name=\"terrainDetail\" densityMapId=\"2\" "
                  "numDensityMapChannels=\"11\"/></Layers></TerrainTransformGroup></Scene></i3D>");
    // One whose terrain reads a ground map of its own does not count.
    map.dir.write("maps/third/third.i3d",
                  "<i3D><Files><File fileId=\"2\" filename=\"data/terrainDetail.png\"/></Files><Scene>"
                  "<TerrainTransformGroup><Layers><DetailLayer name=\"terrainDetail\" densityMapId=\"2\" "
                  "numDensityMapChannels=\"11\"/></Layers></TerrainTransformGroup></Scene></i3D>");
    // The third map's ground has the same bytes as the first one's. It still does not count as
    // shared, because the path decides and not the content.
    map.dir.write("maps/third/data/terrainDetail.gdm", test::read_bytes(map.dir / "maps/data/terrainDetail.gdm"));
    const std::string shared =
        "maps/data/terrainDetail.gdm is also the ground of maps/second/second.i3d; changing it here would break that "
        "map.";
    // From maps/second, the name ..\data leads to maps/data, so it is the same file once the
    // separators are evened out. The file ids differ between the two maps, since each i3d numbers
    // its own files.
    EXPECT_EQ(map.summary().problems, std::vector<std::string>{shared});
    auto refused = apply_ground_angles(map.files, GameEnv{}, nullptr, 4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), shared);

    // With the second map gone the problem goes too, although the third map is still there, so
    // that one was not the cause.
    fs::remove(map.dir / "maps/second/second.i3d");
    EXPECT_TRUE(map.summary().problems.empty());
}

TEST(GroundAngles, AFailedWriteLeavesEveryFileAsItWas) {
    // The change writes four files; whichever write fails, the rollback puts back the three
    // others, and the copy of the game's file is gone again.
    const char* const written[] = {"maps/config/maps_fieldGround.xml", "maps/map.xml", "maps/map.i3d",
                                   "maps/data/terrainDetail.gdm"};
    // The number selects the write that fails, in the order of the list above, so that list has to
    // match the order in which the change writes its files.
    for (int failing = 0; failing < 4; ++failing) {
        SCOPED_TRACE(written[failing]);
        GameGroundMap map;
        const auto before = files_of(map.dir.path());
        TempDir backups;
        auto backup = begin_backup(backups.path(), map.dir.path(), "Ground directions: 4 angle channels");
        ASSERT_TRUE(backup);
        Result<GroundAnglesResult> done;
        {
            // The failure has to end before the rollback, which needs working file operations to
            // restore the map; the block sees to that.
            test::FailingFileOps scoped(test::failing_map_write(failing));
            done = apply_ground_angles(map.files, map.env, &*backup, 4);
        }
        ASSERT_FALSE(done);
        // The error names the file whose write failed, which also proves that the intended write
        // was hit and not an earlier one.
        EXPECT_EQ(done.error().text, path_shown(map.dir / written[failing]));
        ASSERT_TRUE(rollback_backup(std::move(*backup)));
        EXPECT_EQ(files_of(map.dir.path()), before);
    }
}

}  // namespace
}  // namespace vrn
