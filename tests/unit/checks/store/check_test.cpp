/*
 * Writes a small mod and a sample game folder into a temporary directory, runs check_store on them
 * and compares the findings it returns. The comparison is usually on whole lines of the form
 * severity|file|text, so the wording, the file blamed and the order of findings are all fixed
 * here. The fixture's run and run_item build the mod from the children of modDesc.xml. Tests that
 * need their own <maps> entry write the folder first and then replace modDesc.xml, which has to
 * happen before check_store is called because the check works from the files on disk.
 */
#include "core/checks/store/check.hpp"

#include <gtest/gtest.h>

#include "support/checks/config_map.hpp"
#include "support/system/filecase.hpp"
#include "support/checks/store_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

// A finding line of a reference found only in another letter case.
std::string case_text(std::string_view head, std::string_view written, std::string_view found) {
    // The head has to bring the severity and the file with both bars, as in "error|maps/map.xml|",
    // because the written name follows it directly. With "maps/items.xml" and "maps/Items.xml" the
    // line then reads "error|maps/map.xml|maps/items.xml names the file maps/Items.xml in another
    // letter case" and so on.
    return std::string(head) + std::string(written) + " names the file " + std::string(found) +
           " in another letter case: the game finds it on Windows, but not on a Linux server or a console, where "
           "letter case counts. Write the name as the file has it.";
}

namespace fs = std::filesystem;
using test::StoreFile;
using test::TempDir;

// A map "MyMap" next to the sample game folder; each test writes the mod it needs.
class StoreCheckTest : public ::testing::Test {
protected:
    // The body may use dir although it is declared last in the class: members are constructed
    // before the constructor body runs. The game folder is therefore on disk before a test starts,
    // and a test only chooses whether to tell the check about it.
    StoreCheckTest() { test::write_store_sdk(dir / "game", test::sample_store_sdk()); }

    // Writes the mod and checks it in one go. Calls within one test share the folder MyMap, so a
    // later call writes over the files of the same name from an earlier one.
    Findings run(std::string_view moddesc_children, const std::vector<StoreFile>& files = {},
                 std::string_view map_xml_children = "", bool with_game = true) {
        const MapFiles map = test::write_store_map(dir / "MyMap", moddesc_children, files, map_xml_children);
        // Without a game the environment gets nullopt, although the sample game folder still lies
        // on disk. This is how a test looks at the findings that do not depend on the game's own
        // lists.
        return check_store(map, test::store_env("MyMap", with_game ? std::optional(dir / "game") : std::nullopt));
    }

    // One store item listed in modDesc and checked alone.
    Findings run_item(const std::string& item_xml, bool with_game = true, std::string_view more_moddesc = "") {
        // The text in more_moddesc goes after </storeItems> as a sibling, so it must be whole
        // elements, such as a <constructionCategories> block. The item always sits at
        // items/item.xml, which is why the expected lines of these tests name that file.
        return run(std::string("<storeItems><storeItem xmlFilename=\"items/item.xml\"/></storeItems>") +
                       std::string(more_moddesc),
                   {{"items/item.xml", item_xml}}, "", with_game);
    }

    // Holds both the mod and the game folder. GoogleTest builds a new fixture object for each
    // test, so no files pass from one test to the next.
    TempDir dir;
};

using Texts = std::vector<std::string>;

// A modDesc.xml that is gone or does not parse ends the store check without a finding. Other files
// that cannot be parsed are treated differently: they get an error of their own, as
// FilesItCannotReadAreNamedWithTheReadersMessage expects.
TEST_F(StoreCheckTest, NoModDescOrBrokenModDescGivesNothing) {
    const MapFiles map = test::write_store_map(dir / "MyMap", "", {});
    // The map description is made while the file still exists and is then used for both calls, so
    // only the state of the disk differs between them.
    fs::remove(dir / "MyMap" / "modDesc.xml");
    EXPECT_TRUE(check_store(map, test::store_env("MyMap", dir / "game")).empty());
    // An opening tag with no end is enough to make the parse fail.
    test::write_bytes(dir / "MyMap" / "modDesc.xml", "<modDesc>");
    EXPECT_TRUE(check_store(map, test::store_env("MyMap", dir / "game")).empty());
}

