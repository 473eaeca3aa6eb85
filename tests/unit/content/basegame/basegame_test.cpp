/*
 * Checks how a map is compared with the base game, from choosing the base map to the rows, edits
 * and JSON of the finished plan. The fixture holds a description of a fake game folder and of a
 * map; a test changes these first, then compare or plan_of writes both to a temporary folder,
 * locates them and runs the comparison. Later changes to the descriptions have no effect until the
 * next call. Rows are checked by key, while edits are checked by cutting their spans out of the
 * written files, so those files must stay unchanged until then.
 */
#include "core/content/basegame/basegame.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/content/basegame/compare.hpp"
#include "core/content/growth.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/content/game_folder.hpp"
#include "support/system/tempdir.hpp"
#include "support/content/base_game_rows.hpp"

namespace vrn {
namespace {

using Changes = std::vector<BaseGameChange>;

// One row of the table below; what is printed when the row fails.
struct BaseMapCase {
    const char* what;
    // Scanned as plain text, so a row may hold bare paths or several elements without a root.
    std::string map_xml;
    // Without a value no id was given, which is not the same as a given text that matches no id.
    std::optional<std::string> given;
    std::string_view expected;
};

// Mentions of "$data/maps/<id>/" are counted, and mapUS is kept unless another id has strictly
// more. With US 2, EU 1 and AS 2, AS only draws level with US, so mapUS stays. With US 0, EU 2 and
// AS 2, EU passes US first and AS does not pass EU, so the result is mapEU. A given text counts
// only if it equals an id exactly; otherwise the counting decides.
TEST(ChooseBaseMap, AGivenIdWinsElseTheMostNamedFolder) {
    const std::string eu = "<a f=\"$data/maps/mapEU/x.xml\"/>";
    const std::string as = "<a f=\"$data/maps/mapAS/x.xml\"/>";
    const std::string us = "<a f=\"$data/maps/mapUS/x.xml\"/>";
    const BaseMapCase cases[] = {
        {"a given id", eu + eu, "mapAS", "mapAS"},
        {"an id in another case is not an id", as, "mapeu", "mapAS"},
        {"a label is not an id", "", "Zielonka (EU)", "mapUS"},
        {"nothing named", "<map/>", std::nullopt, "mapUS"},
        {"EU twice, AS twice", eu + as + eu + as, std::nullopt, "mapEU"},
        {"AS must beat both", us + us + eu + as + as, std::nullopt, "mapUS"},
        {"AS ahead of both", us + eu + eu + as + as + as, std::nullopt, "mapAS"},
        {"a tie between US and EU stays US", us + eu, std::nullopt, "mapUS"},
        {"the folder needs its slash", "$data/maps/mapEU.xml $data/maps/mapEUx/", std::nullopt, "mapUS"},
        {"letter case counts", "$DATA/maps/mapEU/ $data/maps/mapeu/", std::nullopt, "mapUS"},
    };
    for (const BaseMapCase& c : cases) EXPECT_EQ(choose_base_map(c.map_xml, c.given), c.expected) << c.what;
}

// A map below dir/map compared with the fake game below dir/game.
class BaseGameTest : public ::testing::Test {
protected:
    // Holds game and map side by side, so one path prefix tells which side a file belongs to.
    test::TempDir dir;
    test::GameFolder game = test::sample_game_folder();
    test::ContentMap map;

    // Writes both folders on every call, even with with_game false; that flag only keeps the game
    // folder from being passed on when the map is located. A test that removes or damages a
    // written file must therefore do so after this call and then compare by hand.
    Result<BaseGamePlan> compare(std::optional<std::string> base_map = std::nullopt, bool with_game = true) {
        test::write_game_folder(dir / "game", game);
        test::write_content_map(dir / "map", map);
        const auto located =
            test::locate_content_map(dir / "map", with_game ? std::optional(dir / "game") : std::nullopt);
        return compare_with_base_game(located.files, located.env, base_map);
    }

