// The terrain layer list (one row per file) and the layer of a file the game's log names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/checks/layer/list.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(MapLayerList, OneRowPerFileWithMetresPerPixelAndChannels) {
    TempDir tmp;
    // Supplies a complete map whose files already lie in the directory; the test adds its own
    // layers to the spec before writing it out.
    test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
    tmp.write("maps/data/soil.grle", test::grle_head(1024, 1024));
    tmp.write("maps/data/odd.grle", "not a grle header");
    spec.files.emplace_back("4", "data/soil.grle");
    spec.files.emplace_back("6", "data/odd.grle");
    spec.terrain_attrs = "heightMapId=\"1\" unitsPerPixel=\"2\"";
    // "soil" and "again" share file id 4 and must end up in one row, which keeps the kind and the
    // 9 channels of the first.
    spec.terrain_body += R"(<InfoLayer name="soil" fileId="4" numChannels="9"/><InfoLayer name="again" fileId="4"/>
        <InfoLayer name="odd" fileId="6"/>)";
    const auto rows = list_map_layers(test::write_layer_map(tmp.path(), spec), {}, tmp / "scratch");
    ASSERT_EQ(rows.size(), 4u);
    // The 4097 samples count as 4096 cells, so the scale is exactly 2 metres and not slightly
    // less.
    EXPECT_EQ(rows[0], (MapLayerRow{"maps/data/terrain.heightmap.png", "Height map", 4097, 4097, 2.0, std::nullopt}));
    EXPECT_EQ(rows[1],
              (MapLayerRow{"maps/data/terrainDetail_density.gdm", "Ground (terrainDetail)", 4096, 4096, 2.0, 10u}));
    // 4096 cells of 2 metres make 8192 metres, and 8192 / 1024 pixels is 8. This is the last row
    // although odd.grle is declared after it.
    EXPECT_EQ(rows[3], (MapLayerRow{"maps/data/soil.grle", "Info layer \"soil\"", 1024, 1024, 8.0, 9u}));

    nlohmann::ordered_json json = rows[0];
    // A missing channel count is written as null and the key stays, so readers of the JSON find
    // the same keys for this row as for one with channels.
    EXPECT_EQ(
        json.dump(),
        R"({"file":"maps/data/terrain.heightmap.png","kind":"Height map","width":4097,"height":4097,"metres_per_pixel":2.0,"channels":null})");
}

TEST(MapLayerList, WithoutTerrainSizeMetresPerPixelIsZero) {
    TempDir tmp;
    tmp.write("maps/data/soil.grle", test::grle_head(1024, 1024));
    test::LayerMapSpec spec;
    spec.files = {{"4", "data/soil.grle"}};
    spec.terrain_attrs = "";
    spec.terrain_body = R"(<InfoLayer name="soil" fileId="4"/>)";
    const auto rows = list_map_layers(test::write_layer_map(tmp.path(), spec), {}, tmp / "scratch");
    ASSERT_EQ(rows.size(), 1u);
    // Zero stands for an unknown scale, since neither a height map nor a map width gives a size to
    // divide.
    EXPECT_EQ(rows[0].metres_per_pixel, 0.0);
    EXPECT_EQ(rows[0].channels, std::nullopt);
}

TEST(LayerForFile, MatchesFieldAndWeedLayersByKeyOnly) {
    TempDir tmp;
    test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
    // Two elements name the same lime file with different channel counts, to show how one file
    // serving two layers is merged.
    tmp.write("maps/config/fieldGround.xml", R"(<fieldGround><densityMaps>
        <limeLevel filename="maps/data/densityMap_lime.grle" numChannels="2"/>
        <plowLevel filename="maps/data/densityMap_lime.grle" numChannels="3"/>
        <sprayLevel filename="maps/data/spray.png"/></densityMaps></fieldGround>)");
    tmp.write("maps/config/weed.xml", R"(<weed><infoLayer filename="maps/data/weed.grle"/></weed>)");
    tmp.write("maps/data/densityMap_lime.grle", test::grle_head(2048, 2048));
    tmp.write("maps/data/spray.png", "\x89PNG");
    spec.map_body = R"(<fieldGround filename="maps/config/fieldGround.xml"/><weed filename="maps/config/weed.xml"/>)";
    const MapFiles files = test::write_layer_map(tmp.path(), spec);

    // The name asked for differs from the configured one in letter case, in extension and by a
    // "./", and must still match.
    const auto lime = layer_for_file(files, {}, tmp / "s", tmp / "maps/data/./densityMap_LIME.png");
    ASSERT_TRUE(lime);
    EXPECT_EQ(lime->kinds, (std::vector<std::string>{"Lime level", "Plow level"}));
    // Both elements match, with 2 and 3 channels, and the answer is 3.
    EXPECT_EQ(lime->channels, 3u);
    EXPECT_TRUE(lime->readable);
    // The path is that of the file on disk, not the spelling that was asked for.
    EXPECT_EQ(lime->path, tmp / "maps/data/densityMap_lime.grle");
    EXPECT_EQ(lime->ground_size, (LayerPixelSize{4096, 4096}));

    // weed.grle was never written. The configuration alone identifies the layer, so kind and
    // channels are known while the path is empty.
    const auto weed = layer_for_file(files, {}, tmp / "s", tmp / "maps/data/weed.grle");
    ASSERT_TRUE(weed);
    EXPECT_EQ(weed->channels, 1u);
    EXPECT_FALSE(weed->readable);
    EXPECT_FALSE(weed->path);

    const auto spray = layer_for_file(files, {}, tmp / "s", tmp / "maps/data/spray.png");
    ASSERT_TRUE(spray);
    // This file exists but holds just four bytes, so it has a path and yet is not readable.
    EXPECT_FALSE(spray->readable);
    EXPECT_TRUE(spray->path);

    // No configuration entry above names this file, so there is no layer to return.
    EXPECT_FALSE(layer_for_file(files, {}, tmp / "s", tmp / "maps/data/infoLayer_indoorMask.grle"));

    fs::remove(tmp / "maps/data/terrainDetail_density.gdm");
    // The ground size does not come from the layer asked about: the same weed query changes from
    // 4096 to 2048 once the terrain detail map is gone.
    EXPECT_EQ(layer_for_file(files, {}, tmp / "s", tmp / "maps/data/weed.grle")->ground_size,
              (LayerPixelSize{2048, 2048}));

    // Cuts at the last dot only and drops the folders.
    EXPECT_EQ(file_stem_of("maps/data/a.b.grle"), "a.b");
    EXPECT_EQ(file_stem_of("noext"), "noext");
}

}  // namespace
}  // namespace vrn