// Seven entries give four findings. The missing $data file comes first in modDesc.xml but is a
// warning, so both errors are printed before it. The blank name and the entry without the
// attribute give one line together, with nothing between "item" and the colon. The $dataS path
// gives none. maps\shed.xml counts as a repeat of maps/Shed.xml because slashes and letter case
// are evened out before comparing, yet the message quotes it as written.
TEST_F(StoreCheckTest, ListingsAreSortedErrorsFirstAndRepeatsSummarised) {
    const auto findings = run(
        "<storeItems><storeItem xmlFilename=\"$data/vehicles/gone.xml\"/><storeItem xmlFilename=\"$moddir$X/a.xml\"/>"
        "<storeItem xmlFilename=\"maps/Shed.xml\"/><storeItem xmlFilename=\"maps\\shed.xml\"/>"
        "<storeItem xmlFilename=\" \"/><storeItem xmlFilename=\"$dataS/x.xml\"/><storeItem/></storeItems>",
        {{"maps/Shed.xml", test::store_item_xml("placeable", "simplePlaceable", test::good_placeable_data())}});
    EXPECT_EQ(test::finding_lines(findings),
              (Texts{
                  "error|modDesc.xml|The store item $moddir$X/a.xml: the game reads a path starting with $ as one in "
                  "the game folder, so it finds nothing. Write it relative to the mod folder, like "
                  "maps/placeables/shed.xml.",
                  "error|modDesc.xml|The store item : the game reads a path starting with $ as one in the game folder, "
                  "so it finds nothing. Write it relative to the mod folder, like maps/placeables/shed.xml.",
                  "warning|modDesc.xml|The store item $data/vehicles/gone.xml is not in the game: the game skips it. "
                  "Check the path, or remove the entry.",
                  "info|modDesc.xml|A store item is listed twice in modDesc.xml: maps\\shed.xml. The game adds each "
                  "file once and skips the repeat, so the extra entries can go.",
              }));
}

// Each case is one item file and the full list of findings it must give, so a rule that fires once
// too often fails the test as surely as one that stays silent.
TEST_F(StoreCheckTest, StoreItemRulesQuoteTheGamesLogWords) {
    struct Case {
        std::string item;
        Texts expected;
    };
    // Store data that passes every rule. The first case proves this by expecting no finding, and
    // the bundle and brush tests rely on items that are complete in the same way.
    const std::string good = test::good_placeable_data();
    // Some problems end the check of an item early. The species "Animal" hides the missing name
    // and picture, and a missing name or picture hides the price of -1e3 and the missing category.
    // The fifth case with a name and picture reaches the later rules: "sheds  gone" is split at
    // the spaces and only "gone" is unknown, -1e3 is read as a number and shown as -1000, and a
    // lifetime of -0 fails because it must be above zero. Type names are compared exactly, so
    // "Tractor" is unknown beside "tractor".
    const Case cases[] = {
        {test::store_item_xml("placeable", "simplePlaceable", good), {}},
        {"<placeable type=\"silo\"/>",
         {"error|items/item.xml|This store item has no <storeData>, so the game ignores it (\"No storeData found\")."}},
        {test::store_item_xml("placeable", "silo", "<name>A</name><image>store.png</image>"),
         {"error|items/item.xml|This file is a <placeable> but its store data says no <species> (which means "
          "vehicle). The game then reads none of its store data and leaves the item out of the shop (\"Name missing "
          "for storeitem\"). Add <species>placeable</species> to <storeData>."}},
        {test::store_item_xml("placeable", "silo", "<species>Animal</species>"),
         {"error|items/item.xml|The store species \"Animal\" has no store data of its own in the game, so it ignores "
          "this item (\"Unable to get xml schema for species\"). Use placeable, vehicle or handTool."}},
        {test::store_item_xml("vehicle", "tractor", "<price>-1e3</price>"),
         {"error|items/item.xml|This store item has no <name> in <storeData>, so the game ignores it (\"Name missing "
          "for storeitem\").",
          "error|items/item.xml|This store item has no <image> in <storeData>, so the game ignores it (\"Image icon is "
          "missing\"). Add a store picture, or <showInStore>false</showInStore> if it should not be sold."}},
        {test::store_item_xml("vehicle", "Tractor",
                              "<name>T</name><image>store.png</image><category>sheds  gone</category>"
                              "<brand>MY-BRAND</brand><price>-1e3</price><lifetime>-0</lifetime>"),
         {"error|items/item.xml|The vehicle type \"Tractor\" is not known to the game or the map, so the item fails "
          "to load when it is bought or placed (\"Unknown type\"). The game has \"tractor\": the name has to match "
          "exactly.",
          "warning|items/item.xml|The store category \"gone\" does not exist in the game, so the item is not filed "
          "under it (\"Invalid category\"). Use one of the game's categories, such as placeableMisc, sheds, silos or "
          "productionPoints.",
          "warning|items/item.xml|The brand \"MY-BRAND\" is not a valid brand name (letters, digits and _ only), so "
          "the game shows the item as LIZARD.",
          "warning|items/item.xml|The price -1000 is below zero: the game sells the item for 10,000 instead.",
          "warning|items/item.xml|The lifetime -0 has to be above zero: the game uses 600 instead."}},
        {test::store_item_xml("vehicle", "tractor", "<name>T</name><image>pics/gone.png</image>"),
         {"warning|items/item.xml|The store picture pics/gone.png does not exist, so the shop shows a blank picture "
          "for this item.",
          "info|items/item.xml|This store item names no <category>, so the game files it under Misc (\"No categories "
          "defined in store data\")."}},
    };
    // The item's XML is added to the failure text because the cases have no names of their own.
    for (const Case& c : cases) EXPECT_EQ(test::finding_lines(run_item(c.item)), c.expected) << c.item;
}