    // For tests that expect a plan. A helper that returns a value cannot use the ASSERT macros, so
    // a failure is recorded with EXPECT and an empty plan is returned, which lets the calling test
    // go on without reading an absent result.
    BaseGamePlan plan_of(std::optional<std::string> base_map = std::nullopt) {
        auto plan = compare(std::move(base_map));
        EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error().message());
        return plan ? std::move(*plan) : BaseGamePlan();
    }

    // The text a row's single RemoveSpan edit takes out.
    std::string removed_text(const BaseGamePlan& plan, std::string_view key) {
        // at throws for a key without edits, which fails the test at once instead of yielding an
        // empty list whose front must not be read.
        const auto& edits = plan.edits.at(std::string(key));
        EXPECT_EQ(edits.size(), 1u);
        const auto* remove = std::get_if<RemoveSpan>(&edits.front().edit);
        // This text matches none of the expected beginnings, so a different kind of edit shows up
        // as a plain mismatch instead of a null access.
        if (remove == nullptr) return "(not a removal)";
        const std::string text = read_text(edits.front().path).value_or("");
        // The span is half-open: start is the first character taken out and end the first one
        // kept. With start 10 and end 14, four characters are returned.
        return text.substr(remove->start, remove->end - remove->start);
    }
};

using test::keys_of;
using test::row_of;

TEST_F(BaseGameTest, WithoutTheGameThePlanSaysWhyAndHasNoRows) {
    // Gives the map something to compare, so the empty lists below come from the game's side and
    // not from an empty map.
    map.fill_types = "<fillType name=\"WHEAT\" title=\"mine\"/>";
    // The game folder is on disk after this call although the comparison was not told about it;
    // the second half of the test builds on that.
    auto no_game_folder = compare("mapEU", false);
    // A game folder without the game's fill type list counts as missing too.
    std::filesystem::remove(dir / "game/data/maps/maps_fillTypes.xml");
    // Located by hand, because another call of compare would write the removed list again.
    const auto located = test::locate_content_map(dir / "map", dir / "game");
    auto no_fill_list = compare_with_base_game(located.files, located.env, "mapEU");

    for (const auto* plan : {&no_game_folder, &no_fill_list}) {
        ASSERT_TRUE(plan->has_value());
        EXPECT_EQ((*plan)->problem, std::string(kNoGameFolderProblem));
        // The base map is still settled when nothing can be compared, here from the given id.
        EXPECT_EQ((*plan)->base_map, "mapEU");
        EXPECT_TRUE((*plan)->choices.empty());
        EXPECT_TRUE((*plan)->same.empty());
        EXPECT_TRUE((*plan)->edits.empty());
    }
}

TEST_F(BaseGameTest, APlanInJsonCarriesTheBaseMapsAndWhatIsNeverSwitched) {
    auto plan = compare(std::nullopt, false);
    ASSERT_TRUE(plan.has_value());
    // The ordered kind keeps keys in the order they were added, so comparing the dumped texts also
    // checks the order of the fields. The expected text is parsed and dumped again only to drop
    // its line breaks and indents.
    const nlohmann::ordered_json json = *plan;
    EXPECT_EQ(json.dump(), nlohmann::ordered_json::parse(R"json({"base_map":"mapUS",
                "base_maps":[["mapUS","Riverbend Springs (US)"],["mapEU","Zielonka (EU)"],["mapAS","Hutan Pantai (Asia)"]],
                "choices":[],"same":[],
                "never":[
                  {"title":"Field ground","reason":"It has to match the map's ground layer and i3d. The Map setup tab's Field work directions card changes it safely."},
                  {"title":"Weeds","reason":"The game's weed file points at the weed layer of the game's own map."},
                  {"title":"Ambient sounds","reason":"The game's sound file places its sounds at spots on the game's own map."},
                  {"title":"Tip-on-ground types","reason":"Heaps lying on the map are stored by number; taking types out would renumber them."},
                  {"title":"Store items, farmlands, fields, AI, collectibles","reason":"They belong to this map's own buildings and land."}],
                "problem":"The game folder is not set in Settings (or its data folder is not there), so the map cannot be compared with the game."})json")
                               .dump());

