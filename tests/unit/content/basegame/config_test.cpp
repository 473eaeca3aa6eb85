/*
 * Runs compare_config_files on small maps and checks the rows and edits it puts into a
 * BaseGamePlan. A test describes the map in memory, writes it and a fake game to a temporary
 * folder, locates the map there and then compares, so the description must be finished before the
 * write. Rows are recognised by keys such as file:shop, and the plan's edits are looked up by the
 * same keys. The table tests build a new folder for each case so that no file of one case shows up
 * in the next.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/content/basegame/basegame.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/content/game_folder.hpp"
#include "support/system/tempdir.hpp"
#include "support/content/base_game_rows.hpp"

namespace vrn {
namespace {

// A map below dir/map whose config files are compared with the fake game below dir/game.
class ConfigFilesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::GameFolder game = test::sample_game_folder();
    test::ContentMap map;

    // The map XML names `element` with the map's own file maps/config/{element}.xml holding `text`.
    void own_file(std::string_view element, std::string_view text) {
        // One relative path serves both the reference in the XML and the file on disk, so the two
        // agree: "shop" gives maps/config/shop.xml.
        const std::string path = fmt::format("maps/config/{}.xml", element);
        // Appended, not assigned: the elements stand in the map XML in the order of the calls, and
        // a test can add raw lines of its own in between.
        map.map_xml_extra += fmt::format("    <{} filename=\"{}\"/>\n", element, path);
        map.files.emplace_back(path, std::string(text));
    }

    // Has to come before run(), which works on the disk alone. Later changes to `game` or `map`
    // have no effect until this is called again.
    void write() {
        test::write_game_folder(dir / "game", game);
        test::write_content_map(dir / "map", map);
    }

    // Compares the written map; the plan, or the error.
    Result<BaseGamePlan> run(std::string_view base_map = "mapUS") {
        // Located anew on each call, so a test can change or remove files between two runs.
        const auto located = test::locate_content_map(dir / "map", dir / "game");
        const std::string text = read_text(located.files.map_xml).value_or("");
        BaseGamePlan plan;
        auto status = compare_config_files(located.files, located.env, dir / "game/data", text, base_map, plan);
        // The plan is dropped on an error. A test that wants to see what a failed comparison left
        // in it must call compare_config_files itself.
        if (!status) return fail(std::move(status.error()));
        return plan;
    }

    // Writes and compares in one step. A failed comparison is recorded with its message and yields
    // an empty plan; ASSERT would not compile here, as it can only leave a function that returns
    // nothing.
    BaseGamePlan plan_of(std::string_view base_map = "mapUS") {
        write();
        auto plan = run(base_map);
        EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error().message());
        return plan ? std::move(*plan) : BaseGamePlan();
    }
};

using test::keys_of;

// The value expected in the XML, not a path on disk: mapEU and shop give
// $data/maps/mapEU/config/shop.xml. On disk $data stands for dir/game/data.
std::string game_file(std::string_view base_map, std::string_view element) {
    return fmt::format("$data/maps/{}/config/{}.xml", base_map, element);
}

// Runs with mapEU instead of the default, so a base map id that was not passed on into the edit
// and the texts would show.
TEST_F(ConfigFilesTest, EachOwnFileGetsARowThatPointsItAtTheBaseMapsFile) {
    // Written in another order than the rows are listed; two elements do not name a file of the map.
    own_file("shop", "<shop/>");
    own_file("gameplayHints", "<gameplayHints/>");
    own_file("environment", "<environment><latitude>10</latitude></environment>");
    // None of these three may give a row: the first already points into the game's data, the
    // second names a file that is not written, and the third names a folder, which exists because
    // the files above lie in it.
    map.map_xml_extra +=
        "    <licensePlates filename=\"$data/maps/mapUS/config/licensePlates.xml\"/>\n"
        "    <helpline filename=\"maps/config/missingHelp.xml\"/>\n"
        "    <npcs filename=\"maps/config\"/>\n";
    const BaseGamePlan plan = plan_of("mapEU");

    EXPECT_EQ(keys_of(plan), (std::vector<std::string>{"file:environment", "file:gameplayHints", "file:shop"}));
    EXPECT_TRUE(plan.same.empty());
    const std::string game_value = game_file("mapEU", "environment");
    const BaseGameChoice weather{.key = "file:environment",
                                 .group = "files",
                                 .title = "Weather and seasons",
                                 .about = "Weather by season, temperatures, day length (latitude), the sky.",
                                 .action = "Point <environment> in maps/map.xml at " + game_value,
                                 .changes = {{"File", "maps/config/environment.xml", game_value}},
                                 .status = "safe",
                                 .reason = "The weather, seasons and day length of mapEU come with it.",
                                 .file = "maps/map.xml"};
    // The whole row is compared, so a field left out of the expected value, such as covers, must
    // still hold its default.
    EXPECT_EQ(plan.choices[0], weather);
    const BaseGameChoice hints = plan.choices[1];
    EXPECT_EQ(hints.title, "Loading screen hints");
    EXPECT_EQ(hints.about, "The tips shown while the map loads.");
    EXPECT_EQ(hints.status, "safe");
    EXPECT_EQ(hints.reason, "");

    // The edit sets the filename of the map XML's own element.
    const auto& edits = plan.edits.at("file:environment");
    ASSERT_EQ(edits.size(), 1u);
    const auto located = test::locate_content_map(dir / "map", dir / "game");
    EXPECT_EQ(edits[0].path, located.files.map_xml);
    const auto* set = std::get_if<SetAttribute>(&edits[0].edit);
    // get_if gives null for another kind of edit; the test must stop here, before `set` is used.
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->name, "filename");
    EXPECT_EQ(set->value, game_value);
    const std::string text = read_text(located.files.map_xml).value_or("");
    // The offset counts from the start of the map XML and marks the element's opening bracket.
    // "<environment" is 12 characters long, the bracket and 11 letters.
    EXPECT_EQ(text.substr(set->offset, 12), "<environment");
}

TEST_F(ConfigFilesTest, APlainCopyOfTheGamesFileIsSafeWhateverElseItWouldSay) {
    // Differs from the game's only by white space at the ends; the farmlands name an NPC the game lacks.
    own_file("npcs",
             "\n\n  <?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n<npcs>\n"
             "    <npc name=\"FORESTER\" title=\"$l10n_npc_forester\"/>\n    <npc name=\"ALEX\"/>\n"
             "    <npc name=\"MAYOR\"/>\n</npcs>\n\n\t");
    // BOB would block the npcs row if the file were not a copy, as the next test shows. The
    // farmlands file is the map's own too, yet gets no row.
    own_file("farmlands", "<map><farmlands><farmland id=\"1\" npcName=\"BOB\"/></farmlands></map>");
    const BaseGamePlan plan = plan_of();
    ASSERT_EQ(keys_of(plan), std::vector<std::string>{"file:npcs"});
    EXPECT_EQ(plan.choices[0].status, "safe");
    EXPECT_EQ(plan.choices[0].reason, "The map's file is a plain copy of the game's.");
}

// One map for the NPC check: who owns its farmland, and what the npcs row must say about it.
struct NpcCase {
    const char* what;
    std::string farmlands;  // the map XML's <farmlands> element; its own file when `farmland_text` is set
    // When empty, no farmlands file is written, whatever the element above names.
    std::string farmland_text;
    // Removes the game's npcs.xml after writing, which leaves no names to check the owners
    // against.
    bool without_game_npcs;
    std::string status;
    std::string reason;
};

// An owner blocks the row when the game's NPC file lacks the name. The map's own file lists only
// BOB, yet GHOST and ZED are reported too, so its list does not limit the names.
TEST_F(ConfigFilesTest, NpcsAreBlockedWhileFarmlandBelongsToAnNpcOnlyTheMapHas) {
    const std::string own_farmlands = "    <farmlands filename=\"maps/config/farmlands.xml\"/>\n";
    // In the first case "bob", "BOB " and "Forester" are trimmed and upper-cased; BOB is then
    // named once and FORESTER is found in the game's file. In the last case there is nothing to
    // find them in, so both owners count, and they are listed in alphabetical order, not in that
    // of the file.
    const NpcCase cases[] = {
        {"names in any case and with blanks", own_farmlands,
         "<map><farmlands><farmland npcName=\"bob\"/><farmland npcName=\"BOB \"/>"
         "<farmland npcName = \"Forester\"/></farmlands></map>",
         false, "blocked", "Farmlands are owned by NPCs only the map's file has: BOB."},
        {"names in comments count", own_farmlands,
         "<map><farmlands><!-- <farmland npcName=\"GHOST\"/> --><farmland npcName=\"ZED\"/><farmland npcName=\"ALEX\"/>"
         "</farmlands></map>",
         false, "blocked", "Farmlands are owned by NPCs only the map's file has: GHOST, ZED."},
        {"every owner is the game's", own_farmlands, "<map><farmlands><farmland npcName=\"mayor\"/></farmlands></map>",
         false, "safe", ""},
        {"the game's farmlands", "    <farmlands filename=\"$data/maps/mapUS/config/farmlands.xml\"/>\n", "", false,
         "safe", ""},
        {"farmlands that cannot be read", "    <farmlands filename=\"maps/config/noFarmlands.xml\"/>\n", "", false,
         "safe", ""},
        {"no farmlands", "", "", false, "safe", ""},
        {"the game's NPC file cannot be read", own_farmlands,
         "<map><farmlands><farmland npcName=\"FORESTER\"/><farmland npcName=\"ALEX\"/></farmlands></map>", true,
         "blocked", "Farmlands are owned by NPCs only the map's file has: ALEX, FORESTER."},
    };
    for (const NpcCase& c : cases) {
        test::TempDir case_dir;
        // own_file() appends, so the map must be emptied or the elements of earlier cases would
        // stay in its XML.
        map = {};
        // Differs from the game's file on purpose: a plain copy would be safe before any owner
        // mattered.
        own_file("npcs", "<npcs><npc name=\"BOB\"/></npcs>");
        map.map_xml_extra += c.farmlands;
        if (!c.farmland_text.empty()) map.files.emplace_back("maps/config/farmlands.xml", c.farmland_text);
        test::write_game_folder(case_dir / "game", game);
        test::write_content_map(case_dir / "map", map);
        if (c.without_game_npcs) std::filesystem::remove(case_dir / "game/data/maps/mapUS/config/npcs.xml");
        const auto located = test::locate_content_map(case_dir / "map", case_dir / "game");
        BaseGamePlan plan;
        ASSERT_TRUE(compare_config_files(located.files, located.env, case_dir / "game/data",
                                         read_text(located.files.map_xml).value_or(""), "mapUS", plan))
            << c.what;
        ASSERT_EQ(keys_of(plan), std::vector<std::string>{"file:npcs"}) << c.what;
        EXPECT_EQ(plan.choices[0].status, c.status) << c.what;
        EXPECT_EQ(plan.choices[0].reason, c.reason) << c.what;
    }
}

// One own file with a list of entries; `element` gives both the file's name and the row's expected
// key.
struct EntryListCase {
    const char* what;
    std::string element;
    std::string text;  // the map's own file
    std::string status;
    std::string reason;
};

// Entries are compared by bare file name, in lower case and without blanks: "
// objects\RoundBale125.XML " becomes roundbale125.xml. References into $data are skipped. A name
// the game lacks gives a caution, and in the first case the squarebale120.xml the game does have
// is then not mentioned. Names the game has are safe for bales but a caution for
// motionPathEffects.
TEST_F(ConfigFilesTest, EntryListsSayWhatOfTheMapsOwnGoes) {
    const EntryListCase cases[] = {
        {"an own bale", "bales",
         "<map><bales><bale filename=\"data/bales/SquareBale120.xml\"/><bale filename=\"my/bigBale.xml\"/></bales></map>",
         "caution", "The map's own bales go: bigbale.xml."},
        {"copies of the game's bales", "bales",
         "<map><bales><bale filename=\" objects\\RoundBale125.XML \"/><bale filename=\"$data/objects/bales/x.xml\"/>"
         "<bale filename=\"squarebale120.xml\"/></bales></map>",
         "safe", "The map's copies of the game's roundbale125.xml, squarebale120.xml are replaced by the game's."},
        {"copies of the game's crop animations", "motionPathEffects",
         "<motionPathEffects><motionPathEffect filename=\"effects/Wheat.xml\"/></motionPathEffects>", "caution",
         "The map has its own versions of wheat.xml; they may animate the map's own crops, which would then lose "
         "those animations."},
        {"an empty reference counts, game references and entries without one do not", "wildlife",
         "<wildlife><species filename=\"$data/animals/wildlife/fox/fox.xml\"/><species/>"
         "<group><species filename=\"\"/></group><species filename=\"wolf.xml\"/></wildlife>",
         "caution", "The map's own animals go: , wolf.xml."},
        {"no entries", "wildlife", "<wildlife/>", "safe", ""},
        {"a file that does not parse", "bales", "<map><bales>", "safe", ""},
    };
    for (const EntryListCase& c : cases) {
        test::TempDir case_dir;
        map = {};
        own_file(c.element, c.text);
        test::write_game_folder(case_dir / "game", game);
        test::write_content_map(case_dir / "map", map);
        const auto located = test::locate_content_map(case_dir / "map", case_dir / "game");
        BaseGamePlan plan;
        // Must succeed even for the own file that does not parse; only the map XML itself has to
        // be well formed.
        ASSERT_TRUE(compare_config_files(located.files, located.env, case_dir / "game/data",
                                         read_text(located.files.map_xml).value_or(""), "mapUS", plan))
            << c.what;
        ASSERT_EQ(plan.choices.size(), 1u) << c.what;
        EXPECT_EQ(plan.choices[0].key, "file:" + c.element) << c.what;
        EXPECT_EQ(plan.choices[0].status, c.status) << c.what;
        EXPECT_EQ(plan.choices[0].reason, c.reason) << c.what;
    }
}

TEST_F(ConfigFilesTest, ABaseMapWithoutItsXmlGivesNoRows) {
    own_file("shop", "<shop/>");
    own_file("npcs", "<npcs/>");
    write();
    std::filesystem::remove(dir / "game/data/maps/mapAS/mapAS.xml");
    // A base map that cannot be read is no error, it only leaves nothing to point at.
    auto missing = run("mapAS");
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->choices.empty());

    // An id that is not one of the game's base maps is not looked up at all.
    test::write_bytes(dir / "game/data/maps/mapXX/mapXX.xml",
                      "<map><shop filename=\"" + game_file("mapUS", "shop") + "\"/></map>");
    // The XML just written gives shop a filename, so an empty plan comes from the id and not from
    // a lacking reference.
    auto unknown = run("mapXX");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_TRUE(unknown->choices.empty());

    // The base map's element without a filename gives no row either.
    test::write_bytes(dir / "game/data/maps/mapUS/mapUS.xml",
                      "<map><shop/><npcs filename=\"" + game_file("mapUS", "npcs") + "\"/></map>");
    // Only the element without a filename is left out; npcs, which has one, still gets its row.
    auto partial = run("mapUS");
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(keys_of(*partial), std::vector<std::string>{"file:npcs"});
}

TEST_F(ConfigFilesTest, AMapXmlThatDoesNotParseIsAnErrorAndAddsNothing) {
    own_file("shop", "<shop/>");
    write();
    const auto located = test::locate_content_map(dir / "map", dir / "game");
    BaseGamePlan plan;
    // The broken text is handed over directly while the map on disk stays well formed, so the
    // error can only come from this argument.
    auto status = compare_config_files(located.files, located.env, dir / "game/data", "<map><shop filename=\"x\">",
                                       "mapUS", plan);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind, CoreError::Kind::Xml);
    EXPECT_TRUE(plan.choices.empty());
}

}  // namespace
}  // namespace vrn
