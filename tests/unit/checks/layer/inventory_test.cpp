// The layer inventory of generated maps: what each layer is called, which file is found and
// what its head says, and the terrain's size from the height map.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/commands/tools.hpp"
#include "core/checks/layer/check.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Looks beside the app's executable. The empty path returned when nothing is there is the same
// value the tests pass to mean that there is no converter.
fs::path converter_if_built() {
    return converter_exe_path_in(fs::path(VRN_APP_EXE).parent_path()).value_or(fs::path());
}

// Returns a reference into the inventory, which must outlive it. An unknown kind throws, which
// ends the test with the missing name instead of reading a layer that does not exist.
const InventoryLayer& layer_of(const LayerInventory& inventory, std::string_view kind) {
    for (const InventoryLayer& layer : inventory.layers)
        if (layer.kind == kind) return layer;
    throw std::runtime_error("no layer " + std::string(kind));
}

TEST(LayerInventory, TerrainSizeComesFromTheHeightMapCellsTimesUnitsPerPixel) {
    struct Case {
        const char* units;
        std::uint32_t height_map;
        std::uint32_t pixels;
        double metres;
        double units_per_pixel;
    };
    // An edge of 4097 height samples spans 4096 cells, and 4096 cells times 2 units are 8192
    // metres. An edge of 4096 is taken as it stands. The units "0", "abc" and "-1" are unusable
    // and fall back to 1, so 2049 samples give 2048 metres.
    const Case cases[] = {
        {"2", 4097, 4096, 8192, 2.0},
        {"0", 2049, 2048, 2048, 1.0},
        {"abc", 4096, 4096, 4096, 1.0},
        {"-1", 1025, 1024, 1024, 1.0},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        tmp.write("maps/h.png", test::png_head(c.height_map, c.height_map, 16, 0));
        test::LayerMapSpec spec;
        spec.files = {{"1", "h.png"}};
        spec.terrain_attrs = std::string("heightMapId=\"1\" unitsPerPixel=\"") + c.units + "\"";
        // Matches none of the expected sizes, so a result taken from the map XML in place of the
        // height map would fail.
        spec.map_attrs = "width=\"1000\"";
        const auto inventory = map_layer_inventory(test::write_layer_map(tmp.path(), spec), {}, tmp / "scratch");
        ASSERT_TRUE(inventory);
        EXPECT_EQ(inventory->terrain_pixels, c.pixels) << c.units;
        EXPECT_EQ(inventory->terrain_metres, c.metres) << c.units;
        EXPECT_EQ(inventory->units_per_pixel, c.units_per_pixel) << c.units;
        EXPECT_TRUE(inventory->has_terrain);
    }
}

TEST(LayerInventory, WithoutHeightMapTheMapXmlWidthIsTheTerrainAndNoI3dNoInventory) {
    TempDir tmp;
    test::LayerMapSpec spec;
    spec.terrain_attrs = "";
    // The spaces around the number have to be tolerated.
    spec.map_attrs = "width=\" 2048 \"";
    const MapFiles files = test::write_layer_map(tmp.path(), spec);
    auto inventory = map_layer_inventory(files, {}, tmp / "scratch");
    ASSERT_TRUE(inventory);
    EXPECT_TRUE(inventory->layers.empty());
    EXPECT_EQ(inventory->terrain_metres, 2048.0);
    // The width is known in metres alone; without a height map there is no pixel count to report.
    EXPECT_FALSE(inventory->terrain_pixels);

    // Overwrites the i3d with XML that breaks off. The same MapFiles is used again, and the result
    // is no inventory at all, not an empty one.
    tmp.write("maps/map.i3d", "<i3D><Files>");
    EXPECT_FALSE(map_layer_inventory(files, {}, tmp / "scratch"));
}