    BaseGamePlan with_row;
    // The trailing empty list means no edits. Fields left out here, such as about and needs, show
    // their defaults in the JSON below, where status comes out as "safe".
    add_choice(with_row,
               {.key = "fill:OAT",
                .group = "fills",
                .title = "Oat",
                .action = "Take it out",
                .changes = {{"Weight per litre", "0.9", "0.78"}},
                .file = "maps/f.xml",
                .covers = {"price:OAT"}},
               {});
    // Const matters here: on a changeable JSON object, operator[] adds an absent key as null, and
    // the check for a null problem would then pass even if the field were never written.
    const nlohmann::ordered_json row_json = with_row;
    EXPECT_EQ(row_json["problem"], nullptr);
    EXPECT_EQ(row_json["choices"][0].dump(),
              R"({"key":"fill:OAT","group":"fills","title":"Oat","about":"","action":"Take it out",)"
              R"("changes":[{"what":"Weight per litre","map":"0.9","game":"0.78"}],"status":"safe","reason":"",)"
              R"("file":"maps/f.xml","covers":["price:OAT"],"needs":[]})");
}

// Rows and edits are kept differently. A repeated key adds a second row, giving two choices, but
// its edits take the place of the earlier ones, so only the change to b.xml is left and nothing
// from a.xml is carried along.
TEST(AddChoice, TheLaterRecordOfAKeyReplacesTheEdits) {
    BaseGamePlan plan;
    add_choice(plan, {.key = "file:npcs"}, {{"/m/a.xml", RemoveSpan{1, 2}}});
    add_choice(plan, {.key = "file:npcs"}, {{"/m/b.xml", SetAttribute{3, "filename", "$data/x.xml"}}});
    ASSERT_EQ(plan.choices.size(), 2u);
    ASSERT_EQ(plan.edits.size(), 1u);
    EXPECT_EQ(plan.edits.at("file:npcs"),
              (std::vector<FileEdit>{{"/m/b.xml", SetAttribute{3, "filename", "$data/x.xml"}}}));
}

TEST_F(BaseGameTest, AMapThatCannotBeReadIsAnError) {
    test::write_game_folder(dir / "game", game);
    test::write_content_map(dir / "map", map);
    // Must come before the removals: the map is located while its files exist, so the failures
    // below arise in the comparison itself and not in locating the map.
    const auto located = test::locate_content_map(dir / "map", dir / "game");

    std::filesystem::remove(dir / "map/modDesc.xml");
    EXPECT_FALSE(compare_with_base_game(located.files, located.env, std::nullopt).has_value());

    // modDesc.xml stays removed from the step before, so both files are gone at this point.
    std::filesystem::remove(dir / "map/maps/map.xml");
    auto missing = compare_with_base_game(located.files, located.env, std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, CoreError::Kind::Io);
}

// The game's fill types of the fill tests, and the map's list against them.
class FillTypesTest : public BaseGameTest {
protected:
    // Runs before each test body, so a test states only the map's side. Only the fill types are
    // replaced; the rest of the sample game folder stays. The prices 0.32, 0.30, 0.45 and 0.2 are
    // what the expected changes are measured against.
    void SetUp() override {
        game.fill_types =
            test::game_fill_type("WHEAT", "0.32") + test::game_fill_type("BARLEY", "0.30") +
            test::game_fill_type("OAT", "0.45") +
            "<fillType name=\"POTATO\" isPalletType=\"true\"><economy pricePerLiter=\"0.2\"/></fillType>\n";
    }
};

