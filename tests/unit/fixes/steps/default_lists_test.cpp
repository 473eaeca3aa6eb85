/*
 * Exercises two repairs of the XML lists that modDesc.xml names as a map's default lists. The
 * first makes entries that name the map by its mod name use its own folder, and declares other
 * mods that entries load from. The second writes on each placeable entry whether it is bought with
 * its farmland, as found in the placeable's own XML. Both come as a plan, which reports what would
 * change, and an apply, which edits the files under a backup and returns a count. The tests hold
 * the two against each other and, where they roll back, check that the map returns to its first
 * state.
 */
#include "core/fixes/steps/default_lists.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixes/text_fix_map.hpp"
#include "support/fixes/fix_notes.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

using test::path_colon_notes;

// ---- mod_refs ----

struct ModRefsMap {
    test::TextFixMap map;
    // The name carries .zip while list entries say RiverValley, so the extension has to be dropped
    // before comparing. There are no mods folders and no game folder.
    GameEnv env{{}, "RiverValley.zip", std::nullopt};

    explicit ModRefsMap(std::string_view dependencies = "") {
        // xml/vehicles.xml is named by both maps, once with $mapdir$ and backslashes and once
        // plainly, and must still be handled once. The $data list belongs to the game and
        // ../outside.xml lies outside the map, so neither may be edited.
        map.write("modDesc.xml",
                  "<modDesc>\n    <author>Me</author>" + std::string(dependencies) +
                      "\n    <maps>\n        <map id=\"M\" defaultVehiclesXMLFilename=\"$mapdir$\\xml\\vehicles.xml\" "
                      "defaultItemsXMLFilename=\"$data/items.xml\"/>\n"
                      "        <map id=\"N\" defaultPlaceablesXMLFilename=\"xml/vehicles.xml\" "
                      "defaultHandToolsXMLFilename=\"../outside.xml\"/>\n    </maps>\n</modDesc>\n");
        // Gives the map an x.xml of its own, which the OtherMod case depends on: that entry is
        // redirected only because the map has the file.
        map.write("x.xml", "<x/>");
    }
};

TEST(TextFixModRefs, EntriesNamingTheMapPointAtItsOwnFiles) {
    struct Case {
        const char* what;
        const char* entry;
        const char* after;  // empty: unchanged
        const char* note;   // empty: none
    };
    // Entries with the map's own mod name are rewritten without a check that the target exists;
    // tractor.xml and a.xml are never created here. A prefix with no mod name or with no file
    // after it is left alone. When modName and filename both change, there is still one note.
    const Case cases[] = {
        {"the map's own mod name", "<vehicle filename=\"$moddir$RiverValley/vehicles/tractor.xml\"/>",
         "<vehicle filename=\"$mapdir$/vehicles/tractor.xml\"/>",
         "vehicle names the map by its mod name: $mapdir$/vehicles/tractor.xml"},
        {"in another letter case", "<vehicle filename=\"$moddir$rivervalley/a.xml\"/>",
         "<vehicle filename=\"$mapdir$/a.xml\"/>", "vehicle names the map by its mod name: $mapdir$/a.xml"},
        {"a modName naming the map", "<vehicle modName=\"RiverValley\" filename=\"vehicles/tractor.xml\"/>",
         "<vehicle filename=\"vehicles/tractor.xml\"/>", "vehicle names the map by its mod name: modName removed"},
        {"another mod whose file the map has", "<item filename=\"$moddir$OtherMod/x.xml\" modName=\"OtherMod\"/>",
         "<item filename=\"$mapdir$/x.xml\"/>", "item names another mod, whose file the map has: $mapdir$/x.xml"},
        {"no mod part", "<vehicle filename=\"$moddir$/x.xml\"/>", "", ""},
        {"a plain file", "<vehicle filename=\"x.xml\"/>", "", ""},
        {"a custom image", "<placeable><customImage filename=\"$MODDIR$RIVERVALLEY/icons/barn.dds\"/></placeable>",
         "<placeable><customImage filename=\"$mapdir$/icons/barn.dds\"/></placeable>",
         "customImage names the map by its mod name: $mapdir$/icons/barn.dds"},
        {"a custom image of the bare prefix", "<placeable><customImage filename=\"$moddir$RiverValley/\"/></placeable>",
         "", ""},
    };
    for (const Case& c : cases) {
        // Each case needs a new map, because applying the previous one has edited its list.
        ModRefsMap m;
        const std::string list = std::string("<vehicles>\n    ") + c.entry + "\n</vehicles>\n";
        m.map.write("xml/vehicles.xml", list);
        const std::vector<std::string> expected =
            *c.note ? std::vector<std::string>{std::string("xml/vehicles.xml: ") + c.note} : std::vector<std::string>{};
        // The plan runs first and must leave the disk as it is, or the apply below would find
        // nothing left to count.
        EXPECT_EQ(path_colon_notes(plan_mod_refs(m.map.dir(), m.env)), expected) << c.what;
        Backup backup = m.map.open_backup();
        const auto count = apply_mod_refs(m.map.dir(), m.env, backup);
        ASSERT_TRUE(count) << c.what;
        EXPECT_EQ(*count, expected.size()) << c.what;
        EXPECT_EQ(m.map.read("xml/vehicles.xml"),
                  *c.after ? std::string("<vehicles>\n    ") + c.after + "\n</vehicles>\n" : list)
            << c.what;
        // A case without a note must not put any file into the backup, so the sizes agree at 0 as
        // well as at 1.
        EXPECT_EQ(backup.manifest.files.size(), expected.size()) << c.what;
    }
}