TEST(LayerInventory, KindsAndFilesOfTheTerrainLayers) {
    TempDir tmp, game;
    // The i3d names this file with the extension .png while the disk has .grle. The inventory must
    // find it all the same, and report both the found file and the reference as written.
    tmp.write("maps/data/infoLayer_x.grle", test::grle_head(1024, 1024));
    game.write("data/maps/shared.gdm", test::gdm_head(2048, 32, 4));
    test::LayerMapSpec spec;
    // "$data" is looked up in the game directory set below. "$other" has no directory behind it,
    // and file id 9, used in the terrain body, is left out on purpose.
    spec.files = {{"2", "data/infoLayer_x.png"}, {"3", "$data/maps/shared.png"}, {"4", "$other/x.png"}};
    // Leaves out the height map, so that the six layers counted below are exactly the six elements
    // of the terrain body.
    spec.terrain_attrs = "";
    spec.terrain_body = R"(
      <InfoLayer name=" x " fileId="2" numChannels="bad"/>
      <DetailLayer name="TerrainDetail" densityMapId="3" numDensityMapChannels="4"/>
      <DetailLayer name="terrainDetailHeight" densityMapId="4"/>
      <FoliageMultiLayer densityMapId="9" numChannels="10"/>
      <FoliageMultiLayer densityMapId="3" numTypeIndexChannels="5"><FoliageType name=" wheat "/></FoliageMultiLayer>
      <Layer name="dirt" weightMapId="9"/>)";
    MapFiles files = test::write_layer_map(tmp.path(), spec);
    files.game_dir = game.path();
    const auto inventory = map_layer_inventory(files, {}, tmp / "scratch");
    ASSERT_TRUE(inventory);
    ASSERT_EQ(inventory->layers.size(), 6u);
    EXPECT_EQ(inventory->info_layer_names, std::vector<std::string>{"x"});

    const InventoryLayer& info = layer_of(*inventory, "Info layer \"x\"");
    EXPECT_EQ(info.file, "maps/data/infoLayer_x.grle");
    EXPECT_EQ(info.reference, "data/infoLayer_x.png");
    EXPECT_EQ(info.size, (LayerPixelSize{1024, 1024}));
    EXPECT_EQ(info.format, LayerFormat::Grle);
    // "bad" is not a number, so the channel count stays empty and does not become 0.
    EXPECT_FALSE(info.declared_channels);

    const InventoryLayer& shared = layer_of(*inventory, "Detail layer \"TerrainDetail\"");
    // The path keeps its "$data" prefix although the file was found, but takes the extension of
    // the file on disk.
    EXPECT_EQ(shared.file, "$data/maps/shared.gdm");
    // Mind the order: gdm_head was called with 32 before 4, and the facts read back list 4 first.
    EXPECT_EQ(shared.gdm, (GdmFacts{4, 32}));

    const InventoryLayer& other = layer_of(*inventory, "Ground height (terrainDetailHeight)");
    // An unresolved layer stays in the inventory with the reference as its file, so that later
    // code can still name it.
    EXPECT_TRUE(other.unresolved);
    EXPECT_EQ(other.file, "$other/x.png");

    const InventoryLayer& none = layer_of(*inventory, "Foliage layer (0 types)");
    EXPECT_TRUE(none.file_id_missing);
    // With no Files entry there is no path to show, so the id itself stands in for it.
    EXPECT_EQ(none.file, "fileId 9");
    EXPECT_FALSE(none.size);

    const InventoryLayer& wheat = layer_of(*inventory, "Foliage \"wheat\"");
    // The type name is trimmed, and the 5 comes from numTypeIndexChannels.
    EXPECT_EQ(wheat.role, LayerRole(layer_role::Foliage{{"wheat"}, 5}));
    EXPECT_EQ(layer_of(*inventory, "Weight map (dirt)").role, LayerRole(layer_role::WeightMap{"dirt"}));

    // The same reference without a game directory: the layer is still listed, but now as
    // unresolved and with the extension .png, since no file was found to supply another.
    files.game_dir.reset();
    const auto without_game = map_layer_inventory(files, {}, tmp / "scratch");
    const InventoryLayer& unresolved = layer_of(*without_game, "Detail layer \"TerrainDetail\"");
    EXPECT_TRUE(unresolved.unresolved);
    EXPECT_EQ(unresolved.file, "$data/maps/shared.png");
}

TEST(LayerInventory, ConfigurationFilesOfTheMapXmlGiveFieldWeedAndFarmlandLayers) {
    TempDir tmp;
    tmp.write("maps/config/fieldGround.xml", R"(<fieldGround><densityMaps>
        <fieldType filename="maps/data/fieldType.grle" useDefaultTerrainDetail="TRUE"/>
        <limeLevel filename="maps/data/lime.grle" numChannels="2"/>
        <sprayLevel numChannels="2"/>
        <customLevel filename="maps/./data/../data/custom.grle"/>
      </densityMaps></fieldGround>)");
    // Holds two infoLayer elements; the size checked at the end belongs to the first one's file.
    // The spaces around the name must be gone from weed_name.
    tmp.write(
        "maps/config/weed.xml",
        R"(<weed name=" Gras "><infoLayer filename="maps/data/weed.png"/><infoLayer filename="no.grle"/></weed>)");
    tmp.write("maps/config/farmlands.xml",
              R"(<map><farmlands infoLayer=" farmlands " densityMapFilename="x.grle"/></map>)");
    tmp.write("maps/data/lime.grle", test::grle_head(2048, 2048));
    // Swaps the first four bytes of a generated head for "GRLE" and stores it as .png, so the name
    // and the content disagree about the format.
    tmp.write("maps/data/weed.png", "GRLE" + test::grle_head(512, 512).substr(4));
    test::LayerMapSpec spec;
    // File names in the map XML and in the configuration files start at the mod's root, not at the
    // folder of the file that names them. The weed entry uses backslashes, which must work like
    // slashes.
    spec.map_body = R"(<fieldGround filename="maps/config/fieldGround.xml"/>
      <weed filename="maps\config\weed.xml"/><farmlands filename="maps/config/farmlands.xml"/>)";
    const auto inventory = map_layer_inventory(test::write_layer_map(tmp.path(), spec), {}, tmp / "scratch");
    ASSERT_TRUE(inventory);
    ASSERT_EQ(inventory->layers.size(), 4u);  // the height map's fileId 1 is unlisted
    EXPECT_EQ(inventory->weed_name, "Gras");
    EXPECT_EQ(inventory->farmland_info_layer, "farmlands");

    const InventoryLayer& lime = layer_of(*inventory, "Lime level");
    EXPECT_EQ(lime.source, "maps/config/fieldGround.xml");
    EXPECT_EQ(lime.config_path, tmp / "maps/config/fieldGround.xml");
    EXPECT_EQ(lime.declared_channels, 2u);
    EXPECT_EQ(lime.size, (LayerPixelSize{2048, 2048}));
    // An element without a label of its own is listed under its element name. Its path is reduced
    // even though no such file exists.
    EXPECT_EQ(layer_of(*inventory, "customLevel").file, "maps/data/custom.grle");

    const InventoryLayer& weed = layer_of(*inventory, "Weed info layer");
    // The weed file declares no channel count, and the layer reports 1 here.
    EXPECT_EQ(weed.declared_channels, 1u);
    EXPECT_EQ(weed.format, LayerFormat::Grle) << "the content wins over the extension";
    EXPECT_EQ(weed.size, (LayerPixelSize{512, 512}));
}

