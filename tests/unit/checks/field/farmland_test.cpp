/*
 * Tests the farmland rules on layers and fields built in memory, and the terrain size on small map
 * folders. raster_of turns a painted layer and a list of ids into a FarmlandRaster, and
 * check_texts runs the fields over it and returns each message with its field number in front. The
 * tests work out by hand which pixel a world position falls on, so the sizes of layer and terrain
 * in each test belong together. The terrain size tests write a height map and read its width back
 * through the i3d.
 */
#include "core/checks/field/farmland.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/checks/field_maps.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::FarmlandLayerFix;

// A field with the centre given rather than computed, so tests can put it on any pixel.
MapField field(std::uint64_t number, std::string name, std::vector<FieldPoint> points, FieldPoint centre) {
    // MapField takes the name and points before the number, unlike this helper's own parameters.
    return MapField{std::move(name), std::move(points), number, centre};
}

// A square field from (x0, z0) to (x1, z1), world metres, centred.
MapField square(std::uint64_t number, std::string name, double x0, double z0, double x1, double z1) {
    return field(number, std::move(name), {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}}, {(x0 + x1) / 2, (z0 + z1) / 2});
}

// If no raster comes back, the expectation fails and an empty raster is returned, so the test goes
// on without reading an empty optional.
FarmlandRaster raster_of(const FarmlandLayerFix& layer, double size, std::vector<std::uint32_t> ids) {
    auto raster = build_farmland_raster(layer.width, layer.height, layer.ids, size, ids);
    EXPECT_TRUE(raster.has_value());
    return raster ? std::move(*raster) : FarmlandRaster{};
}

// The number in front comes from FieldFinding itself, so a finding filed under the wrong field
// shows even when its text is right.
std::vector<std::string> check_texts(const std::vector<MapField>& fields, const FarmlandRaster& raster) {
    std::vector<FieldFinding> results;
    check_fields_on_farmlands(fields, raster, "maps/map.i3d", results);
    std::vector<std::string> out;
    for (const FieldFinding& r : results) out.push_back(std::to_string(r.number) + ": " + r.finding.text);
    return out;
}

TEST(FarmlandRaster, DefinedIdsAndRun) {
    FarmlandLayerFix layer = FarmlandLayerFix::filled(16, 16, 0);
    // Each id from 1 to 12 gets one pixel in the top row, at the column of the same number.
    for (std::uint8_t id = 1; id <= 12; ++id) layer.paint(id, 0, id + 1u, 1, id);
    layer.paint(0, 1, 1, 2, 11);
    // 11 is painted but not listed; 13 is listed but not painted; 300 is passed over.
    const FarmlandRaster raster = raster_of(layer, 100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 300, 0});
    // The run counts the ids defined without a gap from 1 up. It ends at 10 because 11 is not
    // listed, although 12 is defined again. An id counts as defined only when it is both painted
    // and listed, and 0 does not count even when it is both.
    EXPECT_EQ(raster.run, 10u);
    EXPECT_TRUE(raster.defined[12]);
    EXPECT_FALSE(raster.defined[11]);
    EXPECT_FALSE(raster.defined[13]);
    EXPECT_FALSE(raster.defined[0]);
    EXPECT_EQ(raster.pixels.size(), 256u);
}

TEST(FarmlandRaster, RefusesPixelsOfTheWrongCount) {
    // A 4 x 4 layer needs 16 pixels; with 15 there is no raster at all.
    EXPECT_FALSE(build_farmland_raster(4, 4, std::vector<std::uint8_t>(15), 100, std::vector<std::uint32_t>{1}));
}

TEST(FieldsOnFarmlands, CentreFindings) {
    // 2048 m on 1024 px: 2 m a pixel; the left half is farmland 1, the right half 0 apart from a
    // block of farmland 9, which farmlands.xml lacks.
    FarmlandLayerFix layer = FarmlandLayerFix::filled(1024, 1024, 1);
    layer.paint(512, 0, 1024, 1024, 0);
    layer.paint(800, 800, 900, 900, 9);
    const FarmlandRaster raster = raster_of(layer, 2048, {1, 2});
    // At 2 m a pixel a position becomes 512 + metres / 2, rounded down. x 1024 gives pixel 1024,
    // one past the last, so "off" is outside, while -1024 gives pixel 0, so "edge" is on farmland
    // 1 and quiet. 701 gives 862, inside the block of farmland 9. A field whose centre has no
    // farmland gets that one finding and none about its polygon.
    const auto texts = check_texts(
        {
            field(1, "off", {{1024, 0}}, {1024, 0}),
            field(2, "none", {{300, 300}, {340, 300}, {340, 340}}, {300.4, -300.5}),
            field(3, "nine", {{700, 700}, {702, 700}, {702, 702}}, {701, 701}),
            field(4, "edge", {{-1024, -1024}}, {-1024, -1024}),
            field(5, "nan", {{0, 0}}, {std::nan(""), 0}),
        },
        raster);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0],
              "1: Field 1 (\"off\"): its centre at x 1024, z 0 is outside the map, so it is on no farmland (\"Failed "
              "to find farmland in center of field\"). Move the field's polygon onto the map.");
    // The text rounds the centre of (300.4, -300.5) to whole metres, and the half goes away from
    // zero, to -301.
    EXPECT_EQ(texts[1],
              "2: Field 2 (\"none\"): its centre at x 300, z -301 is on no farmland (\"Failed to find farmland in "
              "center of field\"), so the field belongs to no farmland. Paint a farmland under the field on the Data "
              "layers tab, or move the field's polygon.");
    EXPECT_EQ(texts[2],
              "3: Field 3 (\"nine\"): its centre at x 701, z 701 is on farmland 9, which the game does not have "
              "(farmlands.xml does not define it), so the game says \"Failed to find farmland in center of field\". "
              "Add farmland 9 to farmlands.xml, or paint another farmland under the field on the Data layers tab.");
    // A centre that is not a number counts as outside the map and is written as 0.
    EXPECT_EQ(texts[3],
              "5: Field 5 (\"nan\"): its centre at x 0, z 0 is outside the map, so it is on no farmland (\"Failed to "
              "find farmland in center of field\"). Move the field's polygon onto the map.");
}

