/*
 * Tests how crops are named and collected: first read_crop_name on single files, then
 * check_crops_and_categories on a sample game beside a map. The fixture's run writes both folders,
 * runs the check and hands back the result with its context, where tests read the findings and the
 * crop set. Tests change the game member or pass another map before calling run. The crop set has
 * a value only when every crop could be named, and the category tests depend on that, since
 * unknown crops are reported only against a complete set.
 */
#include <gtest/gtest.h>

#include <memory>

#include <fmt/format.h>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::ConfigFile;
using test::ConfigMap;
using test::ConfigRun;
using test::TempDir;
using Lines = std::vector<std::string>;

// Three outcomes are kept apart: a name was found, the file was read but has no name, and the file
// could not be read.
TEST(CropNameTest, NameOfTheFruitTypeDirectlyBelowFoliageType) {
    TempDir dir;
    struct Case {
        std::string text;
        CropName expected;
    };
    // The name is returned as written, so " wheat " keeps its spaces, and name="" is a Name with
    // empty text, not NoName. Element names are matched by case, so <foliagetype> gives NoName, as
    // does a <fruitType> one level too deep. The last case has unclosed tags and is Unreadable.
    const Case cases[] = {
        {test::crop_xml("WHEAT"), {CropName::Kind::Name, "WHEAT"}},
        {test::crop_xml(" wheat "), {CropName::Kind::Name, " wheat "}},
        {test::crop_xml(""), {CropName::Kind::Name, ""}},
        {test::crop_xml(std::nullopt), {CropName::Kind::NoName, ""}},
        {"<foliagetype><fruitType name=\"WHEAT\"/></foliagetype>", {CropName::Kind::NoName, ""}},
        {"<foliageType><layer><fruitType name=\"WHEAT\"/></layer></foliageType>", {CropName::Kind::NoName, ""}},
        {"<foliageType><fruitType name=\"WHEAT\">", {CropName::Kind::Unreadable, ""}},
    };
    for (const Case& c : cases) {
        // Each case writes over the same file, so it has to be read before the next turn of the
        // loop.
        const fs::path path = dir.write("crop.xml", c.text);
        EXPECT_EQ(read_crop_name(RefTarget::mod(path)), c.expected) << c.text;
    }
    // A file that is not there and a reference that could not be resolved are treated like one
    // that does not parse.
    EXPECT_EQ(read_crop_name(RefTarget::mod(dir / "gone.xml")).kind, CropName::Kind::Unreadable);
    EXPECT_EQ(read_crop_name(RefTarget::unresolved()).kind, CropName::Kind::Unreadable);
}

// The sample game (crops WHEAT and BARLEY) next to a map "MyMap" whose crop list is maps/fruitTypes.xml.
class CropsCheckTest : public ::testing::Test {
protected:
    // Can be called several times in one test: each call writes the game as it stands in the
    // member at that moment. With with_game false the folder is still written, but the check is
    // not told about it. The caller owns the result, and the findings live in its context.
    std::unique_ptr<ConfigRun> run(const ConfigMap& map, std::optional<ConfigNameSet> fill_types = std::nullopt,
                                   bool with_game = true) {
        test::write_config_game(dir / "game", game);
        auto result =
            std::make_unique<ConfigRun>(test::write_config_map(dir / "MyMap", map),
                                        test::config_env(with_game ? std::optional(dir / "game") : std::nullopt));
        // Must be set before the check. When no set is given, crops are not compared with fill
        // types, so most tests here need not list any.
        result->context.fill_types = std::move(fill_types);
        check_crops_and_categories(result->context);
        return result;
    }

    // The map's crop list naming the given files, with further children of <map>.
    static ConfigMap crop_list(const std::vector<std::string>& filenames, std::string_view more,
                               std::vector<ConfigFile> files) {
        std::string entries;
        // The name goes in unchanged, so a leading space in " maps/crops/dash.xml" reaches the
        // check.
        for (const std::string& name : filenames) entries += fmt::format("<fruitType filename=\"{}\"/>", name);
        // The list is added to the caller's crop files. The further children stand beside
        // <fruitTypes>, which is where the categories belong.
        files.emplace_back("maps/fruitTypes.xml",
                           fmt::format("<map><fruitTypes>{}</fruitTypes>{}</map>", entries, more));
        return {.map_xml = "<fruitTypes filename=\"maps/fruitTypes.xml\"/>", .files = std::move(files)};
    }