// Also the yardstick for lfs_pointer further down, which is expected to be set exactly for the
// cases whose bytes equal this text.
const std::string kPointer =
    "version https://git-lfs.github.com/spec/v1\n"
    "oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n";
// The tail shared by the pointer problems; the file's path from the mod's root goes in front.
const std::string kPointerWords =
    "is a Git LFS pointer, not the file: the map was copied without its Git LFS files (git lfs pull)";

TEST(LayerInventory, UnreadableFilesCarryTheirProblem) {
    struct Case {
        const char* name;
        std::string bytes;
        bool with_converter;
        std::string problem;
    };
    // c and f hold the same bytes and differ only in whether a converter is passed, which decides
    // the message. The pointer i.grle gets the converter too, yet must be named as a pointer and
    // not as a failed conversion.
    const Case cases[] = {
        {"a.dds", test::dds_head(64, 64).substr(0, 19), false, "not a readable DDS"},
        {"b.png", "\x89PNG\r\n", false, "not a readable PNG"},
        {"c.grle", "RLE?????????????", false, "it is not a GRLE the app knows, and grleconvert is missing"},
        {"d.txt", "hello", false, "not a GDM, GRLE, PNG or DDS file"},
        {"e.gdm", "MDF!\1\1\1\1\1\1", false, "GDM: not a GDM file (bad magic)"},
        {"f.grle", "RLE?????????????", true, "grleconvert could not read it: "},
        // A map copied without its Git LFS files: a pointer in place of the height map, a density
        // map and an info layer is named as one, the same text as everywhere else.
        {"g.png", kPointer, false, "maps/g.png " + kPointerWords},
        {"h.gdm", kPointer, false, "maps/h.gdm " + kPointerWords},
        {"i.grle", kPointer, true, "maps/i.grle " + kPointerWords},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        tmp.write(std::string("maps/") + c.name, c.bytes);
        test::LayerMapSpec spec;
        // File id 1 is the one the default terrain uses for its height map, so the broken file
        // turns up as the first layer, whatever its extension.
        spec.files = {{"1", c.name}};
        const fs::path scratch = tmp / "scratch";
        const auto inventory = map_layer_inventory(test::write_layer_map(tmp.path(), spec),
                                                   c.with_converter ? converter_if_built() : fs::path(), scratch);
        ASSERT_TRUE(inventory);
        const InventoryLayer& layer = inventory->layers.at(0);
        ASSERT_TRUE(layer.problem) << c.name;
        // Compares the beginning only, because the converter message ends in a colon and goes on
        // with details this test does not fix.
        EXPECT_TRUE(layer.problem->starts_with(c.problem)) << c.name << ": " << *layer.problem;
        EXPECT_EQ(layer.lfs_pointer, c.bytes == kPointer) << c.name;
        EXPECT_FALSE(layer.size) << c.name;
        // The working folder below scratch must not be left behind, including after a conversion
        // that failed.
        EXPECT_FALSE(fs::exists(scratch / "layercheck")) << c.name;
    }
}

TEST(LayerInventory, NormalizedPaths) {
    // "." and empty parts are dropped and ".." removes the part before it: a, b, back to a, then
    // c.
    EXPECT_EQ(normalize_rel_path("a/./b//../c"), "a/c");
    // A ".." with nothing left to remove is dropped, so the result does not climb above the root.
    EXPECT_EQ(normalize_rel_path("../../a"), "a");
    EXPECT_EQ(normalize_rel_path(""), "");
    EXPECT_EQ(field_ground_label("stubbleShredLevel"), "Stubble shred level");
    // The capital L makes the difference: limeLevel is listed as "Lime level" in the test above,
    // while this spelling comes back unchanged.
    EXPECT_EQ(field_ground_label("LimeLevel"), "LimeLevel");
}

}  // namespace
}  // namespace vrn