// The type, category and brand of this item are all made up, but without a game folder there are
// no lists to hold them against, so the picture is the only finding.
TEST_F(StoreCheckTest, PictureBesideTheItemIsHintedAndGameListsNeedAGameFolder) {
    const std::string item = test::store_item_xml("vehicle", "Unknown",
                                                  "<name>T</name><image>pic.png</image><category>gone</category>"
                                                  "<brand>NoSuchBrand</brand>");
    // This calls run and not run_item because a second file is needed beside the item. That file
    // is pic.dds while the item asks for pic.png: a .dds counts as the picture, and the hint keeps
    // the ending the item used, so it proposes items/pic.png.
    const Findings findings = run("<storeItems><storeItem xmlFilename=\"items/item.xml\"/></storeItems>",
                                  {{"items/item.xml", item}, {"items/pic.dds", "dds"}}, "", false);
    EXPECT_EQ(test::finding_lines(findings),
              (Texts{"warning|items/item.xml|The store picture pic.png does not exist, so the shop shows a blank "
                     "picture for this item. The file is there next to this XML, but the game reads store paths from "
                     "the mod folder: write items/pic.png."}));
}

// The first part of the bundle is the bundle itself, so following parts without remembering the
// files already seen would never end.
TEST_F(StoreCheckTest, BundlePartsAreCheckedOnceAndCyclesEnd) {
    // Four parts lead to two findings. The part pointing back at the bundle is quiet, and
    // Parts/Gone.xml is the same file as parts/gone.xml once letter case is ignored, so it is
    // reported once, in the spelling that came first. The $moddir$ path is refused before any file
    // is looked up, hence its different text.
    const std::string bundle = test::store_item_xml(
        "vehicle", "tractor",
        "<name>B</name><image>store.png</image><category>sheds</category><bundleElements>"
        "<bundleElement><xmlFilename>items/item.xml</xmlFilename></bundleElement>"
        "<bundleElement><xmlFilename>parts/gone.xml</xmlFilename></bundleElement>"
        "<bundleElement><xmlFilename>Parts/Gone.xml</xmlFilename></bundleElement>"
        "<bundleElement><xmlFilename>$moddir$x/p.xml</xmlFilename></bundleElement></bundleElements>");
    EXPECT_EQ(test::finding_lines(run_item(bundle)),
              (Texts{"error|items/item.xml|The bundle part parts/gone.xml does not exist, so the game leaves it out of "
                     "the shop. Fix the path (it is relative to the mod folder) or remove the entry.",
                     "error|items/item.xml|The bundle part $moddir$x/p.xml: the game reads a path starting with $ as "
                     "one in the game folder, so it finds nothing. Write it relative to the mod folder."}));
}