TEST(FieldsOnFarmlands, TakenFarmlandAndTouchedFarmlands) {
    // 1 m a pixel on 100 px; the terrain spans -50 to 50. Farmland 5 holds the middle; farmland 1
    // and unpainted pixels (0) lie in the second field's polygon.
    FarmlandLayerFix layer = FarmlandLayerFix::filled(100, 100, 5);
    // Field "b" covers columns 50 to 71 and rows 5 to 44. Rows 5 to 9 of it are farmland 1, so 5 x
    // 22 = 110 pixels. The other two blocks give it two unpainted pixels and one of farmland 2.
    layer.paint(0, 0, 100, 10, 1);
    layer.paint(60, 40, 61, 42, 0);
    layer.paint(70, 40, 71, 41, 2);
    const FarmlandRaster raster = raster_of(layer, 100, {1, 2, 5});
    const auto texts = check_texts({square(1, "a", -20, 0, 0, 20), square(2, "b", 0, -45, 22, -5)}, raster);
    // The taken centre comes first, then the touched farmlands from the lowest id up. The position
    // named is the middle of the touched pixels: for farmland 1, z runs from -45 to -40, so -42.5,
    // written as -43.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0],
              "2: Field 2 (\"b\"): its centre at x 11, z -25 is on farmland 5, which field 1 (\"a\") already has "
              "(\"There already exists field\"). A farmland holds one field: paint field 2's own farmland under it "
              "on the Data layers tab, or join the two fields.");
    EXPECT_EQ(texts[1],
              "2: Field 2 (\"b\") is on farmland 5, but 2 pixels of its polygon are on no farmland, around x 11, z -9 "
              "(\"touches farmland 0\"). Paint farmland 5 under the whole field on the Data layers tab, or move the "
              "field's polygon off no farmland.");
    EXPECT_EQ(texts[2],
              "2: Field 2 (\"b\") is on farmland 5, but 110 pixels of its polygon are on farmland 1, around x 11, "
              "z -43 (\"touches farmland 1\"). Paint farmland 5 under the whole field on the Data layers tab, or "
              "move the field's polygon off farmland 1.");
    EXPECT_EQ(texts[3],
              "2: Field 2 (\"b\") is on farmland 5, but 1 pixel of its polygon is on farmland 2, around x 21, z -10 "
              "(\"touches farmland 2\"). Paint farmland 5 under the whole field on the Data layers tab, or move the "
              "field's polygon off farmland 2.");
}

TEST(FieldsOnFarmlands, FieldWhollyOnItsFarmlandAndTinyFieldsAreQuiet) {
    FarmlandLayerFix layer = FarmlandLayerFix::filled(100, 100, 3);
    // Farmland 4 lies left of x 0 and farmland 3 from there on. The centres of "line" and "dot"
    // therefore fall on different farmlands, and neither field takes the other's.
    layer.paint(0, 0, 50, 100, 4);
    const FarmlandRaster raster = raster_of(layer, 100, {3, 4});
    EXPECT_TRUE(check_texts({square(1, "a", 10, 10, 40, 40)}, raster).empty());
    // One or two points cover no pixel, so only the centre is judged, even across two farmlands.
    EXPECT_TRUE(
        check_texts({field(1, "line", {{-30, 0}, {30, 0}}, {10, 0}), field(2, "dot", {{-10, 5}}, {-10, 5})}, raster)
            .empty());
}