// An entry can give up to two rows: "fill:" for the whole entry and "price:" for its prices. Rows
// follow the map's list, with the fill row ahead of the price row of the same type. An entry that
// only differs in its prices gets just the price row, and one whose prices match gets just the
// fill row.
TEST_F(FillTypesTest, EachEntryTheMapSetsDifferentlyGetsItsRows) {
    map.fill_types =
        // The game's wheat written otherwise: lower-case name, 0.320, the l10n and icon in other cases.
        test::game_fill_type("wheat", "0.320") +
        // Three months of the price curve differ, nothing else.
        test::game_fill_type("BARLEY", "0.30",
                             {"1.0", "1.1", "1.2", "1.0", "1.0", "1.0", "1.0", "0.8", "1.0", "1.0", "1.0", "1.0"}) +
        // A unit the game does not set, another weight and another price.
        "<fillType name=\" Oat \" title=\"$l10n_fillType_OAT\" showOnPriceTable=\"true\" isBulkType=\"true\" unitShort=\"l\">\n"
        "    <physics massPerLiter=\"0.9\" maxPhysicalSurfaceAngle=\"30\"/>\n"
        "    <economy pricePerLiter=\"0.5\">" +
        test::economy_factors({}) +
        "</economy>\n"
        "    <image hud=\"$data/fillTypes/OAT/hud.png\"/>\n"
        "</fillType>\n"
        // Omits the pallet flag the game sets; sets the bulk flag the game omits to false.
        "<fillType name=\"POTATO\" isBulkType=\"false\"><economy pricePerLiter=\"0.2\"/></fillType>\n"
        // The map's own fill type, and an entry without a name.
        "<fillType name=\"CHEESE\" unitShort=\"kg\"/>\n<fillType title=\"nameless\"/>\n";
    const BaseGamePlan plan = plan_of();
    const std::string rel = "maps/config/fillTypes.xml";

    // CHEESE is not in the game's list and the last entry has no name, so neither has anything to
    // be compared with and neither gives a row.
    EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"price:BARLEY", "fill:OAT", "price:OAT", "fill:POTATO"}));
    // Only an entry equal in value is listed here; 0.320 against 0.32 and a lower-case name do not
    // count as differences.
    EXPECT_EQ(plan.same, std::vector<std::string>{"Wheat (maps/config/fillTypes.xml)"});

    // The curve is summed up as a count of months instead of twelve changes. The values 1.1, 1.2
    // and 0.8 are the three that differ; the price per litre is equal and so is not mentioned.
    const BaseGameChoice barley{.key = "price:BARLEY",
                                .group = "prices",
                                .title = "Barley",
                                .action = "Take the map's prices for BARLEY out of " + rel,
                                .changes = {{"Price through the year", "3 of 12 months differ", "the game's curve"}},
                                .file = rel};
    EXPECT_EQ(*row_of(plan, "price:BARLEY"), barley);
    // Nothing but prices differs here, so the edit takes out the whole entry and not just its
    // economy element.
    EXPECT_TRUE(removed_text(plan, "price:BARLEY").starts_with("<fillType name=\"BARLEY\""));
    EXPECT_TRUE(removed_text(plan, "price:BARLEY").ends_with("</fillType>"));

    // Shared by both oat rows: the fill row repeats the price change because removing the whole
    // entry removes the prices too.
    const Changes oat_prices = {{"Price per litre", "0.5", "0.45"}};
    // The name " Oat " is trimmed and upper-cased for the key, while the edit still finds the
    // entry as written. Covers names the price row, whose text lies inside the text this row
    // removes, so the two edits overlap.
    const BaseGameChoice oat{.key = "fill:OAT",
                             .group = "fills",
                             .title = "Oat",
                             .action = "Take the map's entry for OAT out of " + rel + ", so the game's values apply",
                             .changes = {{"Unit", "l", "not set"}, {"Weight per litre", "0.9", "0.78"}, oat_prices[0]},
                             .file = rel,
                             .covers = {"price:OAT"}};
    EXPECT_EQ(*row_of(plan, "fill:OAT"), oat);
    EXPECT_TRUE(removed_text(plan, "fill:OAT").starts_with("<fillType name=\" Oat \""));
    EXPECT_EQ(row_of(plan, "price:OAT")->changes, oat_prices);
    EXPECT_TRUE(row_of(plan, "price:OAT")->covers.empty());
    // With the entry's own row beside it, the price row takes out only the prices.
    EXPECT_TRUE(removed_text(plan, "price:OAT").starts_with("<economy pricePerLiter=\"0.5\">"));
    EXPECT_TRUE(removed_text(plan, "price:OAT").ends_with("</economy>"));

    // A flag the map leaves out reads as false, which differs from the game's true. The same rule
    // makes isBulkType="false" equal to the game's absent flag, so it adds no change.
    EXPECT_EQ(row_of(plan, "fill:POTATO")->changes, (Changes{{"Comes on pallets", "false", "true"}}));
    // The price is 0.2 on both sides, so there is no price row to cover.
    EXPECT_TRUE(row_of(plan, "fill:POTATO")->covers.empty());
    EXPECT_EQ(plan.edits.at("fill:POTATO").front().path, dir / "map" / rel);
}