    TempDir dir;
    // Starts as the sample game. gtest builds a new fixture for each test, so a change made here
    // does not reach other tests.
    test::ConfigGame game = test::sample_config_game();
};

TEST_F(CropsCheckTest, NoGameFolderOrGameListChecksNothing) {
    // BAD-1 is not a valid crop name and would be reported if the map's crops were checked, so the
    // empty findings show that the check stopped before them.
    const ConfigMap map = crop_list({"crops/bad.xml"}, "", {{"crops/bad.xml", test::crop_xml("BAD-1")}});
    const auto without_game = run(map, std::nullopt, false);
    EXPECT_TRUE(without_game->context.findings.empty());
    EXPECT_FALSE(without_game->context.crops);
    // Replaces the game's crop list with one that does not parse. Without the game's crops the set
    // cannot be complete, so the result is the same as with no game folder.
    game.files = {{"data/maps/maps_fruitTypes.xml", "<map><fruitTypes>"}};
    const auto unreadable = run(map);
    EXPECT_TRUE(unreadable->context.findings.empty());
    EXPECT_FALSE(unreadable->context.crops);
}

TEST_F(CropsCheckTest, MapCropFilesAreReadTheWayTheGameReadsThem) {
    const std::string at = "warning|maps/crops/";
    // The two gone.xml files and broken.xml bring no finding here. dash.xml is found despite the
    // space before its path, and the message keeps that space; as its name is refused, its unknown
    // fill type NOPE is not reported as well. "carrot" matches the fill type CARROT, and its
    // windrow STRAW exists, so just the cut windrow HAY is named.
    const auto result =
        run(crop_list({"$data/foliage/wheat.xml", "maps/crops/noname.xml", " maps/crops/dash.xml",
                       "maps/crops/empty.xml", "maps/crops/carrot.xml", "$data/foliage/gone.xml", "maps/crops/gone.xml",
                       "maps/crops/broken.xml", "maps/crops/peas.xml"},
                      "",
                      {{"maps/crops/noname.xml", test::crop_xml(std::nullopt)},
                       {"maps/crops/dash.xml", test::crop_xml("WHEAT-2", "fillType=\"NOPE\"")},
                       {"maps/crops/empty.xml", test::crop_xml("")},
                       {"maps/crops/carrot.xml", test::crop_xml("carrot", "fillType=\"STRAW\" cutFillType=\"HAY\"")},
                       {"maps/crops/broken.xml", "<foliageType>"},
                       {"maps/crops/peas.xml", test::crop_xml("PEAS", "cutFillType=\"x y\" fillType=\"GONE\"")}}),
            ConfigNameSet{"WHEAT", "BARLEY", "STRAW", "CARROT"});
    // Findings follow the order of the list. For one crop the windrow comes before the cut
    // windrow, even though peas.xml writes the attributes the other way round.
    EXPECT_EQ(test::finding_lines(result->context.findings),
              (Lines{at + "noname.xml|The crop file maps/crops/noname.xml has no <fruitType name=\"...\">: the game "
                          "ignores it (\"Missing fruitType name\").",
                     at + "dash.xml|Crop \"WHEAT-2\" ( maps/crops/dash.xml) is not a valid crop name (letters, digits, "
                          "_ and . only): the game ignores it.",
                     at + "empty.xml|Crop \"\" (maps/crops/empty.xml) is not a valid crop name (letters, digits, _ and "
                          ". only): the game ignores it.",
                     at + "carrot.xml|Crop carrot (maps/crops/carrot.xml) names cut windrow fill type HAY, which does "
                          "not exist: the crop leaves no cut windrow (\"FruitType cut windrow fillType ... not "
                          "defined\"). Add the fill type or correct the name.",
                     at + "peas.xml|Crop PEAS (maps/crops/peas.xml) names windrow fill type GONE, which does not "
                          "exist: the crop leaves no windrow (\"FruitType windrow fillType ... not defined\"). Add the "
                          "fill type or correct the name.",
                     at + "peas.xml|Crop PEAS (maps/crops/peas.xml) names cut windrow fill type x y, which does not "
                          "exist: the crop leaves no cut windrow (\"FruitType cut windrow fillType ... not defined\"). "
                          "Add the fill type or correct the name."}));
    // PEAS has no fill type of its name, so it is no crop; missing files of the map or the game
    // resolve, so the set is still complete.
    EXPECT_EQ(result->context.crops, (ConfigNameSet{"WHEAT", "BARLEY", "CARROT"}));
}

