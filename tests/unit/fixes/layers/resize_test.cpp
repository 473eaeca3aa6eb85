// Layer files larger than their targets: which are listed, how a picture shrinks, and the two
// fixes scaling real GDM, GRLE and PNG files of a small map, recorded in the backup.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/commands/tools.hpp"
#include "core/fixes/layers/layerfixes.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/picture/image.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/formats/grle_files.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/checks/check_helpers.hpp"
#include "support/app/converter.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::HasSubstr;

using test::built_converter;

// The map's folder; files written below it.
struct Mod {
    // Root of the mod: the paths given to write() are relative to it, so a path starting with ../
    // ends up beside the mod, which one list case relies on.
    fs::path dir;
    void write(const std::string& rel, const std::string& bytes) const { test::write_bytes(dir / rel, bytes); }
};

// Writes a layer file below maps/ and ties it into the scene: the file gets an id in the file list
// and the terrain gets an element using that id. The element text has to be an opening tag cut off
// right after an attribute name, because the value and the closing are added here.
void add_layer(const Mod& tmp, test::LayerMapSpec& spec, const std::string& element, const std::string& file,
               const std::string& bytes) {
    // Derived from the number of files listed so far, before this one is added, so successive
    // calls get successive ids: with 3 files listed the id is 13, and the next call gives 14.
    const std::string id = std::to_string(spec.files.size() + 10);
    tmp.write("maps/" + file, bytes);
    // Listed without the maps/ prefix that the write above adds; the problems later name the file
    // with it, as in maps/data/fruits.gdm.
    spec.files.emplace_back(id, file);
    // For example, <Layer name="a" weightMapId becomes <Layer name="a" weightMapId="13"/>.
    spec.terrain_body += "\n" + element + "=\"" + id + "\"/>";
}

void add_crop(const Mod& tmp, test::LayerMapSpec& spec, const std::string& bytes) {
    add_layer(tmp, spec, "<FoliageMultiLayer numTypeIndexChannels=\"5\" densityMapId", "data/fruits.gdm", bytes);
}

// The field layers are not named in the terrain but in an XML of their own, which the map points
// to by a mod-relative path. The caller passes the finished child elements, each with its filename
// attribute.
void field_ground(const Mod& tmp, test::LayerMapSpec& spec, const std::string& maps) {
    tmp.write("maps/config/fieldGround.xml", "<fieldGround><densityMaps>" + maps + "</densityMaps></fieldGround>");
    spec.map_body += "<fieldGround filename=\"maps/config/fieldGround.xml\"/>";
}

// Sets the side of the ground density map, the target that most density and info layers here are
// measured against. A head is enough, since this file is compared with others and is not scaled
// itself.
void ground(const Mod& tmp, std::uint32_t side) {
    tmp.write("maps/data/terrainDetail_density.gdm", test::gdm_head(side, 32, 10));
}

// Turns each problem into one line and keeps the order, so a failed comparison shows readable
// text. The purpose is printed as the number of its enumerator; reordering SizeProblemKind would
// therefore change every expected line below.
std::vector<std::string> described(const std::vector<SizeProblem>& problems) {
    std::vector<std::string> out;
    for (const SizeProblem& p : problems)
        out.push_back(
            fmt::format("{} {} -> {} ({}, {})", p.file, p.current, p.target, p.reason, static_cast<int>(p.purpose)));
    return out;
}

// One variation of a sound layer map. The change may write files and edit the spec, and listed
// holds the expected lines in order; an empty list means that no file may be offered for scaling.
struct ListCase {
    const char* name;
    std::function<void(const Mod&, test::LayerMapSpec&)> change;
    std::vector<std::string> listed;
};

// Has to stay above the table: both are initialised at run time in the order they are defined, and
// the table's strings are built from this one.
const std::string kGround = "the ground density map maps/data/terrainDetail_density.gdm";