// With the list written directly into map.xml, both the file shown in the row and the path of the
// edit must point at map.xml. The values appear as written, so the game's price reads 0.30 and not
// 0.3.
TEST_F(FillTypesTest, AListInsideTheMapXmlIsComparedThere) {
    map.map_xml_extra = "    <fillTypes>\n" + test::game_fill_type("BARLEY", "0.31") + "    </fillTypes>\n";
    const BaseGamePlan plan = plan_of();
    ASSERT_EQ(keys_of(plan), std::vector<std::string>{"price:BARLEY"});
    EXPECT_EQ(plan.choices[0].file, "maps/map.xml");
    EXPECT_EQ(plan.choices[0].changes, (Changes{{"Price per litre", "0.31", "0.30"}}));
    EXPECT_EQ(plan.edits.at("price:BARLEY").front().path, dir / "map/maps/map.xml");
    EXPECT_TRUE(removed_text(plan, "price:BARLEY").starts_with("<fillType name=\"BARLEY\""));
}

// A list that does not parse, on either side, leads to a plan without rows and not to an error;
// plan_of itself checks that a plan came back.
TEST_F(FillTypesTest, ListsThatCannotBeComparedArePassedOver) {
    map.fill_types = test::game_fill_type("BARLEY", "0.31");
    // The map's barley price of 0.31 differs from the game's 0.30, so a readable game list would
    // have given a row.
    game.fill_types += "<broken";
    EXPECT_TRUE(plan_of().choices.empty());

    // Brings back an intact game folder, so that in the second half only the map's list is broken.
    game = test::sample_game_folder();
    map.fill_types.clear();
    map.files.push_back({"maps/config/fillTypes.xml", "<map><fillTypes><fillType name=\"BARLEY\""});
    map.map_xml_extra = "    <fillTypes filename=\"maps/config/fillTypes.xml\"/>\n";
    EXPECT_TRUE(plan_of().choices.empty());
}

class SprayTypesTest : public BaseGameTest {
protected:
    // Sets both halves of what the comparison follows: the reference in map.xml and the file it
    // names. The file is appended to the map's files, so call this once per test.
    void set_map_sprays(std::string_view entries) {
        map.map_xml_extra = "    <sprayTypes filename=\"maps/config/sprayTypes.xml\"/>\n";
        map.files.push_back(
            {"maps/config/sprayTypes.xml", "<map>\n<sprayTypes>\n" + std::string(entries) + "</sprayTypes>\n</map>\n"});
    }
};