TEST(TextFixModRefs, MissingModsAreDeclaredOnce) {
    // The declared dependency sits in an unrelated element, in capitals and with blanks around it,
    // and still covers the entry that loads from Known.
    ModRefsMap m("\n    <x><dependency> KNOWN </dependency></x>");
    m.map.write(
        "xml/vehicles.xml",
        "<vehicles>\n    <vehicle filename=\"$moddir$Other&amp;Mod/a.xml\"/>\n    <vehicle filename=\"$moddir$other&amp;mod/b.xml\"/>\n"
        "    <vehicle filename=\"$moddir$Third/c.xml\"/>\n    <vehicle filename=\"$moddir$Known/d.xml\"/>\n</vehicles>\n");
    // Other&Mod is loaded twice in different letter case and is declared once, in its first
    // spelling. The note shows the name decoded, while modDesc.xml gets it escaped as &amp;.
    EXPECT_EQ(path_colon_notes(plan_mod_refs(m.map.dir(), m.env)),
              (std::vector<std::string>{
                  "modDesc.xml: <dependency>Other&Mod</dependency> added: xml/vehicles.xml loads a file of that mod",
                  "modDesc.xml: <dependency>Third</dependency> added: xml/vehicles.xml loads a file of that mod"}));
    const auto before = m.map.snapshot();
    Backup backup = m.map.open_backup();
    EXPECT_EQ(apply_mod_refs(m.map.dir(), m.env, backup).value_or(0), 2u);
    const std::string desc = m.map.read("modDesc.xml");
    // modDesc.xml has no dependencies element yet, so one is created after the last child, holding
    // both names.
    EXPECT_NE(
        desc.find(
            "    </maps>\n    <dependencies><dependency>Other&amp;Mod</dependency>\n        <dependency>Third</dependency>\n    </dependencies>\n</modDesc>\n"),
        std::string::npos)
        << desc;
    // Declaring a dependency is the whole repair here: the entries already name the right mods, so
    // the list keeps its text.
    EXPECT_EQ(m.map.read("xml/vehicles.xml"), before.at("xml/vehicles.xml"));
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(m.map.snapshot(), before);
}

// ---- bought_flags ----

struct FarmlandMap {
    test::TextFixMap map;
    // These two paths must stay declared above env, which is initialised from them; members are
    // initialised in the order of declaration.
    fs::path mods = map.beside("mods");
    fs::path game = map.beside("game");
    GameEnv env{{mods}, "MyMap", game};

    FarmlandMap() {
        // The first two maps name the same list in different spellings, so its entries must not be
        // counted twice. The third names a file in another mod, which is not the map's to edit.
        map.write("modDesc.xml",
                  "<modDesc><maps><map defaultPlaceablesXMLFilename=\"$mapdir$\\xml\\placeables.xml\"/>"
                  "<map defaultPlaceablesXMLFilename=\"xml/placeables.xml\"/>"
                  "<map defaultPlaceablesXMLFilename=\"$moddir$Other/p.xml\"/></maps></modDesc>");
        // The value has blanks and a capital, and must still be read as true. no.xml lacks the
        // element, which means false.
        map.write("placeables/yes.xml",
                  "<placeable><base><boughtWithFarmland> True </boughtWithFarmland></base></placeable>");
        map.write("placeables/no.xml", "<placeable><base/></placeable>");
        test::write_bytes(game / "data/placeables/shed.xml",
                          "<placeable><base><boughtWithFarmland>true</boughtWithFarmland></base></placeable>");
        test::write_bytes(mods / "Other/p.xml",
                          "<placeable><base><boughtWithFarmland>false</boughtWithFarmland></base></placeable>");
    }
};