// The first cases fix the allowed ratio from both sides: 4096 / 2048 = 2 and 4096 / 1024 = 4 are
// listed, while 4096 / 256 = 16 is not. The later ones cover which file a layer is measured
// against and when layers hold each other back.
const ListCase kListCases[] = {
    {"crop twice the ground",
     [](const Mod& t, test::LayerMapSpec& s) {
         ground(t, 2048);
         add_crop(t, s, test::gdm_head(4096, 32, 10));
     },
     {"maps/data/fruits.gdm 4096 -> 2048 (" + kGround + ", 0)"}},
    {"crop four times the ground",
     [](const Mod& t, test::LayerMapSpec& s) {
         ground(t, 1024);
         add_crop(t, s, test::gdm_head(4096, 32, 10));
     },
     {"maps/data/fruits.gdm 4096 -> 1024 (" + kGround + ", 0)"}},
    {"crop sixteen times the ground",
     [](const Mod& t, test::LayerMapSpec& s) {
         // 4096 / 256 = 16, too large a step: the file is left out altogether and not offered at
         // some size in between.
         ground(t, 256);
         add_crop(t, s, test::gdm_head(4096, 32, 10));
     },
     {}},
    {"crop smaller than the ground",
     [](const Mod& t, test::LayerMapSpec& s) { add_crop(t, s, test::gdm_head(2048, 32, 10)); },
     {}},
    {"field layers: GRLE to 128 px, DDS, outside the map, and one file named twice",
     [](const Mod& t, test::LayerMapSpec& s) {
         // Five elements name files but a single line is expected. The DDS and the file above the
         // mod are left out, and lime.grle is reported once although limeLevel and fieldType both
         // name it. No lime.png is written, and that name may not add a line either.
         ground(t, 1024);
         t.write("maps/data/lime.grle", test::grle_head(2048, 2048));
         t.write("maps/data/plow.dds", test::dds_head(2048, 2048));
         // Lands beside the mod folder yet still inside the temporary one, because the test puts
         // the mod in a subfolder.
         t.write("../outside.grle", test::grle_head(2048, 2048));
         field_ground(t, s,
                      "<limeLevel filename=\"maps/data/lime.grle\"/><plowLevel filename=\"maps/data/plow.dds\"/>"
                      "<sprayLevel filename=\"../outside.grle\"/><rollerLevel filename=\"maps/data/lime.png\"/>"
                      "<fieldType filename=\"maps/data/lime.grle\"/>");
     },
     {"maps/data/lime.grle 2048 -> 1024 (" + kGround + ", 0)"}},
    {"four weight maps finer than the terrain",
     [](const Mod& t, test::LayerMapSpec& s) {
         // A height map has one sample more per side than the terrain has cells, so 2049 stands
         // for a terrain of 2048, the target in the expected lines.
         t.write("maps/data/terrain.heightmap.png", test::png_head(2049, 2049, 16, 0));
         ground(t, 2048);
         for (const char* n : {"a", "b", "c", "d"})
             add_layer(t, s, std::string("<Layer name=\"") + n + "\" weightMapId", std::string("data/") + n + ".png",
                       test::png_head(4096, 4096));
     },
     {"maps/data/a.png 4096 -> 2048 (the terrain, 1)", "maps/data/b.png 4096 -> 2048 (the terrain, 1)",
      "maps/data/c.png 4096 -> 2048 (the terrain, 1)", "maps/data/d.png 4096 -> 2048 (the terrain, 1)"}},
    {"one 16-bit weight map keeps them all",
     [](const Mod& t, test::LayerMapSpec& s) {
         // Same terrain and same sizes as in the case above, where a.png would be listed. The
         // 16-bit b.png cannot be scaled, and the empty result shows that weight maps are listed
         // together or not at all, so that they keep one common size.
         t.write("maps/data/terrain.heightmap.png", test::png_head(2049, 2049, 16, 0));
         ground(t, 2048);
         add_layer(t, s, "<Layer name=\"a\" weightMapId", "data/a.png", test::png_head(4096, 4096));
         add_layer(t, s, "<Layer name=\"b\" weightMapId", "data/b.png", test::png_head(4096, 4096, 16, 0));
     },
     {}},
    {"tip collision smaller than heap and ground",
     [](const Mod& t, test::LayerMapSpec& s) {
         // The heap map is larger than the tip collision layer but equal to the ground. Taking it
         // down to 1024 would leave it smaller than the ground, so nothing is listed.
         ground(t, 2048);
         add_layer(t, s, "<DetailLayer name=\"terrainDetailHeight\" densityMapId", "data/heap.gdm",
                   test::gdm_head(2048, 32, 12));
         add_layer(t, s, "<InfoLayer name=\"tipCollisionGenerated\" fileId", "data/tipGen.grle",
                   test::grle_head(1024, 1024));
     },
     {}},
    {"tip collision smaller than the heap map only",
     [](const Mod& t, test::LayerMapSpec& s) {
         // Here the ground is as small as the tip collision layer, 1024 px, so the heap map can
         // come down to 1024 and match both.
         ground(t, 1024);
         add_layer(t, s, "<DetailLayer name=\"terrainDetailHeight\" densityMapId", "data/heap.gdm",
                   test::gdm_head(2048, 32, 12));
         add_layer(t, s, "<InfoLayer name=\"tipCollisionGenerated\" fileId", "data/tipGen.grle",
                   test::grle_head(1024, 1024));
     },
     {"maps/data/heap.gdm 2048 -> 1024 (the tip collision layer maps/data/tipGen.grle, 0)"}},
    {"tip collision layers larger than the heap map",
     [](const Mod& t, test::LayerMapSpec& s) {
         // Three collision layers with two different targets: both tip layers follow the heap map,
         // from 4096 to 2048, while the navigation layer follows the terrain, from 8192 to 4096.
         // The last number differs too, as just the navigation layer is marked to be shrunk as a
         // collision layer.
         add_layer(t, s, "<DetailLayer name=\"terrainDetailHeight\" densityMapId", "data/heap.gdm",
                   test::gdm_head(2048, 32, 12));
         add_layer(t, s, "<InfoLayer name=\"tipCollisionGenerated\" fileId", "data/tipGen.grle",
                   test::grle_head(4096, 4096));
         add_layer(t, s, "<InfoLayer name=\"tipCollision\" fileId", "data/tip.grle", test::grle_head(4096, 4096));
         add_layer(t, s, "<InfoLayer name=\"navigationCollision\" fileId", "data/nav.grle",
                   test::grle_head(8192, 8192));
     },
     {"maps/data/tipGen.grle 4096 -> 2048 (the heap density map maps/data/heap.gdm, 0)",
      "maps/data/tip.grle 4096 -> 2048 (the heap density map maps/data/heap.gdm, 0)",
      "maps/data/nav.grle 8192 -> 4096 (the terrain, 2)"}},
};