TEST_F(SprayTypesTest, OnlyTheRatesKindsAndGroundsTheMapSetsAreCompared) {
    // The game knows SLURRY but sets nothing for it, which gives a case where the game's side is
    // "not set".
    game.spray_types += "<sprayType name=\"SLURRY\"/>\n";
    // LIME repeats the game's values, HERBICIDE sets only a weight, which is not compared, and
    // ROCKS is unknown to the game, so these three give no row. The blank rate of SLURRY counts as
    // not set, leaving its kind as the only change. The kind of MANURE differs from the game's
    // only in letter case, which is no change.
    set_map_sprays(
        "<sprayType name=\"fertilizer\" litersPerSecond=\"0.012\" type=\"FERTILIZER\"/>\n"
        "<sprayType name=\"LIME\" litersPerSecond=\"0.09\" type=\"lime\" sprayGroundType=\"LIME\"/>\n"
        "<sprayType name=\"HERBICIDE\" weight=\"2\"/>\n"
        "<sprayType name=\"MANURE\" sprayGroundType=\"LIQUIDMANURE\" type=\"fertilizer\" litersPerSecond=\"0.3\"/>\n"
        "<sprayType name=\"SLURRY\" type=\"FERTILIZER\" litersPerSecond=\" \"/>\n"
        "<sprayType name=\"ROCKS\" litersPerSecond=\"1\"/>\n");
    const BaseGamePlan plan = plan_of();
    EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"spray:FERTILIZER", "spray:MANURE", "spray:SLURRY"}));
    // Sprays without changes are not listed as the same either.
    EXPECT_TRUE(plan.same.empty());

    const BaseGameChoice fertilizer{.key = "spray:FERTILIZER",
                                    .group = "sprays",
                                    .title = "Fertilizer",
                                    .action = "Take the map's entry for FERTILIZER out of maps/config/sprayTypes.xml",
                                    .changes = {{"Spray rate (l/s)", "0.012", "0.0060"}},
                                    .file = "maps/config/sprayTypes.xml"};
    EXPECT_EQ(*row_of(plan, "spray:FERTILIZER"), fertilizer);
    // The key is upper case, but the removed text keeps the map's own spelling.
    EXPECT_EQ(removed_text(plan, "spray:FERTILIZER"),
              "<sprayType name=\"fertilizer\" litersPerSecond=\"0.012\" type=\"FERTILIZER\"/>");
    EXPECT_EQ(row_of(plan, "spray:MANURE")->changes,
              (Changes{{"Spray rate (l/s)", "0.3", "0.1800"}, {"Ground it leaves", "LIQUIDMANURE", "MANURE"}}));
    EXPECT_EQ(row_of(plan, "spray:SLURRY")->changes, (Changes{{"Kind", "FERTILIZER", "not set"}}));
}

TEST_F(SprayTypesTest, WithoutTheGamesSprayListThereIsNothingToCompare) {
    set_map_sprays("<sprayType name=\"LIME\" litersPerSecond=\"1\"/>\n");
    // This list parses but holds no sprayTypes element, so it is the absent list that is tested
    // and not broken XML.
    game.files.push_back({"data/maps/maps_sprayTypes.xml", "<map/>"});
    EXPECT_TRUE(plan_of().choices.empty());
}

