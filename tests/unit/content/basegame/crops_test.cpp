/*
 * Runs compare_fruit_types on maps with their own crop files and checks which crops count as the
 * game's, which get rows and what the edits do. Tests change crop descriptions in memory;
 * compare() writes game and map to disk and returns the plan, so changes must be made before it. A
 * crop row points the list entry at the game's file, while a calendar row changes only the growth
 * section of the map's crop file. applied() carries out a row's edit on the file's text, without
 * saving it, so that the result can be checked.
 */
#include "core/content/basegame/basegame.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/files.hpp"
#include "core/content/basegame/growth.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/removal/crop_layers.hpp"
#include "support/content/game_folder.hpp"
#include "support/system/tempdir.hpp"
#include "support/content/base_game_rows.hpp"

namespace vrn {
namespace {

using Changes = std::vector<BaseGameChange>;
namespace fs = std::filesystem;

// The file that crop rows edit when the map has a separate list, relative to the map's folder.
// Calendar rows edit the crop file instead.
constexpr std::string_view kListRel = "maps/config/fruitTypes.xml";

// The search goes on behind the text just put in, so "\n" can become "\r\n" without the new line
// feed being found again. `from` must not be empty: an empty text is found everywhere and the loop
// would not end.
std::string replaced_everywhere(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The sample game's calendars move their crops on from stage "3"; ours name the stage, as the
// stage checks expect.
std::string named_growth(const std::vector<int>& planting, int ripe) {
    return replaced_everywhere(test::growth_section(planting, ripe), "startState=\"3\"", "startState=\"green big\"");
}

// The element whose start tag begins at the offset, or an empty node.
XmlNode element_at(const XmlDocument& doc, std::size_t offset) {
    // The offset only fits the text it was worked out for, so `doc` must be parsed from the
    // unchanged file. The root is tried first because a growth section is added right below it.
    if (doc.root().start() == offset) return doc.root();
    for (XmlNode node : doc.root().descendants()) {
        if (node.is_element() && node.start() == offset) return node;
    }
    return {};
}

// A map below dir/map with its own crop files, compared with the fake game below dir/game.
class FruitTypesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::GameFolder game = test::sample_game_folder();
    test::ContentMap map;

    // Makes the same replacement in the game's crops as named_growth() makes in the map's. Without
    // it a calendar could differ by the name of a stage alone.
    void SetUp() override {
        for (test::GameCropFile& file : game.crops) {
            if (!file.crop.growth.empty())
                file.crop.growth =
                    replaced_everywhere(file.crop.growth, "startState=\"3\"", "startState=\"green big\"");
        }
    }

    // A copy of the game's crop of that name.
    test::GameCrop game_crop(std::string_view name) const {
        const auto hit =
            std::ranges::find_if(game.crops, [&](const test::GameCropFile& f) { return f.crop.name == name; });
        // An unknown name is recorded as a failure and gives an empty crop, so the test goes on
        // without reading past the end. When several files have the name, the first one is copied.
        EXPECT_NE(hit, game.crops.end()) << name;
        return hit == game.crops.end() ? test::GameCrop{} : hit->crop;
    }

    // The crop file at `path` (mod-relative), named in the map's fruit type list.
    void add_map_crop(const std::string& path, const test::GameCrop& crop) {
        add_map_file(path, test::game_crop_xml(crop));
    }
    // Takes any text, so a test can list files that are broken or incomplete. The path goes into
    // the list as it is, relative to the map's folder.
    void add_map_file(const std::string& path, std::string text) {
        map.files.emplace_back(path, std::move(text));
        map.fruit_types += "        <fruitType filename=\"" + path + "\"/>\n";
    }

    // Writes everything on each call, so one test can compare the same map with several base maps.
    // If the map's documents cannot be read, the failure is recorded and the plan stays empty.
    BaseGamePlan compare(std::string_view base_map = "mapUS") {
        test::write_game_folder(dir / "game", game);
        test::write_content_map(dir / "map", map);
        const auto located = test::locate_content_map(dir / "map", dir / "game");
        const auto docs = read_map_docs(located.files);
        EXPECT_TRUE(docs.has_value());
        BaseGamePlan plan;
        if (docs) compare_fruit_types(located.files, located.env, dir / "game/data", *docs, base_map, plan);
        return plan;
    }

    // The file a row's single edit changes, with the edit applied.
    std::string applied(const BaseGamePlan& plan, std::string_view key, std::string_view file) {
        // at() throws when the key has no edits, which fails the test at once instead of returning
        // a text that misleads.
        const auto& edits = plan.edits.at(std::string(key));
        EXPECT_EQ(edits.size(), 1u);
        const FileEdit& edit = edits.front();
        EXPECT_EQ(edit.path, dir / "map" / file);
        const std::string text = read_text(edit.path).value_or("");
        if (const auto* set = std::get_if<SetAttribute>(&edit.edit)) {
            return set_attribute(text, set->offset, set->name, set->value);
        }
        // The span runs from start up to, but not including, end, so the text from end on is kept
        // as it was.
        if (const auto* replace = std::get_if<ReplaceSpan>(&edit.edit)) {
            return text.substr(0, replace->start) + replace->text + text.substr(replace->end);
        }
        // The edit holds only an offset, so the text is parsed again to find the parent. Without a
        // parent the text comes back unchanged, next to the recorded failure.
        if (const auto* insert = std::get_if<InsertChild>(&edit.edit)) {
            const auto doc = parse_xml(text, "foliage");
            const XmlNode parent = doc ? element_at(*doc, insert->offset) : XmlNode();
            EXPECT_TRUE(parent) << "no element at the insert offset";
            return parent ? insert_child_node(text, parent, insert->fragment) : text;
        }
        // Stands for any other kind of edit; no test expects this text, so such an edit shows up
        // in the comparison.
        return "(a removal)";
    }

    std::string game_text(std::string_view rel) { return read_text(dir / "game/data" / rel).value_or(""); }
};

using test::keys_of;
using test::row_of;

// Lets two files be compared by their growth alone, whatever else they hold. Two files without a
// growth section give the same text, so a test must know that at least one side has one.
std::string growth_signature_of_text(std::string_view text) {
    const auto doc = parse_xml(text, "test");
    EXPECT_TRUE(doc.has_value()) << text;
    return doc && find_growth(*doc) ? growth_signature(find_growth(*doc)) : "(no growth)";
}

TEST_F(FruitTypesTest, CropsThatAreTheGamesOrTheMapsOwnAddNothing) {
    // Without a list of its own the map uses the game's crops.
    EXPECT_TRUE(compare().choices.empty());
    EXPECT_TRUE(compare().same.empty());

    // The game has no crop named ELDERBERRY, so there is nothing to compare it with, however much
    // it resembles wheat.
    test::GameCrop own = game_crop("WHEAT");
    own.name = "ELDERBERRY";
    own.fruit_children = "<harvest litersPerSqm=\"9\"/>";
    add_map_crop("maps/crops/elderberry.xml", own);
    // This file differs from the game's wheat but is not in the list, whose wheat entry leads to
    // the game's file. It must not be picked up just because it lies in the map's folder.
    test::GameCrop changed = game_crop("WHEAT");
    changed.fruit_attributes = "shownOnMap=\"false\"";
    map.files.emplace_back("maps/crops/wheat.xml", test::game_crop_xml(changed));  // named only through the game
    map.fruit_types +=
        "<fruitType filename=\"$data/foliage/wheat/wheat.xml\"/>\n"
        "<fruitType filename=\"maps/crops/missing.xml\"/>\n"
        "<fruitType name=\"WHEAT\"/>\n";
    // This file is never closed, the next has no fruitType and the third gives no name. Each is
    // passed over without a row, and the other entries are still read.
    add_map_file("maps/crops/broken.xml", "<foliageType><fruitType name=\"WHEAT\">");
    add_map_file("maps/crops/nofruit.xml", "<foliageType><foliageLayer/></foliageType>");
    add_map_file("maps/crops/noname.xml", "<foliageType><fruitType shownOnMap=\"false\"/></foliageType>");
    const BaseGamePlan plan = compare();
    EXPECT_TRUE(plan.choices.empty());
    EXPECT_TRUE(plan.same.empty());
    EXPECT_TRUE(plan.edits.empty());
}

TEST_F(FruitTypesTest, ACopyOfTheGamesCropIsListedAsTheSame) {
    add_map_crop("maps/crops/maize.xml", game_crop("MAIZE"));
    // Blanks around the name still match; an attribute set empty that the game lacks is no difference.
    test::GameCrop wheat = game_crop("WHEAT");
    wheat.name = "  WHEAT ";
    wheat.fruit_attributes += " consumesSeeds=\"\"";
    // Swaps the two attributes, doubles a blank and writes CUT for cut; none of this may count as
    // another calendar.
    wheat.growth = replaced_everywhere(wheat.growth, "witheredState=\"withered\" cutState=\"cut\"",
                                       "cutState=\"CUT\"  witheredState=\"withered\"");
    add_map_crop("maps/crops/wheat.xml", wheat);
    const BaseGamePlan plan = compare();
    EXPECT_TRUE(plan.choices.empty());
    // Entries are in the order of the map's list, each with the crop's title and the map's file.
    // MAIZE has the title Corn.
    EXPECT_EQ(plan.same, (std::vector<std::string>{"Corn (maps/crops/maize.xml)", "Wheat (maps/crops/wheat.xml)"}));
}

TEST_F(FruitTypesTest, OtherSettingsPointTheListEntryBackAtTheGamesFile) {
    add_map_crop("maps/crops/maize.xml", game_crop("MAIZE"));
    test::GameCrop wheat = game_crop("WHEAT");
    // shownOnMap has the game's value and gives no change; the missing attribute is reported as
    // "not set" against the game's "true".
    wheat.fruit_attributes = "shownOnMap=\"true\"";  // leaves out useForFieldMissions
    wheat.fruit_children = replaced_everywhere(wheat.fruit_children, "litersPerSqm=\"1.2\"", "litersPerSqm=\"1.5\"");
    add_map_crop("maps/crops/wheat.xml", wheat);
    const BaseGamePlan plan = compare();

    EXPECT_EQ(keys_of(plan), std::vector<std::string>{"crop:WHEAT"});
    EXPECT_EQ(plan.same, std::vector<std::string>{"Corn (maps/crops/maize.xml)"});
    // Each change holds the map's value first and the game's second. The calendars are alike, so
    // covers stays empty and there is no calendar row.
    const BaseGameChoice expected{
        .key = "crop:WHEAT",
        .group = "crops",
        .title = "Wheat",
        .action = "Use the game's Wheat: map's entry points at $data/foliage/wheat/wheat.xml",
        .changes = {{"Used for field contracts", "not set", "true"}, {"Yield (l/m²)", "1.5", "1.2"}},
        .file = std::string(kListRel)};
    EXPECT_EQ(*row_of(plan, "crop:WHEAT"), expected);
    const std::string list = applied(plan, "crop:WHEAT", kListRel);
    EXPECT_NE(list.find("<fruitType filename=\"$data/foliage/wheat/wheat.xml\"/>"), std::string::npos) << list;
    // The maize is a copy and has no row, so its entry must come through the wheat's edit
    // untouched.
    EXPECT_NE(list.find("<fruitType filename=\"maps/crops/maize.xml\"/>"), std::string::npos) << list;
}

TEST_F(FruitTypesTest, AnotherCalendarGetsACropRowCoveringACalendarRow) {
    test::GameCrop wheat = game_crop("WHEAT");
    // Planting 5 and 6 reads as Aug Sep in the row below; the game's wheat is sown in Sep Oct.
    wheat.growth = named_growth({5, 6}, 10);
    add_map_crop("maps/crops/wheat.xml", wheat);
    // Written with CRLF line ends, sown in the same months as the game's barley but with other growth.
    test::GameCrop barley = game_crop("BARLEY");
    // The added attribute changes the growth but not the sowing months. With no month to show, the
    // row has to describe the difference in words.
    barley.growth = replaced_everywhere(barley.growth, "<seasonal ", "<seasonal initialState=\"green small\" ");
    add_map_file("maps/crops/barley.xml", replaced_everywhere(test::game_crop_xml(barley), "\n", "\r\n"));
    const BaseGamePlan plan = compare();

    // A crop's calendar row comes right after its crop row, and the crops keep the order of the
    // list.
    EXPECT_EQ(keys_of(plan),
              (std::vector<std::string>{"crop:WHEAT", "calendar:WHEAT", "crop:BARLEY", "calendar:BARLEY"}));
    const Changes sowing = {{"Sowing", "Aug Sep", "Sep Oct"}};
    EXPECT_EQ(row_of(plan, "crop:WHEAT")->changes, sowing);
    // The game's file brings its calendar along, so choosing the crop row makes the calendar row
    // needless.
    EXPECT_EQ(row_of(plan, "crop:WHEAT")->covers, std::vector<std::string>{"calendar:WHEAT"});
    const BaseGameChoice calendar{
        .key = "calendar:WHEAT",
        .group = "calendar",
        .title = "Wheat",
        .action = "Copy the game's crop calendar into maps/crops/wheat.xml; its yields and the rest stay",
        .changes = sowing,
        .file = "maps/crops/wheat.xml"};
    EXPECT_EQ(*row_of(plan, "calendar:WHEAT"), calendar);
    EXPECT_EQ(row_of(plan, "crop:BARLEY")->changes,
              (Changes{{"Growth", "grows through its stages at other times", "the game's timing"}}));

    // The calendar row swaps the growth section for the game's and keeps the rest of the crop.
    const std::string game_wheat = game_text("foliage/wheat/wheat.xml");
    const std::string new_wheat = applied(plan, "calendar:WHEAT", "maps/crops/wheat.xml");
    EXPECT_EQ(growth_signature_of_text(new_wheat), growth_signature_of_text(game_wheat));
    // Only the growth section differed, so after the swap the whole file must equal the game's,
    // character for character.
    EXPECT_EQ(new_wheat, game_wheat);
    const std::string new_barley = applied(plan, "calendar:BARLEY", "maps/crops/barley.xml");
    EXPECT_EQ(growth_signature_of_text(new_barley), growth_signature_of_text(game_text("foliage/barley/barley.xml")));
    // With each "\r\n" pair taken out, a line feed that is left stood alone: the game's section
    // must take on the line ends of the file it goes into.
    EXPECT_EQ(replaced_everywhere(new_barley, "\r\n", "").find('\n'), std::string::npos) << "a bare line feed went in";
}

TEST_F(FruitTypesTest, AGrowthSectionOnOneSideOnly) {
    for (test::GameCropFile& file : game.crops) {
        if (file.crop.name == "BARLEY") file.crop.growth.clear();
    }
    test::GameCrop barley = game_crop("MAIZE");
    // The maize's growth under the barley's name gives the map a calendar where the game has none.
    // The stages are the barley's, so they cannot be what differs.
    barley.name = "BARLEY";
    barley.stages = game_crop("BARLEY").stages;
    add_map_crop("maps/crops/barley.xml", barley);
    test::GameCrop wheat = game_crop("WHEAT");
    wheat.growth.clear();
    add_map_crop("maps/crops/wheat.xml", wheat);
    const BaseGamePlan plan = compare();

    // The game's barley has no calendar to copy: the crop row covers a row that is not there.
    EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"crop:BARLEY", "crop:WHEAT", "calendar:WHEAT"}));
    EXPECT_EQ(row_of(plan, "crop:BARLEY")->covers, std::vector<std::string>{"calendar:BARLEY"});
    // There is no edit for the covered key either, so code that follows covers must expect keys
    // without a row.
    EXPECT_FALSE(plan.edits.contains("calendar:BARLEY"));

    // The map's wheat has none: the game's is added to the crop file's root.
    EXPECT_EQ(row_of(plan, "calendar:WHEAT")->status, "safe");
    const auto& edit = plan.edits.at("calendar:WHEAT").front();
    // With no section to replace, the edit has to be an insertion, and its fragment is the game's
    // section word for word.
    ASSERT_TRUE(std::holds_alternative<InsertChild>(edit.edit));
    EXPECT_EQ(std::get<InsertChild>(edit.edit).fragment, game_crop("WHEAT").growth);
    const std::string new_wheat = applied(plan, "calendar:WHEAT", "maps/crops/wheat.xml");
    EXPECT_EQ(growth_signature_of_text(new_wheat), growth_signature_of_text(game_text("foliage/wheat/wheat.xml")));
}