// The names in a brush follow two rules: the type must match the game's exactly, while category
// and tab match in any letter case.
TEST_F(StoreCheckTest, BuildMenuBrushNeedsKnownTypeCategoryAndTab) {
    // Appends the brush to complete store data, so whatever is reported comes from the brush
    // alone.
    auto item = [](std::string_view brush) {
        return test::store_item_xml("placeable", "silo", test::good_placeable_data() + std::string(brush));
    };
    // The type none switches the brush off, so its wrong category is not looked at.
    EXPECT_TRUE(run_item(item("<brush><type>none</type><category>wrong</category></brush>")).empty());
    // An unknown type does not stop the check of the category and tab, so one brush can give both
    // an error and a warning. PRODUCTION is found although the game's list is quoted as
    // "production", and only then is "barns" looked for among that category's tabs.
    EXPECT_EQ(
        test::finding_lines(
            run_item(item("<brush><type>Placeable</type><category>PRODUCTION</category><tab>barns</tab></brush>"))),
        (Texts{"error|items/item.xml|The build-menu brush type \"Placeable\" does not exist (\"Unknown brush "
               "type\"): the item cannot be placed from the build menu. The usual one is placeable.",
               "warning|items/item.xml|The build-menu brush has the tab \"barns\", which category PRODUCTION does "
               "not have (\"Missing brush tab\"), so the item is not in the build menu. Its tabs are factories, "
               "or add one under <constructionCategories> in modDesc.xml."}));
    // With an unknown category there are no tabs to compare, so the message lists the game's
    // categories instead.
    EXPECT_EQ(test::finding_lines(run_item(item("<brush><type>placeable</type><category>farm</category></brush>"))),
              (Texts{"warning|items/item.xml|The build-menu category \"farm\" does not exist (\"Missing brush "
                     "category\"), so the item is not in the build menu. The game's are buildings, production."}));
    // A tab the mod adds itself counts like one of the game's. The declaration says Buildings and
    // barns, the brush says buildings and Barns, and the two still meet because case is ignored on
    // both sides.
    const std::string mod_tab =
        "<constructionCategories><tab categoryName=\"Buildings\" name=\"barns\"/>"
        "</constructionCategories>";
    EXPECT_TRUE(run_item(item("<brush><type>placeable</type><category>buildings</category><tab>Barns</tab></brush>"),
                         true, mod_tab)
                    .empty());
}

// Types are registered from top to bottom, so a parent has to stand above the type that uses it.
// "MYMAP.b" loses its prefix, as that is this mod's name in other letters, and then "b" is found
// only further down; the message therefore says which one to move. The parent "other.x" carries a
// prefix that is not this mod's and gives no finding.
TEST_F(StoreCheckTest, TypeDeclarationsAreRegisteredInOrder) {
    // The second "b" is a repeat, yet its script and specializations are still checked, so it
    // yields three errors: the double name, the absent gone.lua and the unknown "magic". Its
    // "wheels" is known and stays quiet.
    const auto findings =
        run("<vehicleTypes><type name=\"a\" parent=\"MYMAP.b\"/><type name=\"b\" parent=\"tractor\"/>"
            "<type name=\"b\" className=\"C\" filename=\"scripts/gone.lua\"><specialization name=\"wheels\"/>"
            "<specialization name=\"magic\"/></type><type/><type name=\"c\" parent=\"other.x\"/></vehicleTypes>");
    EXPECT_EQ(
        test::finding_lines(findings),
        (Texts{"error|modDesc.xml|The vehicle type \"a\" has the parent \"MYMAP.b\", which the game does not know "
               "at that point, so the type is not registered (\"Parent vehicle type 'MYMAP.b' is not defined\") "
               "and everything using it fails to load. It is declared further down: move \"b\" above \"a\" in "
               "<vehicleTypes>.",
               "error|modDesc.xml|The vehicle type \"b\" is declared twice in <vehicleTypes>: the game keeps the "
               "first and logs \"Multiple specifications\". Remove one.",
               "error|modDesc.xml|The vehicle type \"b\" names the script scripts/gone.lua, which is not in the mod: "
               "the type does not load. Fix the path (it is relative to the mod folder).",
               "error|modDesc.xml|The vehicle type \"b\" uses the specialization \"magic\", which neither the game "
               "nor modDesc.xml defines (\"Could not find specialization\"). Fix the name or add it to "
               "<specializations>.",
               "error|modDesc.xml|A <type> in <vehicleTypes> has no name: the game does not register it (\"Missing "
               "name or parent\")."}));
}

