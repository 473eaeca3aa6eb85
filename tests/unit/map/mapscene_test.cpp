/*
 * Checks the scene helpers: vectors and node matrices from attributes, file references resolved to
 * the map, another mod or the game, and terrain heights. The reference tests lay out folders and
 * zips in a temporary directory and compare the path and the source found. The terrain tests
 * either fill a TerrainInfo by hand or write an i3d and its height picture, read them with
 * read_terrain_info and sample the result with terrain_height_at.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/map/scene.hpp"
#include "core/store/mapfiles.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The document's root is the outer <r> element, so this yields the first node inside it.
XmlNode first_child(const XmlDocument& doc) { return doc.root().first_child_element(); }

}  // namespace

// A piece that is missing or no number takes the fallback of its own position, and pieces after
// the third are ignored. "1,2,3" holds no blank, so it is a single unreadable piece and the whole
// fallback results.
TEST(SceneVec3, PiecesFallBackOneByOne) {
    // In the last case the literal is split after \xA0 because the digit 3 right behind it would
    // be read as part of the hex escape.
    struct Case {
        const char* text;
        Vec3 want;
    } cases[] = {
        {"5 7", {5, 7, 0}},
        {"a 2 3", {0, 2, 3}},
        {"2 2 2 9", {2, 2, 2}},
        {"1,2,3", {0, 0, 0}},
        {" +1.5\t-2e1\xC2\xA0"
         "3 ",
         {1.5, -20, 3}},  // a no-break space separates too
    };
    for (const Case& c : cases) EXPECT_EQ(parse_vec3(std::string_view(c.text), {0, 0, 0}), c.want) << c.text;
    EXPECT_EQ(parse_vec3(std::nullopt, {1, 1, 1}), (Vec3{1, 1, 1}));
    EXPECT_TRUE(std::isinf(parse_vec3(std::string_view("INF nan 0"), {0, 0, 0})[0]));
}

// Matrix elements are addressed as row, column, with the translation in column 3. Angles are in
// degrees.
TEST(SceneMatrix, RotationAboutYTurnsXOntoMinusZAndScaleDefaultsToOne) {
    auto doc =
        parse_xml("<r><n translation=\"1 2 3\" rotation=\"0 90 0\"/><m rotation=\"90 0 0\" scale=\"2 3 4\"/></r>", "t");
    ASSERT_TRUE(doc);
    const NodeMatrix m = node_local_matrix(first_child(*doc));
    // Column 0 is where the x axis ends up: a quarter turn about y sends it to (0, 0, -1), while
    // the z axis in column 2 goes to +x.
    EXPECT_NEAR(m.at(2, 0), -1, 1e-12);
    EXPECT_NEAR(m.at(2, 1), 0, 1e-12);
    EXPECT_NEAR(m.at(2, 2), 0, 1e-12);
    EXPECT_EQ(m.at(2, 3), 3);
    EXPECT_NEAR(m.at(0, 2), 1, 1e-12);
    EXPECT_NEAR(m.at(1, 1), 1, 1e-12);
    // 90 degrees about x with scale: y axis goes to z, scaled by 3.
    const NodeMatrix s = node_local_matrix(first_child(*doc).next_sibling_element());
    // Scale acts before rotation, so it multiplies whole columns: the z axis turns to -y and its
    // factor 4 gives -4 at row 1, column 2.
    EXPECT_NEAR(s.at(0, 0), 2, 1e-12);
    EXPECT_NEAR(s.at(2, 1), 3, 1e-12);
    EXPECT_NEAR(s.at(1, 2), -4, 1e-12);
}

TEST(SceneReferences, ResolveByPrefix) {
    TempDir tmp;
    const fs::path map = tmp / "MyMap";
    tmp.write("MyMap/data/maps/textures/a.dds", "x");
    tmp.write("mods/OtherMod/x.i3d", "x");
    MapFiles files;
    files.mod_dir = map;
    // The first folder does not exist and must simply be passed over in the search.
    const std::vector<fs::path> mods{tmp / "empty", tmp / "mods"};
    // The source is reported even when no path is found, so a caller can tell a missing mod file
    // from a game file.
    struct Case {
        const char* ref;
        std::optional<fs::path> path;
        const char* source;
    } cases[] = {
        {"  $MapDir$\\maps\\a.xml ", map / "maps/a.xml", "map"},
        {"$mapdir$//x", map / "x", "map"},
        {"$moddir$/y", map / "y", "map"},
        {"$moddir$MyMap/x.xml", map / "x.xml", "map"},
        {"$moddir$OtherMod/x.i3d", tmp / "mods/OtherMod/x.i3d", "mod OtherMod"},
        {"$moddir$Gone/x.i3d", std::nullopt, "mod Gone"},
        {"data/maps/textures/a.png", map / "data/maps/textures/a.png", "map"},
        {"data/maps/textures/b.png", std::nullopt, "game"},
        {"$data/x.png", std::nullopt, "game"},
        {"$other$/a.png", std::nullopt, "game"},
        {"maps/b.xml", map / "maps/b.xml", "map"},
        {"   ", std::nullopt, ""},
    };
    // The map's own name is given as "mymap" and still matches $moddir$MyMap, so letter case does
    // not count. For a.png only a.dds exists: that is enough to place the reference in the map,
    // yet the path keeps the extension as written. Neither maps/b.xml nor most other map paths
    // here need to exist.
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_map_file(files, mods, "mymap", c.ref), (ResolvedFile{c.path, c.source})) << c.ref;
    }
    // With a game folder set, the same references gain a path under it, although nothing was
    // created there.
    files.game_dir = tmp / "game";
    EXPECT_EQ(resolve_map_file(files, {}, "", "data/maps/textures/b.png").path, tmp / "game/data/maps/textures/b.png");
    EXPECT_EQ(resolve_map_file(files, {}, "", "$data/x.png").path, tmp / "game/data/x.png");
}

TEST(SceneReferences, ModFileIsReadFromTheFirstZipThatExists) {
    TempDir tmp;
    fs::create_directories(tmp / "b");
    fs::create_directories(tmp / "c");
    // x.i3d begins with a UTF-8 byte order mark that must be stripped from the text returned.
    // big.xml is one byte larger than 4 MiB, which is over the limit.
    test::make_zip(tmp / "b/OtherMod.zip",
                   {{"x.i3d", "\xEF\xBB\xBF<i3D/>"}, {"big.xml", std::string((4u << 20) + 1, 'x')}});
    // y.xml exists only in this later zip, so finding it would mean the search went on past the
    // first OtherMod.zip.
    test::make_zip(tmp / "c/OtherMod.zip", {{"y.xml", "<y/>"}});
    const std::vector<fs::path> mods{tmp / "a", tmp / "b", tmp / "c"};
    EXPECT_EQ(open_mod_file(mods, "$moddir$OtherMod/x.i3d"), "<i3D/>");
    EXPECT_EQ(open_mod_file(mods, "$moddir$OtherMod\\x.i3d"), "<i3D/>");
    EXPECT_EQ(open_mod_file(mods, "$moddir$OtherMod/y.xml"), std::nullopt);  // the first zip decides
    EXPECT_EQ(open_mod_file(mods, "$moddir$OtherMod/big.xml"), std::nullopt);
    // A reference without a path inside the mod yields nothing.
    EXPECT_EQ(open_mod_file(mods, "$moddir$OtherMod"), std::nullopt);
    EXPECT_EQ(open_mod_file({}, "$moddir$OtherMod/x.i3d"), std::nullopt);
}

TEST(SceneReferences, ExistingFileEntryTriesAlternatives) {
    TempDir tmp;
    tmp.write("a.dds", "x");
    tmp.write("b.png", "x");
    fs::create_directories(tmp / "c.png");
    static constexpr std::string_view alts[] = {"dds", "png"};
    // a.png does not exist, so the entry with the first matching extension is returned. For b.png
    // the dds attempt fails and png is found.
    EXPECT_EQ(existing_file_entry(tmp / "a.png", alts), tmp / "a.dds");
    EXPECT_EQ(existing_file_entry(tmp / "b.png", alts), tmp / "b.png");
    EXPECT_EQ(existing_file_entry(tmp / "c.png", alts), std::nullopt);  // a folder is no file
}

TEST(SceneTerrain, HeightIsBilinearAndClampedToTheEdges) {
    // Two rows of 0 and 65535, one unit per pixel, full height 100. Halfway between the columns
    // the height is 50, and positions far outside take the nearest edge sample.
    TerrainInfo t{{0, 65535, 0, 65535}, 2, 2, 1, 100};
    EXPECT_DOUBLE_EQ(terrain_height_at(t, 0, 0), 50);  // the centre lies between the four samples
    EXPECT_DOUBLE_EQ(terrain_height_at(t, 1000, 0), 100);
    EXPECT_DOUBLE_EQ(terrain_height_at(t, -1000, -1000), 0);
    TerrainInfo one{{1000}, 1, 1, 1, 255};
    // With a single sample any position gives the same height, 1000 / 65535 * 255, about 3.89.
    EXPECT_DOUBLE_EQ(terrain_height_at(one, 12345, -9), 1000.0 / 65535 * 255);
    EXPECT_EQ(terrain_height_at(TerrainInfo{}, 0, 0), 0);
}

// The game stores a height map as a 16-bit grey PNG, each sample big-endian: a sample whose two
// bytes differ shows a reader that swaps them.
TEST(SceneTerrain, SixteenBitSamplesAreReadInTheFilesByteOrder) {
    TempDir tmp;
    MapFiles files;
    files.mod_dir = tmp.path();
    files.map_i3d = tmp / "maps/map.i3d";
    tmp.write("maps/map.i3d",
              "<i3D><Files><File fileId=\"1\" filename=\"data/dem.png\"/></Files><Scene>"
              "<TerrainTransformGroup heightMapId=\"1\" unitsPerPixel=\"1\" heightScale=\"255\"/></Scene></i3D>");

    // The values come in pairs that are each other's byte swap, so swapped reading would change
    // the list.
    const std::uint16_t small[] = {0x1234, 0x3412, 0x00FF, 0xFF00};
    tmp.write("maps/data/dem.png",
              test::make_grey16_png(2, 2, [&](std::uint32_t x, std::uint32_t y) { return small[x + 2 * y]; }));
    auto info = read_terrain_info(files);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->heights, std::vector<std::uint16_t>(std::begin(small), std::end(small)));

    // A real map's size: 4097 samples a side, each sample a different pair of bytes along a row.
    constexpr std::uint32_t side = 4097;
    // The largest value is 4096 * 13 + 4096 * 2 = 61440, so the cast to 16 bits loses nothing.
    auto sample = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint16_t>(x * 13 + y * 2); };
    tmp.write("maps/data/dem.png", test::make_grey16_png(side, side, sample));
    info = read_terrain_info(files);
    ASSERT_TRUE(info) << info.error().message();
    ASSERT_EQ(info->width, side);
    ASSERT_EQ(info->heights.size(), std::size_t{side} * side);
    // With one unit per pixel the pixel is the position plus 2048: x 50 is column 2098 and z -20
    // is row 2028. The corners check that the last row and column are reachable.
    struct Case {
        double x, z;
        std::uint32_t px, pz;  // the pixel under it (the terrain's centre is pixel 2048)
    } cases[] = {{0, 0, 2048, 2048},
                 {50, -20, 2098, 2028},
                 {-2048, 2048, 0, 4096},
                 {2048, -2048, 4096, 0},
                 {-2047, -2048, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(info->heights[c.px + std::size_t{side} * c.pz], sample(c.px, c.pz)) << c.px << "," << c.pz;
        EXPECT_NEAR(terrain_height_at(*info, c.x, c.z), sample(c.px, c.pz) / 65535.0 * 255, 1e-9) << c.x << "," << c.z;
    }
}

TEST(SceneTerrain, ReadsTheHeightMapTheTerrainNames) {
    TempDir tmp;
    const std::string png = test::make_png(3, 3, {255, 255, 255, 255});
    tmp.write("maps/data/height.png", png);
    MapFiles files;
    files.mod_dir = tmp.path();
    files.map_i3d = tmp / "maps/map.i3d";
    // Rewrites the i3d around the given terrain element; the file list, with its backslash path,
    // stays the same.
    auto write_i3d = [&](std::string_view terrain) {
        tmp.write("maps/map.i3d",
                  std::string("<i3D><Files><File fileId=\"1\" filename=\"data\\height.png\"/></Files><Scene>") +
                      std::string(terrain) + "</Scene></i3D>");
    };
    // A spacing of 0 is replaced by 1, and a missing heightScale is read as 255.
    write_i3d("<TerrainTransformGroup heightMapId=\"1\" unitsPerPixel=\"0\"/>");
    auto info = read_terrain_info(files);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->width, 3u);
    EXPECT_EQ(info->units_per_pixel, 1);
    EXPECT_EQ(info->height_scale, 255);
    // The picture has 8 bits per channel, so full white has to be widened from 255 to 65535.
    EXPECT_EQ(info->heights[4], 65535);
    EXPECT_DOUBLE_EQ(terrain_height_at(*info, 0, 0), 255);

    struct Case {
        const char* terrain;
        const char* error;
    } cases[] = {
        {"", "The map i3d has no terrain."},
        {"<TerrainTransformGroup/>", "The terrain names no height map."},
        {"<TerrainTransformGroup heightMapId=\"2\"/>", "The terrain's height map is not in the i3d's file list."},
    };
    for (const Case& c : cases) {
        write_i3d(c.terrain);
        EXPECT_EQ(read_terrain_info(files).error().message(), c.error) << c.terrain;
    }
    // The file is present but no picture, so the error comes from decoding. Its path is shown with
    // a forward slash although the i3d writes a backslash.
    tmp.write("maps/data/height.png", "not a picture");
    write_i3d("<TerrainTransformGroup heightMapId=\"1\"/>");
    EXPECT_EQ(read_terrain_info(files).error().message(),
              "The height map data/height.png could not be read: unknown picture format");
}