TEST_F(FruitTypesTest, StagesTheMapLacksBlockBothRows) {
    // No withered stage, and another calendar that the game's names withered in.
    test::GameCrop wheat = game_crop("WHEAT");
    // Without withered, cut moves from stage 6 to stage 5. A field painted with stage 5 would turn
    // from cut to withered under the game's crop.
    wheat.stages = {"green small", "green middle", "green big", "ripe", "cut"};
    wheat.growth = named_growth({6}, 10);
    add_map_crop("maps/crops/wheat.xml", wheat);
    const BaseGamePlan plan = compare();

    const BaseGameChoice* crop = row_of(plan, "crop:WHEAT");
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crop->changes, (Changes{{"Sowing", "Sep", "Sep Oct"}, {"Growth stages", "5 stages", "6 stages"}}));
    EXPECT_EQ(crop->status, "blocked");
    EXPECT_EQ(crop->reason,
              "The map i3d paints Wheat with maps/crops/wheat.xml, whose growth stages differ from the game's (stage 5 "
              "is cut where the game's crop has withered). The fields are painted with those stages, so they would "
              "mean other stages with the game's crop.");
    const BaseGameChoice* calendar = row_of(plan, "calendar:WHEAT");
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->status, "blocked");
    // Blocked for a reason of its own: the crop row fails on the painted stage numbers, this one
    // on a stage name in the game's calendar that the map's file cannot resolve.
    EXPECT_EQ(calendar->reason, "The game's calendar names stages maps/crops/wheat.xml does not have: withered.");
}