// Each case starts from a fresh sound map in its own folder, so a file written by one case cannot
// influence the next. The comparison includes the order of the lines.
TEST(LayerSizeProblems, ListsFilesThatShrinkSafelyToTheirTarget) {
    for (const ListCase& c : kListCases) {
        TempDir tmp;
        test::LayerMapSpec spec = test::sound_layer_map(tmp.path() / "mod");
        c.change(Mod{tmp / "mod"}, spec);
        // Has to follow the change, which still adds files and elements to the spec that is
        // written out here.
        const MapFiles files = test::write_layer_map(tmp / "mod", spec);
        const auto inventory = map_layer_inventory(files, {}, tmp / "scratch");
        ASSERT_TRUE(inventory) << c.name;
        EXPECT_EQ(described(layer_size_problems(files, *inventory)), c.listed) << c.name;
    }
}

// ---- shrinking pictures ----

std::vector<std::uint8_t> grey_pixels(std::string_view png) {
    // Decoding gives four bytes per pixel. In a grey picture red, green and blue are equal, so the
    // first byte of each group is the sample.
    const Rgba8Image image = decode_png_rgba(png).value();
    std::vector<std::uint8_t> grey;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) grey.push_back(image.pixels[i]);
    return grey;
}

// Shrinks one picture from 4 to 2 px a side for each purpose. The blocks are chosen so that the
// three methods give different results, which shows that the purpose decides how four pixels
// become one.
TEST(ShrinkLayerPng, CollisionKeepsEveryBitWeightMapsAverageOtherLayersKeepEveryNthPixel) {
    // 4 x 4 grey: the top left 2 x 2 block is 1 0 / 4 0, the top right 0 0 / 255 255.
    const std::vector<std::uint8_t> samples = {1, 0, 0, 0, 4, 0, 255, 255, 7, 7, 9, 9, 7, 7, 9, 8};
    const std::string png = test::make_sample_png(4, 4, 1, samples);
    // The first block, 1 0 / 4 0, gives 1 | 4 = 5 as a collision layer, (5 + 2) / 4 = 1 as a
    // weight map and its top left pixel 1 as another layer. The second, 0 0 / 255 255, gives 255,
    // 128 and 0: keeping one pixel loses the lower row entirely.
    const struct {
        SizeProblemKind purpose;
        std::vector<std::uint8_t> pixels;
    } cases[] = {
        {SizeProblemKind::Collision, {5, 255, 7, 9}},
        {SizeProblemKind::WeightMap, {1, 128, 7, 9}},  // (510 + 2) / 4 = 128; (35 + 2) / 4 = 9
        {SizeProblemKind::Layer, {1, 0, 7, 9}},
    };
    for (const auto& c : cases) {
        auto smaller = shrink_layer_png(png, 4, 2, c.purpose);
        ASSERT_TRUE(smaller) << smaller.error().message();
        EXPECT_EQ(grey_pixels(*smaller), c.pixels) << static_cast<int>(c.purpose);
    }
    // A colour picture is never averaged: every n-th pixel is kept.
    const std::vector<std::uint8_t> rgb(4 * 4 * 3, 9);
    EXPECT_TRUE(shrink_layer_png(test::make_sample_png(4, 4, 3, rgb), 4, 2, SizeProblemKind::WeightMap));
    // Bytes that are no picture have to come back as an error value. Just the start of the message
    // is compared, so the detail after it may change.
    EXPECT_THAT(shrink_layer_png("not a picture", 4, 2, SizeProblemKind::WeightMap).error().message(),
                ::testing::StartsWith("the picture could not be read: "));
}