TEST(TextFixBoughtFlags, EntriesGetTheFlagTheirPlaceableSays) {
    FarmlandMap m;
    // A byte order mark, CRLF line ends and a backslash path are in the list to show that an edit
    // inserts the attribute and leaves the other bytes alone. The hex escape ends at "<", which is
    // not a hex digit.
    const std::string list =
        "\xEF\xBB\xBF<placeables>\r\n"
        "    <placeable filename=\"$mapdir$/placeables/yes.xml\"/>\r\n"
        "    <placeable filename=\"placeables\\no.xml\" position=\"0 0 0\"/>\r\n"
        "    <placeable filename=\"$data/placeables/shed.xml\"/>\r\n"
        "    <placeable filename=\"$moddir$Other/p.xml\"/>\r\n"
        "    <placeable filename=\"$moddir$MyMap/placeables/yes.xml\"/>\r\n"
        "    <placeable filename=\"$moddir$Gone/x.xml\"/>\r\n"
        "    <placeable filename=\"$moddir$gone/X.xml\"/>\r\n"
        "    <placeable filename=\"$moddir$Gone/x.xml\"/>\r\n"
        "    <placeable filename=\"a.xml\" boughtWithFarmlandOverwrite=\"false\"/>\r\n"
        "    <placeable filename=\"a.xml\" isPreplaced=\" true \"/>\r\n"
        "    <placeable filename=\"placeables/no.xml\" isPreplaced=\"True\"/>\r\n"
        "    <placeable filename=\" \"/>\r\n"
        "</placeables>\r\n";
    m.map.write("xml/placeables.xml", list);
    const BoughtFlagsPlan plan = plan_bought_flags(m.map.dir(), m.env);
    // True are yes.xml, shed.xml from the game and yes.xml again through the map's mod name. False
    // are no.xml, Other/p.xml and the second no.xml. The entry that already has the flag, the
    // preplaced one and the one with a blank filename are passed over without a note.
    EXPECT_EQ(path_colon_notes(plan.items),
              (std::vector<std::string>{
                  "xml/placeables.xml: boughtWithFarmlandOverwrite set on 6 entries (3 true, 3 false), as "
                  "their placeable XML says"}));
    // Three entries cannot be resolved but give two notes: the repeated $moddir$Gone/x.xml is
    // merged, while the spelling gone/X.xml counts as a separate one.
    EXPECT_EQ(path_colon_notes(plan.notes),
              (std::vector<std::string>{
                  "xml/placeables.xml: $moddir$Gone/x.xml: its XML could not be read, so whether it goes with its "
                  "farmland is not known. Put that mod in the mods folder set in Settings and fix again",
                  "xml/placeables.xml: $moddir$gone/X.xml: its XML could not be read, so whether it goes with its "
                  "farmland is not known. Put that mod in the mods folder set in Settings and fix again"}));

    const auto before = m.map.snapshot();
    Backup backup = m.map.open_backup();
    EXPECT_EQ(apply_bought_flags(m.map.dir(), m.env, backup).value_or(0), 6u);
    // isPreplaced=" true " exempts an entry once the blanks are trimmed, but "True" does not, so
    // the second no.xml entry gets the flag.
    EXPECT_EQ(
        m.map.read("xml/placeables.xml"),
        "\xEF\xBB\xBF<placeables>\r\n"
        "    <placeable filename=\"$mapdir$/placeables/yes.xml\" boughtWithFarmlandOverwrite=\"true\"/>\r\n"
        "    <placeable filename=\"placeables\\no.xml\" position=\"0 0 0\" boughtWithFarmlandOverwrite=\"false\"/>\r\n"
        "    <placeable filename=\"$data/placeables/shed.xml\" boughtWithFarmlandOverwrite=\"true\"/>\r\n"
        "    <placeable filename=\"$moddir$Other/p.xml\" boughtWithFarmlandOverwrite=\"false\"/>\r\n"
        "    <placeable filename=\"$moddir$MyMap/placeables/yes.xml\" boughtWithFarmlandOverwrite=\"true\"/>\r\n"
        "    <placeable filename=\"$moddir$Gone/x.xml\"/>\r\n"
        "    <placeable filename=\"$moddir$gone/X.xml\"/>\r\n"
        "    <placeable filename=\"$moddir$Gone/x.xml\"/>\r\n"
        "    <placeable filename=\"a.xml\" boughtWithFarmlandOverwrite=\"false\"/>\r\n"
        "    <placeable filename=\"a.xml\" isPreplaced=\" true \"/>\r\n"
        "    <placeable filename=\"placeables/no.xml\" isPreplaced=\"True\" boughtWithFarmlandOverwrite=\"false\"/>\r\n"
        "    <placeable filename=\" \"/>\r\n"
        "</placeables>\r\n");
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    // The comparison covers the whole map, so the rollback must also leave no stray file behind.
    EXPECT_EQ(m.map.snapshot(), before);
}

TEST(TextFixBoughtFlags, ListsOutsideTheMapOrUnreadableGiveNothing) {
    FarmlandMap m;
    m.map.write(
        "modDesc.xml",
        "<modDesc><map defaultPlaceablesXMLFilename=\"../outside.xml\"/><map defaultPlaceablesXMLFilename=\"bad.xml\"/></modDesc>");
    // This list is well formed and its entry would get a flag if it were in the map, so its
    // location alone must keep it from being read. bad.xml is never closed and is passed over
    // without a note.
    test::write_bytes(m.map.dir().parent_path() / "outside.xml",
                      "<placeables><placeable filename=\"placeables/no.xml\"/></placeables>");
    m.map.write("bad.xml", "<placeables>");
    const BoughtFlagsPlan plan = plan_bought_flags(m.map.dir(), m.env);
    EXPECT_TRUE(plan.items.empty() && plan.notes.empty() && plan.edits.empty());
    Backup backup = m.map.open_backup();
    // The fallback of 9 keeps a failed apply from passing as the expected count of 0.
    EXPECT_EQ(apply_bought_flags(m.map.dir(), m.env, backup).value_or(9), 0u);
}

}  // namespace
}  // namespace vrn