TEST_F(FruitTypesTest, TheFoliageTheMapI3dPaintsDecidesWhetherStagesFit) {
    const std::vector<std::string> game_stages = game_crop("WHEAT").stages;
    // Wheat is painted with a file that adds two stages after the game's; barley (registered by
    // its type's name, the file declaring none) with one whose third stage is another.
    test::GameCrop wheat_paint = game_crop("WHEAT");
    // Added at the end, the two stages leave the numbers of the others as they were, so painted
    // fields keep their meaning and the row stays safe.
    wheat_paint.stages.insert(wheat_paint.stages.end(), {"stubble", "tilled"});
    map.files.emplace_back("maps/foliage/wheatPaint.xml", test::game_crop_xml(wheat_paint));
    test::GameCrop barley_paint = game_crop("BARLEY");
    // Index 2 is the third stage, which the reason counts from one as stage 3.
    barley_paint.stages[2] = "green tall";
    map.files.emplace_back("maps/foliage/barleyPaint.xml",
                           replaced_everywhere(test::game_crop_xml(barley_paint), "fruitType", "fruitKind"));
    // The type name BARLEY appears twice. The first file declares WHEAT, and that name counts over
    // the type's; the second declares none, so the type's name is used. The paths start from the
    // maps folder, not from the mod's.
    map.i3d_body = test::foliage_i3d_body({{5,
                                            {{"BARLEY", "foliage/wheatPaint.xml"},
                                             {"BARLEY", "foliage/barleyPaint.xml"},
                                             {"wheatLayer", "foliage/wheatPaint.xml"}}}});
    for (const char* name : {"WHEAT", "BARLEY"}) {
        test::GameCrop crop = game_crop(name);
        // A setting has to differ or the crop would be listed as the same and have no row. The
        // stages in these crop files are the game's, so the verdicts come from the painted files
        // alone.
        crop.fruit_attributes = "shownOnMap=\"false\"";
        add_map_crop(std::string("maps/crops/") + name + ".xml", crop);
    }
    const BaseGamePlan plan = compare();

    const BaseGameChoice* wheat = row_of(plan, "crop:WHEAT");
    ASSERT_NE(wheat, nullptr);
    EXPECT_EQ(wheat->status, "safe");
    EXPECT_EQ(wheat->reason,
              "The map's extra stages (stubble, tilled) are no longer used: the game's crop does not make them.");
    const BaseGameChoice* barley = row_of(plan, "crop:BARLEY");
    ASSERT_NE(barley, nullptr);
    EXPECT_EQ(barley->status, "blocked");
    EXPECT_EQ(barley->reason,
              "The map i3d paints Barley with maps/foliage/barleyPaint.xml, whose growth stages differ from the game's "
              "(stage 3 is green tall where the game's crop has green big). The fields are painted with those stages, "
              "so they would mean other stages with the game's crop.");
}