// The empty pack gives one warning for each of the three missing attributes. In the second pack
// the space in "my pack" breaks the name rule, and of its four entries only gone.xml is reported:
// store.png is a file in the mod, the empty entry is passed over and the $dataS path is not
// judged.
TEST_F(StoreCheckTest, StorePacksNeedNameTitleImageAndExistingItems) {
    const auto findings =
        run("<storePacks><storePack/><storePack name=\"my pack\" title=\"t\" image=\"store.png\">"
            "<storeItem>store.png</storeItem><storeItem>gone.xml</storeItem><storeItem/>"
            "<storeItem>$dataS/x.xml</storeItem></storePack></storePacks>");
    EXPECT_EQ(
        test::finding_lines(findings),
        (Texts{"warning|modDesc.xml|A store pack has no name: the game does not add the pack (\"Could not register "
               "store pack\").",
               "warning|modDesc.xml|A store pack has no title: the game does not add the pack (\"Could not register "
               "store pack\").",
               "warning|modDesc.xml|A store pack has no image: the game does not add the pack (\"Could not register "
               "store pack\").",
               "warning|modDesc.xml|Store pack my pack: the name may only hold letters, digits and _, so the game "
               "does not add the pack.",
               "warning|modDesc.xml|Store pack my pack lists gone.xml, which does not exist, so the pack goes "
               "without it (\"StoreItem not found for storepack\")."}));
}

// The placeables list is read by other path rules than <storeItems>: a file of the map needs a
// prefix such as $mapdir$/. That makes plain shed.xml a finding of its own, separate from
// $mapdir$/shed.xml, which does exist but is not listed as a store item.
TEST_F(StoreCheckTest, DefaultPlacementsMustBeStoreItemsWithPrefixedPaths) {
    // The two equal entries for shed.xml become one finding with "(2 times)". $mapdir$/gone.xml
    // also stands here twice, once with isPreplaced, and gives one finding without a count. The
    // $moddir$Other path belongs to another mod and gives none.
    const MapFiles map = test::write_store_map(
        dir / "MyMap", "",
        {{"shed.xml", "<placeable/>"},
         {"maps/placeables.xml",
          "<placeables><placeable filename=\"$mapdir$/shed.xml\"/><placeable filename=\"$mapdir$/shed.xml\"/>"
          "<placeable filename=\"shed.xml\"/><placeable filename=\"$mapdir$/gone.xml\" isPreplaced=\"true\"/>"
          "<placeable filename=\"$moddir$Other/x.xml\"/><placeable filename=\"$data/placeables/gone.xml\"/>"
          "<placeable filename=\"$mapdir$/gone.xml\"/></placeables>"}});
    // Replaces the modDesc.xml just written, since the list is named by attributes of <map>. The
    // entry "Other" comes first and names no list, so the check has to find the entry of this map.
    // The hand tools attribute points at the same file in other letters, and still each finding is
    // expected once.
    test::write_bytes(dir / "MyMap" / "modDesc.xml",
                      "<modDesc><maps><map id=\"Other\" configFilename=\"x.xml\"/><map id=\"MyMap\" "
                      "configFilename=\"maps/map.xml\" defaultPlaceablesXMLFilename=\"$mapdir$/maps/placeables.xml\" "
                      "defaultHandToolsXMLFilename=\"MAPS/placeables.xml\"/></maps></modDesc>");
    // All four findings blame the list itself and not modDesc.xml, because the paths to correct
    // stand in the list.
    const std::string file = "warning|maps/placeables.xml|";
    EXPECT_EQ(
        test::finding_lines(check_store(map, test::store_env("MyMap", dir / "game"))),
        (Texts{file + "The default placeables list places $mapdir$/shed.xml (2 times), which is not one of the "
                      "map's store items, so a new game starts without it (\"Placeable '...' not defined in store "
                      "items\"). Add <storeItem xmlFilename=\"shed.xml\"/> to <storeItems> in modDesc.xml.",
               file + "The default placeables list places $mapdir$/gone.xml, which does not exist, so a new game "
                      "starts without it. Fix the path or remove the entry.",
               file + "The default placeables list places $data/placeables/gone.xml, which is not in the game, so "
                      "a new game starts without it.",
               file + "The default placeables list places shed.xml: the game only finds files here written as "
                      "$mapdir$/..., $moddir$ModName/... or $data/..., so a new game starts without it. Put "
                      "$mapdir$/ in front of the map's own files."}));
}