TEST_F(CropsCheckTest, CropSetIsKeptOnlyWhenEveryCropCouldBeNamed) {
    struct Case {
        const char* label;
        std::vector<ConfigFile> game_files;
        std::vector<std::string> map_crops;
        bool complete;
    };
    // An entry with empty text stands for a missing game file. A missing or nameless crop of the
    // game makes the set incomplete, since the game's list says there is a crop but not which. The
    // same goes for a map entry that leads to another mod or has a form that cannot be resolved.
    const Case cases[] = {
        {"all named", {}, {"$data/foliage/barley.xml"}, true},
        {"game crop file missing", {{"data/foliage/barley.xml", ""}}, {}, false},
        {"game crop without a name", {{"data/foliage/barley.xml", test::crop_xml(std::nullopt)}}, {}, false},
        {"game entry without a file",
         {{"data/maps/maps_fruitTypes.xml", "<map><fruitTypes><fruitType/></fruitTypes></map>"}},
         {},
         false},
        {"crop of another mod", {}, {"$moddir$Other/crop.xml"}, false},
        {"a \"$\" form the check cannot follow", {}, {"$dataS/foliage/x.xml"}, false},
    };
    for (const Case& c : cases) {
        game.files = c.game_files;
        const auto result = run(crop_list(c.map_crops, "", {}));
        // An incomplete set is not a fault of the map, so it shows in the missing value and not in
        // a finding.
        EXPECT_EQ(result->context.crops.has_value(), c.complete) << c.label;
        EXPECT_TRUE(result->context.findings.empty()) << c.label;
    }
}

TEST_F(CropsCheckTest, GameAndMapTogetherMayHave63Crops) {
    struct Case {
        int game_crops;
        bool map_adds;
        Lines expected;
    };
    // The limit is on the two together: 62 game crops and CARROT make 63 and pass, 63 and CARROT
    // make 64 and are reported. With 64 from the game alone there is no finding, because the map
    // adds none and has nothing to remove.
    const Case cases[] = {
        {62, true, {}},
        {63,
         true,
         {"error|maps/fruitTypes.xml|The game and the map have 64 crops together, more than the 63 the game supports "
          "(\"too many fruit types\"). Remove crops the map does not use."}},
        {64, false, {}},  // the map only lists the game's crops again
    };
    for (const Case& c : cases) {
        // The sample crops have to go first, or WHEAT and BARLEY would raise each count by two.
        game.crops.clear();
        for (int i = 0; i < c.game_crops; ++i) game.crops.push_back(fmt::format("CROP{}", i));
        // crop0.xml is the game's own CROP0, so listing it again must not raise the count.
        std::vector<std::string> listed = {"$data/foliage/crop0.xml"};
        if (c.map_adds) listed.push_back("maps/carrot.xml");
        const auto result = run(crop_list(listed, "", {{"maps/carrot.xml", test::crop_xml("CARROT")}}));
        EXPECT_EQ(test::finding_lines(result->context.findings), c.expected) << c.game_crops;
    }
}