// ---- the fixes on real files ----

std::string grle_of(std::uint32_t side, const std::function<std::uint16_t(std::uint32_t, std::uint32_t)>& value) {
    // Filled row by row with x running fastest, so pixel (x, y) sits at y * side + x. The run
    // builder gets this flat list without a width, so equal pixels at the end of one row and the
    // start of the next can form one run.
    std::vector<std::uint16_t> pixels;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) pixels.push_back(value(x, y));
    return test::grle_file_from_runs(side, side, 1, test::runs_of(pixels));
}

// The same row order as in grle_of, with one 8-bit sample per pixel.
std::string grey_png(std::uint32_t side, const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& value) {
    std::vector<std::uint8_t> samples;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) samples.push_back(value(x, y));
    return test::make_sample_png(side, side, 1, samples);
}

// A map of a 256 px ground and terrain whose crop map, lime level, navigation layer and weight
// maps are 512 px, with the terrain's LOD type cache.
struct ResizeMap {
    // Declared first, so the folder exists before the constructor writes into it and is destroyed
    // after the paths in files.
    TempDir tmp;
    MapFiles files;

    // The temporary folder itself is the mod here, so scratch files and backups are placed below
    // the mod's own root. The ground and the terrain are both 256 px, which makes every 512 px
    // layer exactly twice its target.
    ResizeMap() {
        const Mod mod{tmp.path()};
        test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
        mod.write("maps/data/terrain.heightmap.png", test::png_head(257, 257, 16, 0));
        ground(mod, 256);
        // Already at the target size, so the indoor mask does not add to the number of files the
        // fix reports.
        mod.write("maps/data/infoLayer_indoorMask.grle", test::grle_head(256, 256));
        // x / 2 and y / 2 give all four pixels of a 2 x 2 block the same value, so a halved map
        // holds (x + y) % 7 at (x, y) whichever pixel of the block is kept.
        add_crop(mod, spec, test::make_gdm(test::gdm_layout(4, 5, {8}), [](std::uint32_t x, std::uint32_t y) {
                     return (x / 2 + y / 2) % 7;
                 }));
        // The last row is one run: a file may not end in a run of one pixel.
        mod.write("maps/data/lime.grle", grle_of(512, [](std::uint32_t x, std::uint32_t y) {
                      return static_cast<std::uint16_t>(y == 511 ? 0 : (x + 3 * y) % 5);
                  }));
        field_ground(mod, spec, "<limeLevel filename=\"maps/data/lime.grle\"/>");
        // Every block is 1 4 / 0 0. Combining the bits gives 5, while keeping the first pixel or
        // averaging, (5 + 2) / 4, would both give 1.
        add_layer(mod, spec, "<InfoLayer name=\"navigationCollision\" fileId", "data/nav.grle",
                  grle_of(512, [](std::uint32_t x, std::uint32_t y) {
                      return static_cast<std::uint16_t>(y % 2 ? 0 : x % 2 ? 4 : 1);
                  }));
        // Columns alternate between 0 and 255, so every block sums to 510 and averages to (510 +
        // 2) / 4 = 128, a value that no source pixel has.
        for (const char* n : {"a", "b"})
            add_layer(mod, spec, std::string("<Layer name=\"") + n + "\" weightMapId",
                      std::string("data/") + n + ".png", grey_png(512, [](std::uint32_t x, std::uint32_t) {
                          return static_cast<std::uint8_t>(x % 2 ? 255 : 0);
                      }));
        mod.write("maps/map.i3d.terrain.lod.type.cache", "cache");
        files = test::write_layer_map(tmp.path(), spec);
    }
    // Opens a new backup on each call. A test needs a second one after a rollback, since the
    // rollback consumes the backup moved into it.
    Backup backup() const { return begin_backup(tmp / "backups", files.mod_dir, "Fix").value(); }
};