// A placed file name of a megabyte is quoted cut, not whole: the answer stays a few lines.
TEST_F(StoreCheckTest, AHugePlacedNameIsQuotedCut) {
    // The length is 9 characters for "$mapdir$/", 1,048,576 for the x's and 4 for ".xml", which
    // makes the 1,048,589 expected in the message below.
    const std::string name = "$mapdir$/" + std::string(1 << 20, 'x') + ".xml";
    const MapFiles map = test::write_store_map(
        dir / "MyMap", "",
        {{"maps/placeables.xml", "<placeables><placeable filename=\"" + name + "\"/></placeables>"}});
    test::write_bytes(dir / "MyMap" / "modDesc.xml",
                      "<modDesc><maps><map id=\"MyMap\" configFilename=\"maps/map.xml\" "
                      "defaultPlaceablesXMLFilename=\"$mapdir$/maps/placeables.xml\"/></maps></modDesc>");
    const auto findings = check_store(map, test::store_env("MyMap", dir / "game"));
    // ASSERT and not EXPECT, because the next lines index findings[0] and must not run on an empty
    // list.
    ASSERT_EQ(findings.size(), 1u);
    // The bound covers the whole message and not just the quoted name, so the fixed wording has to
    // fit in it as well.
    EXPECT_LT(findings[0].text.size(), 1000u);
    EXPECT_NE(findings[0].text.find("… (1,048,589 characters in all)"), std::string::npos) << findings[0].text;
}

// A long run of repeats becomes one finding that quotes five names and counts the rest: 7 items, 5
// shown, "2 more".
TEST_F(StoreCheckTest, ItemsOfTheMapsListRepeatedInModDescAreSummarisedOnce) {
    std::string list = "<storeItems>";
    std::string moddesc = "<storeItems>";
    std::vector<StoreFile> files;
    // The letters a to g make seven items. The map's list says items/a.xml and modDesc.xml says
    // ITEMS/a.xml, so the entries only meet if the comparison ignores letter case. The message
    // quotes the modDesc.xml spelling, as those are the extra entries.
    for (char c = 'a'; c <= 'g'; ++c) {
        const std::string path = std::string("items/") + c + ".xml";
        list += "<storeItem xmlFilename=\"" + path + "\"/>";
        moddesc += "<storeItem xmlFilename=\"ITEMS/" + std::string(1, c) + ".xml\"/>";
        // Name, picture and category are all given, so no item adds a finding of its own to the
        // one expected.
        files.push_back({path, test::store_item_xml("vehicle", "tractor",
                                                    "<name>T</name><image>store.png</image>"
                                                    "<category>sheds</category>")});
    }
    files.push_back({"maps/storeItems.xml", list + "</storeItems>"});
    EXPECT_EQ(
        test::finding_lines(run(moddesc + "</storeItems>", files, "<storeItems filename=\"maps/storeItems.xml\"/>")),
        (Texts{"info|modDesc.xml|7 store items are listed in both maps/storeItems.xml and modDesc.xml: "
               "ITEMS/a.xml, ITEMS/b.xml, ITEMS/c.xml, ITEMS/d.xml, ITEMS/e.xml and 2 more. The game adds each "
               "file once and skips the repeat, so the extra entries can go."}));
}

// Which file is blamed depends on where the mistake is: a bad path or an absent list is blamed on
// maps/map.xml, which names it, and a wrong root element on the list file.
TEST_F(StoreCheckTest, MapStoreItemsListProblemsNameTheMapXml) {
    // Even the mod's own name after $moddir$ is refused here. The default placeables list does
    // accept that prefix, so the two kinds of path must not share one rule.
    EXPECT_EQ(
        test::finding_lines(run("", {}, "<storeItems filename=\"$moddir$MyMap/items.xml\"/>")),
        (Texts{"error|maps/map.xml|map.xml names the store items list $moddir$MyMap/items.xml: the game reads a "
               "path starting with $ as one in the game folder, so it finds nothing. Write it relative to the mod "
               "folder."}));
    EXPECT_EQ(test::finding_lines(run("", {}, "<storeItems filename=\"maps/gone.xml\"/>")),
              (Texts{"error|maps/map.xml|map.xml names the store items list maps/gone.xml, which does not exist: the "
                     "items it should add are not in the shop."}));
    EXPECT_EQ(
        test::finding_lines(run("", {{"maps/items.xml", "<items/>"}}, "<storeItems filename=\"maps/items.xml\"/>")),
        (Texts{"error|maps/items.xml|The store items list maps/items.xml has <items> as its root, but the game "
               "reads <storeItems>: none of its items reach the shop."}));
}