// The fake game folder reads as the comparisons expect the game's files to read.
TEST(FakeGameFolder, CropsAndBaseMapsReadLikeTheGames) {
    test::TempDir dir;
    test::write_game_folder(dir.path(), test::sample_game_folder());
    const std::filesystem::path data = dir / "data";

    auto wheat_text = read_game_file(data, "foliage/wheat/wheat.xml");
    ASSERT_TRUE(wheat_text.has_value());
    auto wheat = parse_xml(*wheat_text, "foliage");
    ASSERT_TRUE(wheat.has_value());
    EXPECT_EQ(child_element(wheat->root(), "fruitType").attribute("name"), "WHEAT");
    EXPECT_EQ(child_element(wheat->root(), "foliageLayer").attribute("numDensityMapChannels"), "10");
    const GrowthCalendar calendar = read_growth_calendar(*wheat);
    EXPECT_TRUE(calendar.planting[6] && calendar.planting[7] && !calendar.planting[0]);
    EXPECT_TRUE(calendar.harvest[10]);

    // An unreadable file becomes an empty text, which then fails to parse and is reported by the
    // assertion below.
    auto fruit_list = parse_xml(read_game_file(data, "maps/maps_fruitTypes.xml").value_or(""), "list");
    ASSERT_TRUE(fruit_list.has_value());
    std::vector<std::string> listed;
    for (XmlNode entry : child_elements_named(walk_xml_path(fruit_list->root(), "fruitTypes"), "fruitType")) {
        listed.emplace_back(entry.attribute("filename").value_or(""));
        // An entry without a filename is listed as an empty text, for which game_data_path gives
        // no path, so it fails here too.
        EXPECT_TRUE(path_is_file(game_data_path(data, listed.back()).value_or(""))) << listed.back();
    }
    // Without this count the loop would also pass on an empty list.
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_TRUE(path_is_file(data / "foliage/meadow/meadowAS/meadowAS.xml"));

    for (const BaseMap& base : BASE_MAPS) {
        const std::string id(base.id);
        auto map_xml = parse_xml(read_game_file(data, "maps/" + id + "/" + id + ".xml").value_or(""), "base map.xml");
        ASSERT_TRUE(map_xml.has_value()) << id;
        for (const char* element : {"environment", "npcs", "wildlife", "bales", "motionPathEffects", "farmlands"}) {
            const auto ref = walk_xml_path(map_xml->root(), element).attribute("filename").value_or("");
            // The id is part of the expected beginning, so a base map that points into another
            // base map's folder fails.
            EXPECT_TRUE(ref.starts_with("$data/maps/" + id + "/")) << id << " " << element;
            EXPECT_TRUE(path_is_file(game_data_path(data, ref).value_or(""))) << id << " " << element;
        }
    }
}

// A file counts as the map's own only if its reference leads into the map folder and a regular
// file is there. Both a plain path and one with $mapdir$ in front lead to the same file.
TEST_F(BaseGameTest, OwnMapFileIsAFileOfTheMapThatIsThere) {
    // The second file is there only so that maps/config/folder exists; element d then names a real
    // folder, which must be turned down because it is not a file.
    map.files = {{"maps/config/npcs.xml", "<npcs/>"}, {"maps/config/folder/keep.txt", ""}};
    test::write_game_folder(dir / "game", game);
    test::write_content_map(dir / "map", map);
    const auto located = test::locate_content_map(dir / "map", dir / "game");
    auto doc = parse_xml(
        "<map><a filename=\"maps/config/npcs.xml\"/><b filename=\"$data/maps/mapUS/config/npcs.xml\"/>"
        "<c filename=\"maps/config/none.xml\"/><d filename=\"maps/config/folder\"/><e/>"
        "<f filename=\"$mapdir$/maps/config/npcs.xml\"/><g filename=\"../outside.xml\"/></map>",
        "map.xml");
    ASSERT_TRUE(doc.has_value());
    const XmlNode root = doc->root();
    EXPECT_EQ(own_map_file(located.files, located.env, child_element(root, "a")), dir / "map/maps/config/npcs.xml");
    EXPECT_EQ(own_map_file(located.files, located.env, child_element(root, "f")), dir / "map/maps/config/npcs.xml");
    // In turn: a file of the game, a file that does not exist, a folder, an element without a
    // filename, a path leading out of the map folder, and an element that is not in the document,
    // so the lookup is given an empty node.
    for (const char* tag : {"b", "c", "d", "e", "g", "missing"}) {
        EXPECT_FALSE(own_map_file(located.files, located.env, child_element(root, tag)).has_value()) << tag;
    }
}

}  // namespace
}  // namespace vrn