TEST(FieldsOnFarmlands, FarmlandsBeyondTheRunAreNotExamined) {
    // Farmlands 1 and 3 defined, 2 not: only 0 and 1 are looked for under a field.
    FarmlandLayerFix layer = FarmlandLayerFix::filled(100, 100, 1);
    // This block starts at the world origin, so 10 x 10 pixels of the field below lie on farmland
    // 3.
    layer.paint(50, 50, 100, 100, 3);
    const FarmlandRaster raster = raster_of(layer, 100, {1, 3});
    // The quiet result below depends on this run: farmland 3 is defined, but the gap at 2 keeps it
    // from being looked for.
    ASSERT_EQ(raster.run, 1u);
    const auto texts = check_texts({square(1, "a", -30, -30, 10, 10)}, raster);
    // The message after << is built only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(texts.empty()) << texts.front();
}

TEST(FieldsOnFarmlands, CentreAndCornersMapToPixels) {
    // S = 2048, W = H = 1024: the world origin is pixel (512, 512).
    FarmlandLayerFix layer = FarmlandLayerFix::filled(1024, 1024, 0);
    // Only the pixel whose corner is the world origin is painted. x -0.01 gives 511.995, which
    // rounds down to the unpainted pixel 511; cutting the fraction off after a shift of the origin
    // would be easy to get wrong here.
    layer.paint(512, 512, 513, 513, 1);
    const FarmlandRaster raster = raster_of(layer, 2048, {1});
    EXPECT_TRUE(check_texts({field(1, "o", {{0, 0}}, {0, 0})}, raster).empty());
    EXPECT_EQ(check_texts({field(1, "o", {{0, 0}}, {-0.01, 0})}, raster).size(), 1u);
}

TEST(PositionText, RoundsHalvesAwayFromZeroAndClamps) {
    EXPECT_EQ(position_text(2.5, -2.5), "x 3, z -3");
    // Values too large for a 64-bit integer stop at its limits, infinity included.
    EXPECT_EQ(position_text(1e300, -std::numeric_limits<double>::infinity()),
              "x 9223372036854775807, z -9223372036854775808");
    EXPECT_EQ(position_text(std::nan(""), 0.49), "x 0, z 0");
}

class TerrainSize : public ::testing::Test {
protected:
    // Writes a map whose i3d names the given height map and returns the terrain size read from it,
    // or nothing. A width of nullopt means no height map is given, and units is the text of the
    // scale in the i3d, so it can hold something that is no number.
    std::optional<double> size_for(std::optional<std::uint32_t> width, const std::optional<std::string>& units,
                                   const std::string& filename = "heightmap.png") {
        std::string i3d = test::fields_i3d({}, units);
        // The 13 is the length of "heightmap.png". If the i3d did not hold that name, replace
        // would throw instead of testing the wrong file.
        i3d.replace(i3d.find("heightmap.png"), 13, filename);
        // One test calls this several times in the same folder, so the last call's picture must go
        // first. Removing a file that is not there is no error.
        std::filesystem::remove(dir / "maps/heightmap.png");
        test::FieldMapFix map{i3d, width, {}, std::nullopt};
        MapFiles files = test::write_field_map(dir.path(), map);
        files.game_dir = game_dir;
        auto doc = parse_xml(i3d, "map i3d");
        return doc ? terrain_size_from_height_map(files, *doc) : std::nullopt;
    }
    test::TempDir dir;
    std::optional<std::filesystem::path> game_dir;
};

TEST_F(TerrainSize, FromTheHeightMapWidth) {
    // The size is the width less one, times the scale: 2048 x 2 = 4096. A scale may have spaces
    // round it, and one that is absent or not a number counts as 1.
    EXPECT_EQ(size_for(2049, "2"), 4096);
    EXPECT_EQ(size_for(2049, std::nullopt), 2048);
    EXPECT_EQ(size_for(2049, " 0.5 "), 1024);
    EXPECT_EQ(size_for(2049, "wide"), 2048);
    // A 2^n map spans 2^n pixels, as a 2^n + 1 map does.
    EXPECT_EQ(size_for(4096, std::nullopt), 4096);
    // No size comes from a single pixel, from a height map that is not there or from a negative
    // scale, which is not replaced by 1 as "wide" is.
    EXPECT_EQ(size_for(1, std::nullopt), std::nullopt);
    EXPECT_EQ(size_for(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(size_for(1025, "-1"), std::nullopt);
}

TEST_F(TerrainSize, FromTheGameData) {
    // The $data path points into the game folder, so without game_dir there is no size, whatever
    // width was passed.
    EXPECT_EQ(size_for(2049, std::nullopt, "$data\\maps\\height.png"), std::nullopt);
    test::TempDir game;
    test::write_bytes(game / "data/maps/height.png", test::make_png(513, 1, {0, 0, 0, 255}));
    game_dir = game.path();
    // 512 comes from the 513 pixels of the game's picture, not from the 2049 passed here. It also
    // shows that the backslashes in the path are read as folder separators.
    EXPECT_EQ(size_for(2049, std::nullopt, "$data\\maps\\height.png"), 512);
}

}  // namespace
}  // namespace vrn