// A list or item the store check is to read that cannot be read or parsed is named with the
// reader's words: never passed in silence, nor called missing.
TEST_F(StoreCheckTest, FilesItCannotReadAreNamedWithTheReadersMessage) {
    const std::string listed_item = "<storeItems><storeItem xmlFilename=\"items/item.xml\"/></storeItems>";
    // A whole document and not just children, because the list is named by an attribute of <map>.
    const std::string placeables_entry =
        "<modDesc><maps><map id=\"MyMap\" configFilename=\"maps/map.xml\" "
        "defaultPlaceablesXMLFilename=\"$mapdir$/maps/placeables.xml\"/></maps></modDesc>";
    // The item is also placed by the default list and sold in a pack: those entries are true as
    // written, and nothing follows from the file the check could not read but its one finding.
    const std::string item_named_elsewhere =
        "<modDesc><maps><map id=\"MyMap\" configFilename=\"maps/map.xml\" "
        "defaultPlaceablesXMLFilename=\"$mapdir$/maps/placeables.xml\"/></maps>" +
        listed_item +
        "<storePacks><storePack name=\"silos\" title=\"Silos\" image=\"store.png\">"
        "<storeItem>items/item.xml</storeItem></storePack></storePacks></modDesc>";
    // The broken item is placed twice, so a check that went on to judge the placements would add a
    // finding to the single one allowed.
    const std::string placing_item =
        "<placeables><placeable filename=\"$mapdir$/items/item.xml\"/><placeable filename=\"$mapdir$/items/item.xml\"/>"
        "</placeables>";
    // One unreadable file per case. An empty moddesc is given where whole_moddesc is set, since
    // that text replaces the file anyway.
    struct Case {
        const char* name;
        std::string moddesc;  // the children of <modDesc>
        std::vector<StoreFile> files;
        std::string map_xml;              // the children of <map>
        const char* file;                 // the file the one finding names
        const char* words;                // a part of the reader's message
        const char* oversized = nullptr;  // a file made larger than any text file the program reads
        // When set, this is written over modDesc.xml. It points at one of the strings above, which
        // outlive the table; null keeps the file built from moddesc.
        const std::string* whole_moddesc = nullptr;
    };
    // In the first four cases a closing tag does not match the open element, so the parser fails
    // and says where. The last case has sound XML and is refused for its size alone.
    const Case cases[] = {
        {"a store item",
         listed_item,
         {{"items/item.xml", "<vehicle><storeData></vehicle>"}},
         "",
         "items/item.xml",
         "at line 1"},
        {"the map's store items list",
         "",
         {{"maps/items.xml", "<storeItems><storeItem></storeItems>"}},
         "<storeItems filename=\"maps/items.xml\"/>",
         "maps/items.xml",
         "at line 1"},
        {"the default placeables list",
         "",
         {{"maps/placeables.xml", "<placeables><placeable></placeables>"}},
         "",
         "maps/placeables.xml",
         "at line 1",
         nullptr,
         &placeables_entry},
        {"a store item placed and packed",
         "",
         {{"items/item.xml", "<placeable><storeData></placeable>"}, {"maps/placeables.xml", placing_item}},
         "",
         "items/item.xml",
         "at line 1",
         nullptr,
         &item_named_elsewhere},
        {"a store items list too large to read",
         "",
         {{"maps/items.xml", "<storeItems/>"}},
         "<storeItems filename=\"maps/items.xml\"/>",
         "maps/items.xml",
         "bytes a text file may have, so it was not read. Edit XML opens files of up to 4.0 MB: open it in a text "
         "editor made for large files.",
         "maps/items.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is also the folder name, so names must differ from each other and be legal
        // as file names. Separate folders keep the files of one case out of the next.
        const fs::path mod = dir / c.name;
        const MapFiles map = test::write_store_map(mod, c.moddesc, c.files, c.map_xml);
        if (c.whole_moddesc) test::write_bytes(mod / "modDesc.xml", *c.whole_moddesc);
        // Grows the file to 268,435,457 bytes, one more than 256 MiB. This has to follow
        // write_store_map, because resize_file needs a file that exists.
        if (c.oversized) fs::resize_file(mod / c.oversized, (std::uint64_t{256} << 20) + 1);
        const auto findings = check_store(map, test::store_env("MyMap", dir / "game"));
        ASSERT_EQ(findings.size(), 1u) << testing::PrintToString(test::finding_lines(findings));
        EXPECT_EQ(findings[0].severity, "error");
        EXPECT_EQ(findings[0].file, c.file);
        // The message opens with the path relative to the mod. The reader's own words come later
        // in the text and are looked for separately.
        EXPECT_TRUE(findings[0].text.starts_with(std::string(c.file) + " cannot be read, so nothing in it was checked"))
            << findings[0].text;
        EXPECT_NE(findings[0].text.find(c.words), std::string::npos) << findings[0].text;
        // Two full stops in a row would appear if the reader's sentence were joined on without
        // care for its own ending.
        EXPECT_EQ(findings[0].text.find(".."), std::string::npos) << findings[0].text;
        // The reader works with full paths, but a finding must not show where the folder lies on
        // this computer.
        EXPECT_EQ(findings[0].text.find(path_utf8(dir.path())), std::string::npos) << findings[0].text;
    }
}

// Five references each differ from the real file in letter case only: the map's list, a store
// item, a picture, a pack entry and a placement. None of them may be called missing.
TEST_F(StoreCheckTest, AFileThereInAnotherLetterCaseIsNamedRatherThanCalledMissing) {
    // Both silo files share this text, but the picture is reported for Silo.xml alone. Silo300.xml
    // is itself named in the wrong case, and that one finding stands for the item. The picture
    // differs from store_silo.dds in case and in ending, so both allowances have to work together.
    const std::string silo = test::store_item_xml("placeable", "silo",
                                                  "<name>Silo</name><image>placeables/Store_Silo.png</image>"
                                                  "<category>silos</category><brand>LIZARD</brand><price>1000</price>"
                                                  "<species>placeable</species>");
    const MapFiles map = test::write_store_map(
        dir / "MyMap", "",
        {{"placeables/Silo300.xml", silo},
         {"placeables/Silo.xml", silo},
         {"placeables/store_silo.dds", "dds"},
         {"maps/Items.xml", "<storeItems/>"},
         {"maps/placeables.xml", "<placeables><placeable filename=\"$mapdir$/placeables/silo.xml\"/></placeables>"}},
        "<storeItems filename=\"maps/items.xml\"/>");
    // The placement names silo.xml while the store item is Silo.xml. It still counts as a listed
    // store item, so the only complaint is about its letter case.
    test::write_bytes(dir / "MyMap" / "modDesc.xml",
                      "<modDesc><maps><map id=\"MyMap\" configFilename=\"maps/map.xml\" "
                      "defaultPlaceablesXMLFilename=\"$mapdir$/maps/placeables.xml\"/></maps>"
                      "<storeItems><storeItem xmlFilename=\"placeables/silo300.xml\"/>"
                      "<storeItem xmlFilename=\"placeables/Silo.xml\"/></storeItems>"
                      "<storePacks><storePack name=\"silos\" title=\"t\" image=\"store.png\">"
                      "<storeItem>placeables/silo300.xml</storeItem></storePack></storePacks></modDesc>");
    const Texts found = test::finding_lines(check_store(map, test::store_env("MyMap", dir / "game")));
    // A file system that ignores case (Windows') simply finds each file, as the game there does.
    if (test::file_names_ignore_case()) {
        EXPECT_EQ(found, Texts{});
        return;
    }
    // The list and the store item are errors, the picture, pack and placement are warnings, and
    // errors come first.
    EXPECT_EQ(
        found,
        (Texts{case_text("error|maps/map.xml|", "maps/items.xml", "maps/Items.xml"),
               case_text("error|modDesc.xml|", "placeables/silo300.xml", "placeables/Silo300.xml"),
               case_text("warning|placeables/Silo.xml|", "placeables/Store_Silo.png", "placeables/store_silo.dds"),
               case_text("warning|modDesc.xml|", "placeables/silo300.xml", "placeables/Silo300.xml"),
               case_text("warning|maps/placeables.xml|", "$mapdir$/placeables/silo.xml", "placeables/Silo.xml")}));
}

}  // namespace
}  // namespace vrn