TEST_F(FruitTypesTest, TheGamesFirstFileOfACropCountsAndTheBaseMapsMeadow) {
    // A second listed wheat and a listed meadow, both after the files they compete with.
    test::GameCrop second_wheat = game_crop("WHEAT");
    second_wheat.fruit_attributes = "shownOnMap=\"false\"";
    // Appended, so it is listed after the first wheat. If it counted, the map's plain copy below
    // would differ in shownOnMap and not be the same.
    game.crops.push_back({"foliage/wheat2/wheat.xml", second_wheat});
    test::GameCrop listed_meadow = game_crop("MEADOW");
    // Two stages set this meadow apart from the one it was copied from, so a match shows which
    // file was used.
    listed_meadow.stages = {"short", "long"};
    game.crops.push_back({"foliage/grass/meadow.xml", listed_meadow});
    // The EU meadow is a crop of its own name.
    for (test::GameCropFile& file : game.crops) {
        if (file.path.find("meadowEU") != std::string::npos) file.crop.name = "MEADOW_EU";
    }
    add_map_crop("maps/crops/wheat.xml", game_crop("WHEAT"));
    // Equal to the listed meadow, so finding it the same for both base maps shows that the listed
    // file is the one compared.
    add_map_crop("maps/crops/meadow.xml", listed_meadow);
    // Must follow the renaming above, as game_crop() searches by name.
    test::GameCrop eu_meadow = game_crop("MEADOW_EU");
    add_map_crop("maps/crops/meadowEU.xml", eu_meadow);

    // With mapUS the game has no MEADOW_EU, so the map's crop of that name is not listed. With
    // mapEU it is, under the title Meadow eu.
    EXPECT_EQ(compare("mapUS").same,
              (std::vector<std::string>{"Wheat (maps/crops/wheat.xml)", "Meadow (maps/crops/meadow.xml)"}));
    EXPECT_EQ(compare("mapEU").same,
              (std::vector<std::string>{"Wheat (maps/crops/wheat.xml)", "Meadow (maps/crops/meadow.xml)",
                                        "Meadow eu (maps/crops/meadowEU.xml)"}));
}

