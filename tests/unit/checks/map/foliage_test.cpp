/*
 * Tests how a crop is paired with the foliage layer made from its file when their names differ,
 * and the fix that renames such layers. The pairing draws on the map's fruit types list, the crop
 * files it names and the layers in the i3d. The fix carries the crop's name into the i3d and the
 * mod's XML files inside an open backup. Each fix test ends by rolling that backup back, and the
 * first one also compares the restored files.
 */
#include "core/checks/map/foliage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/checks/map/crops.hpp"
#include "core/store/backup.hpp"
#include "support/checks/crop_check_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/system/hostpaths.hpp"
#include "core/fixes/map/foliage.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::FoliageLayerFix;

// A map with its own fruit types list "maps/fruitTypes.xml" naming "maps/crops/<file>.xml" for
// each crop (file, name) and the layers in its i3d.
test::CropMapFix own_crops_map(const std::vector<std::pair<std::string, std::string>>& crops,
                               const std::vector<FoliageLayerFix>& layers) {
    test::CropMapFix map;
    map.map_body = "  <fruitTypes filename=\"maps/fruitTypes.xml\"/>\n";
    map.i3d = test::foliage_i3d(layers);
    std::vector<std::string> filenames;
    // A crop given twice is also listed twice in fruitTypes.xml, which the case of the repeated
    // crop relies on.
    for (const auto& [file, name] : crops) {
        filenames.push_back("maps/crops/" + file + ".xml");
        map.files.emplace_back("maps/crops/" + file + ".xml", test::named_crop_xml(name));
    }
    map.files.emplace_back("maps/fruitTypes.xml", test::fruit_types_xml(filenames));
    return map;
}

struct RenameCase {
    std::string label;
    std::vector<std::pair<std::string, std::string>> crops;
    std::vector<FoliageLayerFix> layers;
    // Each entry holds the layer's present name, then the crop name it should get.
    std::vector<LayerRename> expected;
};

TEST(ReadMapFruitTypes, PairsACropWithTheOneLayerMadeFromItsFile) {
    // A pair needs exactly one layer made from the crop's file, and the crop's name must not be
    // taken by a layer yet. Names are compared with their letter case, so meadow against MEADOW is
    // a rename. A layer called WHEAT is left alone while a crop WHEAT is listed, even though it is
    // made from meadow.xml, and wheatLayer then cannot become WHEAT either. Without a foliage file
    // nothing ties a layer to a crop.
    const std::vector<RenameCase> cases = {
        {"another name", {{"meadow", "MEADOW"}}, {{"meadowUS", "crops/meadow.xml"}}, {{"meadowUS", "MEADOW"}}},
        {"another letter case", {{"meadow", "MEADOW"}}, {{"meadow", "crops/meadow.xml"}}, {{"meadow", "MEADOW"}}},
        {"the crop's own name is there",
         {{"meadow", "MEADOW"}},
         {{"meadowUS", "crops/meadow.xml"}, {"MEADOW", std::nullopt}},
         {}},
        {"two layers from the crop's file",
         {{"meadow", "MEADOW"}},
         {{"meadowUS", "crops/meadow.xml"}, {"meadowEU", "crops/meadow.xml"}},
         {}},
        {"the layer bears another crop's name",
         {{"meadow", "MEADOW"}, {"wheat", "WHEAT"}},
         {{"WHEAT", "crops/meadow.xml"}, {"wheatLayer", "crops/wheat.xml"}},
         {}},
        {"a crop listed twice is paired once",
         {{"meadow", "MEADOW"}, {"meadow", "MEADOW"}},
         {{"meadowUS", "crops/meadow.xml"}},
         {{"meadowUS", "MEADOW"}}},
        {"a layer without a foliage file", {{"meadow", "MEADOW"}}, {{"meadowUS", std::nullopt}}, {}},
    };
    for (const RenameCase& c : cases) {
        test::TempDir dir;
        const MapFiles files = test::write_crop_map(dir.path(), own_crops_map(c.crops, c.layers));
        EXPECT_EQ(read_map_fruit_types(files, GameEnv{}), c.expected) << c.label;
    }
}

TEST(ReadMapFruitTypes, OnlyTheMapsOwnCropList) {
    test::TempDir dir;
    const fs::path game = dir / "game";
    test::write_bytes(game / "data/maps/maps_fruitTypes.xml", test::fruit_types_xml({"$data/maps/meadow.xml"}));
    test::write_bytes(game / "data/maps/meadow.xml", test::named_crop_xml("MEADOW"));
    test::CropMapFix map;
    map.map_body = "  <fruitTypes filename=\"$data/maps/maps_fruitTypes.xml\"/>\n";
    // The layer's name does differ from the crop's, so the empty result below comes from the list
    // belonging to the game, not from matching names.
    map.i3d = test::foliage_i3d({{"meadowUS", "$data/maps/meadow.xml"}});
    const GameEnv env{{}, "", game};
    MapFiles files = test::write_crop_map(dir / "mod", map);
    EXPECT_TRUE(read_map_fruit_types(files, env).empty());

    // A list written into map.xml itself counts as the map's own.
    map.map_body = "  <fruitTypes>\n    <fruitType filename=\"$data/maps/meadow.xml\"/>\n  </fruitTypes>\n";
    files = test::write_crop_map(dir / "mod", map);
    // The crop file is still the game's; what counts is that the list itself stands in the map.
    EXPECT_EQ(read_map_fruit_types(files, env), (std::vector<LayerRename>{{"meadowUS", "MEADOW"}}));
}