using test::backed_up_paths;

// The two weight maps are also twice their target, but they belong to the other fix: three files
// are expected, and the terrain cache, which goes with the weight maps, has to survive.
TEST(LayerSizesFix, ScalesDensityMapsInfoLayersAndCollisionLayersDown) {
    ResizeMap map;
    const std::string crop_before = map.tmp.read("maps/data/fruits.gdm");
    Backup backup = map.backup();
    auto written = apply_layer_sizes_fix(map.files, backup, built_converter(), map.tmp / "scratch");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, 3u);
    EXPECT_EQ(backed_up_paths(backup),
              (std::vector<std::string>{"maps/data/fruits.gdm", "maps/data/lime.grle", "maps/data/nav.grle"}));

    const std::vector<std::uint32_t> crop = test::gdm_pixels(map.tmp.read("maps/data/fruits.gdm"));
    ASSERT_EQ(crop.size(), 256u * 256u);
    // Pixel x = 3, y = 5 of the halved map comes from the source block at (6, 10), whose value is
    // (3 + 5) % 7 = 1.
    EXPECT_EQ(crop[5 * 256 + 3], (3u + 5u) % 7);
    const GrleImage lime = decode_grle(map.tmp.read("maps/data/lime.grle")).value();
    ASSERT_EQ(lime.width, 256u);
    // Source pixel (6, 10) gives 36 % 5 = 1. Its neighbours in the block give 2, 4 and 0, so any
    // other choice would fail here.
    EXPECT_EQ(lime.pixels[5 * 256 + 3], (6 + 3 * 10) % 5);  // every other pixel kept
    const GrleImage nav = decode_grle(map.tmp.read("maps/data/nav.grle")).value();
    ASSERT_EQ(nav.width, 256u);
    EXPECT_TRUE(std::ranges::all_of(nav.pixels, [](std::uint16_t v) { return v == 5; }));  // bits OR-ed
    EXPECT_EQ(map.tmp.read("maps/map.i3d.terrain.lod.type.cache"), "cache");
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.tmp.read("maps/data/fruits.gdm"), crop_before);
}