TEST_F(FruitTypesTest, AListInTheMapXmlItself) {
    test::GameCrop wheat = game_crop("WHEAT");
    wheat.fruit_attributes = "shownOnMap=\"false\" useForFieldMissions=\"true\"";
    // Added by hand because add_map_crop() would also enter it in the separate list file, and this
    // test wants the list inside map.xml.
    map.files.emplace_back("maps/crops/wheat.xml", test::game_crop_xml(wheat));
    // The first fruitTypes element has an empty filename and no entries; it must not hide the
    // second, which holds the list.
    map.map_xml_extra =
        "    <fruitTypes filename=\"\"/>\n"
        "    <fruitTypes>\n        <fruitType filename=\"maps/crops/wheat.xml\"/>\n    </fruitTypes>\n";
    const BaseGamePlan plan = compare();
    ASSERT_EQ(keys_of(plan), std::vector<std::string>{"crop:WHEAT"});
    EXPECT_EQ(plan.choices.front().file, "maps/map.xml");
    EXPECT_EQ(plan.choices.front().changes, (Changes{{"Shown on the map", "false", "true"}}));
    // The edit goes into map.xml itself, since that is where the entry stands.
    const std::string map_xml = applied(plan, "crop:WHEAT", "maps/map.xml");
    EXPECT_NE(map_xml.find("<fruitType filename=\"$data/foliage/wheat/wheat.xml\"/>"), std::string::npos) << map_xml;
}

}  // namespace
}  // namespace vrn