class FoliageNamesFix : public ::testing::Test {
protected:
    // MEADOW's layer is meadowUS; the mod's XML files refer to it in several ways.
    MapFiles write_map(std::string crop_name = "MEADOW") {
        test::CropMapFix map =
            own_crops_map({{"meadow", crop_name}}, {{"meadowUS", "crops/meadow.xml"}, {"grass", std::nullopt}});
        map.files.emplace_back("maps/config/foliage.xml", kFoliageXml);
        map.files.emplace_back("maps/config/plain.xml", kPlainXml);
        return test::write_crop_map(dir.path(), map);
    }
    // Only foliageTypeName and layerName refer to a layer here. The name attributes hold the same
    // text and must stay, as must the byte-order mark and the Windows line ends.
    static constexpr std::string_view kFoliageXml =
        "\xEF\xBB\xBF<config>\r\n  <a foliageTypeName=\"meadowUS\" layerName=\"meadowUS\"/>\r\n"
        "  <FoliageType name=\"meadowUS\"/>\r\n  <b name=\"meadowUS\" layerName=\"grass\"/>\r\n</config>\r\n";
    // Not well-formed, and the layer's name stands in it only as text, so the fix must neither
    // fail on it nor change it.
    static constexpr std::string_view kPlainXml = "<config>meadowUS <broken></config>";
    test::TempDir dir;
};

TEST_F(FoliageNamesFix, RenamesTheLayerWhereverItIsNamedAndRollsBack) {
    const MapFiles files = write_map();
    const std::string i3d_before = dir.read("maps/map.i3d");
    auto backup = begin_backup(dir / "backups", dir.path(), "Fix the map");
    ASSERT_TRUE(backup);
    const auto written = apply_foliage_names_fix(files, GameEnv{}, *backup);
    ASSERT_TRUE(written) << written.error().message();
    // The two are map.i3d and foliage.xml; plain.xml contains the name but is not counted.
    EXPECT_EQ(*written, 2u);
    const std::string i3d = dir.read("maps/map.i3d");
    // The search runs on into the next attribute, which shows that the rest of the element is
    // kept.
    EXPECT_NE(i3d.find("<FoliageType name=\"MEADOW\" foliageXmlId="), std::string::npos) << i3d;
    EXPECT_NE(i3d.find("<FoliageType name=\"grass\"/>"), std::string::npos) << i3d;
    EXPECT_EQ(dir.read("maps/config/foliage.xml"),
              "\xEF\xBB\xBF<config>\r\n  <a foliageTypeName=\"MEADOW\" layerName=\"MEADOW\"/>\r\n"
              "  <FoliageType name=\"meadowUS\"/>\r\n  <b name=\"meadowUS\" layerName=\"grass\"/>\r\n</config>\r\n");
    EXPECT_EQ(dir.read("maps/config/plain.xml"), kPlainXml);
    EXPECT_EQ(backup->manifest.files.size(), 2u);

    // Both readers look at the changed files again: no rename may be left over, and the crop check
    // must find nothing to report.
    EXPECT_TRUE(read_map_fruit_types(files, GameEnv{}).empty());
    EXPECT_TRUE(check_map_crops(files, GameEnv{}).empty());

    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(dir.read("maps/map.i3d"), i3d_before);
    EXPECT_EQ(dir.read("maps/config/foliage.xml"), kFoliageXml);
}

TEST_F(FoliageNamesFix, ACropNameIsEscapedOnce) {
    const MapFiles files = write_map("M&amp;M");
    auto backup = begin_backup(dir / "backups", dir.path(), "Fix the map");
    ASSERT_TRUE(backup);
    ASSERT_TRUE(apply_foliage_names_fix(files, GameEnv{}, *backup));
    // A second escaping would give M&amp;amp;M, and the closing quote in the search rules that
    // out.
    EXPECT_NE(dir.read("maps/map.i3d").find("<FoliageType name=\"M&amp;M\" "), std::string::npos);
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
}

TEST_F(FoliageNamesFix, NothingToRenameWritesNothing) {
    // The layer already bears the crop's exact name. The fix then succeeds with a count of 0, and
    // no file enters the backup.
    test::CropMapFix map = own_crops_map({{"meadow", "MEADOW"}}, {{"MEADOW", "crops/meadow.xml"}});
    const MapFiles files = test::write_crop_map(dir.path(), map);
    auto backup = begin_backup(dir / "backups", dir.path(), "Fix the map");
    ASSERT_TRUE(backup);
    const auto written = apply_foliage_names_fix(files, GameEnv{}, *backup);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 0u);
    EXPECT_TRUE(backup->manifest.files.empty());
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
}

TEST_F(FoliageNamesFix, AMapI3dOutsideTheModFolderIsNotChanged) {
    MapFiles files = write_map();
    const test::TempDir other;
    // The outside i3d's layer is made from the crop's file inside the mod.
    const fs::path outside =
        other.write("map.i3d", test::foliage_i3d({{"meadowUS", (dir / "maps/crops/meadow.xml").string()}}));
    // Only the i3d is exchanged; the crop list and the XML files stay in the mod, so there is
    // still a rename to make and the fix gets as far as the outside file.
    files.map_i3d = outside;
    const std::string before = test::read_bytes(outside);
    auto backup = begin_backup(dir / "backups", dir.path(), "Fix the map");
    ASSERT_TRUE(backup);
    const auto written = apply_foliage_names_fix(files, GameEnv{}, *backup);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(),
              test::slashed(outside) + " lies outside the map folder, so the app does not change it.");
    EXPECT_EQ(test::read_bytes(outside), before);
    // The refusal covers the whole fix: foliage.xml lies inside the mod and names the layer, yet
    // it is not recorded either.
    EXPECT_TRUE(backup->manifest.files.empty());
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
}

}  // namespace
}  // namespace vrn