// The cache is recorded in the backup before it is removed, which is why the rollback can bring it
// back. It is not a scaled file, hence a count of 2 beside three recorded paths.
TEST(WeightMapSizesFix, AveragesTheWeightMapsAndDropsTheTerrainCache) {
    ResizeMap map;
    Backup backup = map.backup();
    auto written = apply_weight_map_sizes_fix(map.files, backup, built_converter(), map.tmp / "scratch");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, 2u);
    EXPECT_EQ(backed_up_paths(backup),
              (std::vector<std::string>{"maps/data/a.png", "maps/data/b.png", "maps/map.i3d.terrain.lod.type.cache"}));
    EXPECT_EQ(grey_pixels(map.tmp.read("maps/data/b.png")), std::vector<std::uint8_t>(256 * 256, 128));
    EXPECT_FALSE(fs::exists(map.tmp / "maps/map.i3d.terrain.lod.type.cache"));
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.tmp.read("maps/map.i3d.terrain.lod.type.cache"), "cache");

    // With nothing to scale the cache stays.
    map.tmp.write("maps/data/b.png", grey_png(256, [](std::uint32_t, std::uint32_t) { return std::uint8_t{1}; }));
    Backup again = map.backup();
    written = apply_weight_map_sizes_fix(map.files, again, built_converter(), map.tmp / "scratch");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 0u);
    EXPECT_TRUE(fs::exists(map.tmp / "maps/map.i3d.terrain.lod.type.cache"));
    ASSERT_TRUE(rollback_backup(std::move(again)));
}

// Resizing is all or nothing: a list with one bad item must leave the files and the backup's
// record untouched, even if the items before it could be scaled.
TEST(ResizeLayers, WritesNothingWhenOneFileFailsOrLiesOutsideTheMap) {
    ResizeMap map;
    const std::string lime = map.tmp.read("maps/data/lime.grle");
    const auto inventory = map_layer_inventory(map.files, {}, map.tmp / "scratch");
    std::vector<SizeProblem> problems = layer_size_problems(map.files, *inventory);
    // The items at index 0 and 1 are used below; they are the crop map and the lime level, in that
    // order.
    ASSERT_GE(problems.size(), 2u);

    std::vector<SizeProblem> broken = problems;
    // The valid crop map comes first in the list, so the empty record further down shows that
    // nothing is written until every file has been converted.
    broken[1].target = 3;  // no GRLE of that size
    Backup backup = map.backup();
    auto written = resize_layers(map.files, backup, built_converter(), map.tmp / "scratch", broken);
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error().message(), ::testing::StartsWith("maps/data/lime.grle: "));
    EXPECT_TRUE(backup.manifest.files.empty());
    EXPECT_EQ(map.tmp.read("maps/data/lime.grle"), lime);

    std::vector<SizeProblem> outside = {problems[0]};
    // The path begins with the map folder, but its .. parts lead to a file next to it whose name
    // also starts with the folder's name. Comparing the text of the paths would take it for a file
    // inside; it has to be resolved first.
    outside[0].path = map.tmp / "maps/../.." / (map.tmp.path().filename().string() + "-elsewhere.gdm");
    // A real, scalable crop map is put there, so the refusal can come from nothing but its
    // location.
    test::write_bytes(outside[0].path, map.tmp.read("maps/data/fruits.gdm"));
    written = resize_layers(map.files, backup, built_converter(), map.tmp / "scratch", outside);
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error().message(), HasSubstr("lies outside the map folder"));
    EXPECT_TRUE(backup.manifest.files.empty());
    // It lies beside the temporary folder, not in it, so the test removes it itself.
    fs::remove(outside[0].path);
    ASSERT_TRUE(rollback_backup(std::move(backup)));
}

}  // namespace
}  // namespace vrn