TEST_F(CropsCheckTest, CategoriesNameCropsTheMapHas) {
    const std::string at = "warning|maps/fruitTypes.xml|";
    // The crops are WHEAT and BARLEY. In ONE, WHEAT and wheat both match and OATS is left, which
    // gives the singular wording. TWO is split at spaces and at the line break; OATS is listed
    // twice because repeats are kept, and barley matches. A category without a name is reported as
    // "", while EMPTY has a good name and no crops and is accepted.
    const auto result = run(
        crop_list({},
                  "<fruitTypeCategories><fruitTypeCategory name=\"my-cat\">WHEAT</fruitTypeCategory>"
                  "<fruitTypeCategory>WHEAT</fruitTypeCategory><fruitTypeCategory name=\"EMPTY\"/>"
                  "<fruitTypeCategory name=\"ONE\">WHEAT OATS wheat</fruitTypeCategory>"
                  "<fruitTypeCategory name=\"TWO\"> OATS\nbad-1 OATS barley</fruitTypeCategory></fruitTypeCategories>",
                  {}));
    EXPECT_EQ(
        test::finding_lines(result->context.findings),
        (Lines{at + "Crop category \"my-cat\" is not a valid name (letters, digits, _ and . only): the game "
                    "ignores it.",
               at + "Crop category \"\" is not a valid name (letters, digits, _ and . only): the game ignores it.",
               at + "Crop category ONE lists a crop the map does not have: OATS (\"FruitType ... referenced in "
                    "fruitTypeCategory ... is not defined\"). Tools that use the category do not handle it.",
               at + "Crop category TWO lists crops the map does not have: OATS, bad-1, OATS (\"FruitType ... "
                    "referenced in fruitTypeCategory ... is not defined\"). Tools that use the category do not "
                    "handle them."}));
}

TEST_F(CropsCheckTest, CategoryCropsAreCheckedOnlyAgainstACompleteCropSetOfTheMod) {
    const std::string categories =
        "<fruitTypeCategories><fruitTypeCategory name=\"bad-cat\">OATS</fruitTypeCategory>"
        "<fruitTypeCategory name=\"ONE\">OATS</fruitTypeCategory></fruitTypeCategories>";
    // Without barley.xml one of the game's crops has no name, so OATS might be that crop and is
    // not reported. The category's own name can be judged without the crop set, so bad-cat still
    // is.
    game.files = {{"data/foliage/barley.xml", ""}};
    const auto incomplete = run(crop_list({}, categories, {}));
    EXPECT_EQ(test::finding_lines(incomplete->context.findings),
              (Lines{"warning|maps/fruitTypes.xml|Crop category \"bad-cat\" is not a valid name (letters, digits, _ "
                     "and . only): the game ignores it."}));

    // Assigning the files anew also brings barley.xml back, so the crop set is complete this time.
    // The same categories now stand in a list of the game, and neither bad-cat nor OATS is
    // reported, since the mod cannot change that file.
    game.files = {{"data/maps/list.xml", "<map><fruitTypes/>" + categories + "</map>"}};
    const auto in_game = run({.map_xml = "<fruitTypes filename=\"$data/maps/list.xml\"/>"});
    EXPECT_TRUE(in_game->context.findings.empty());
    EXPECT_TRUE(in_game->context.crops);
}

TEST_F(CropsCheckTest, CropListInMapXmlItself) {
    // Here the list stands in map.xml itself and not in a file of its own. Category C names crop
    // C, which the map adds, so the map's crops must be collected before the categories are
    // checked.
    const auto result = run({.map_xml = "<fruitTypes><fruitType filename=\"maps/c.xml\"/></fruitTypes>"
                                        "<fruitTypeCategories><fruitTypeCategory name=\"C\">C WHEAT</fruitTypeCategory>"
                                        "</fruitTypeCategories>",
                             .files = {{"maps/c.xml", test::crop_xml("C")}}});
    EXPECT_TRUE(result->context.findings.empty());
    EXPECT_EQ(result->context.crops, (ConfigNameSet{"WHEAT", "BARLEY", "C"}));
}

}  // namespace
}  // namespace vrn
