/*
 * Checks reading and saving of a mod's settings against real files in a temporary folder. A
 * setting is addressed by a target ("mod" or "map:N"), a name and a value, and the name decides
 * whether it lands in modDesc.xml or in the map XML that the entry refers to. Each test starts
 * from a fresh mod written by the fixture, and saves run under a backup that is finished on
 * success and rolled back on refusal or failure. The tests then compare the bytes on disk, so a
 * stray change to formatting shows up as well as a wrong value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/mods/moddesc.hpp"
#include "core/mods/modsettings.hpp"
#include "core/store/backup.hpp"
#include "support/system/fileopfault.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/replaced_first.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Five map elements, of which four are settings entries: the one with only id="none" is not
// counted. So "map:1" is the element with id G, the third in the text, and "map:9" exists nowhere.
// The other entries cover a present map XML, one under $data, a missing one and an empty
// reference.
constexpr std::string_view kSettingsDesc =
    "<modDesc descVersion=\"104\">\n"
    "    <author>Tester</author>\n"
    "    <version>1.0.0.0</version>\n"
    "    <iconFilename>\n"
    "        <en>icon_en.dds</en>\n"
    "        <de>icon_de.dds</de>\n"
    "    </iconFilename>\n"
    "    <multiplayer supported=\" TRUE \"/>\n"
    "    <maps>\n"
    "        <map id=\"A\" className=\"Mission00\" configFilename=\"maps/map.xml\">\n"
    "            <title><de>Karte</de></title>\n"
    "        </map>\n"
    "        <map id=\"none\"/>\n"
    "        <map id=\"G\" configFilename=\"$data/maps/map.xml\"/>\n"
    "        <map id=\"M\" configFilename=\"maps/missing.xml\"/>\n"
    "        <map id=\"E\" configFilename=\"\"/>\n"
    "    </maps>\n"
    "</modDesc>\n";

// Width and height hold the same number, so a save that replaced the wrong 2048 would be caught by
// the byte comparison.
constexpr std::string_view kSettingsMapXml =
    "<map width=\"2048\" height=\"2048\" imageFilename=\"maps/overview.dds\">\n</map>\n";

using test::replaced_first;

class ModSettingsTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Built from tmp, so tmp must stay declared above it: members are initialised in declaration
    // order.
    fs::path mod = tmp / "mod";

    void SetUp() override {
        tmp.write("mod/modDesc.xml", kSettingsDesc);
        tmp.write("mod/maps/map.xml", kSettingsMapXml);
        // One byte is enough here, because the tests need the picture to exist and not to be
        // readable.
        tmp.write("mod/maps/overview.dds", "x");
    }

    // Runs one save as a complete transaction and returns the names of the files it changed. The
    // backup is moved into either finish or rollback, so it is used up when this returns, and a
    // test calling save() twice gets a new backup each time.
    Result<std::vector<std::string>> save(const std::vector<Setting>& settings) {
        auto backup = begin_backup(tmp / "backups", mod, "Edit mod settings");
        EXPECT_TRUE(backup);
        auto files = save_mod_settings(mod, *backup, settings);
        if (files) {
            EXPECT_TRUE(finish_backup(std::move(*backup)));
        } else {
            EXPECT_TRUE(rollback_backup(std::move(*backup)));
        }
        return files;
    }
};

TEST_F(ModSettingsTest, ReadsTheModAndEveryMapEntry) {
    auto s = read_mod_settings(mod, std::nullopt);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->desc_version, "104");
    // The descriptor holds " TRUE ", so reading ignores surrounding spaces and case. Saving is
    // stricter: "True" is refused as a value.
    EXPECT_TRUE(s->multiplayer);
    // The English icon is taken although a German one is there too.
    EXPECT_EQ(s->icon, "icon_en.dds");
    ASSERT_EQ(s->maps.size(), 4u);
    const MapEntrySettings& a = s->maps[0];
    EXPECT_EQ(a.key, "map:0");
    // The title has only a German text, and that is used when there is no English one.
    EXPECT_EQ(a.title, "Karte");
    // The list has a place for attributes the element lacks: map A sets only className and
    // configFilename of these, yet the last place is still named below.
    ASSERT_EQ(a.attrs.size(), 7u);
    EXPECT_EQ(a.attrs[0].value, "Mission00");
    EXPECT_EQ(a.attrs[6].name, "defaultHandToolsXMLFilename");
    ASSERT_TRUE(a.map_xml);
    EXPECT_EQ(a.map_xml->file, "maps/map.xml");
    EXPECT_EQ(a.map_xml->overview, "maps/overview.dds");
    EXPECT_FALSE(a.map_xml->terrain);  // no scene to measure
    EXPECT_EQ(s->maps[1].problem, "$data/maps/map.xml is not a file of the map, so its map.xml is not shown.");
    EXPECT_EQ(s->maps[2].problem, "maps/missing.xml is not there: the game cannot load this map.");
    // An empty configFilename gives neither a map XML nor a problem text, unlike the missing file
    // before it.
    EXPECT_FALSE(s->maps[3].map_xml);
    EXPECT_FALSE(s->maps[3].problem);
}

TEST_F(ModSettingsTest, ResolveModFileConfinesReferencesToTheMod) {
    // Spaces are trimmed, the $mapdir$/ prefix is dropped and the backslash becomes a slash, which
    // leaves a/b.dds below the mod folder.
    EXPECT_EQ(resolve_mod_file(mod, " $mapdir$/a\\b.dds "), mod / "a/b.dds");
    // A single leading slash still means the mod's folder, not the root of the file system; two
    // slashes, as in the list below, are refused.
    EXPECT_EQ(resolve_mod_file(mod, "/maps/x.xml"), mod / "maps/x.xml");
    // "a/../../x" enters one folder and climbs two, so it ends outside the mod although it does
    // not start with "..". "c:x" has no slash after the drive but still names a drive.
    for (std::string_view ref :
         {"", "$data/x.dds", "$dataS/x", "../x.dds", "a/../../x", "C:/x.dds", "c:x", "//server/x"}) {
        EXPECT_FALSE(resolve_mod_file(mod, ref)) << ref;
    }
}

TEST_F(ModSettingsTest, SavesWriteDescriptorFirstAndOnlyTheirSpans) {
    // Settings for both files are mixed on purpose: the result must name each file once,
    // descriptor first. className belongs to the map element in modDesc.xml, while width belongs
    // to the map XML, though both use the key "map:0". "+116" and "1e3" are accepted as numbers
    // and must be stored as typed, not normalised.
    auto files = save({{"mod", "iconFilename", "icon_new.dds"},
                       {"mod", "descVersion", "+116"},
                       {"map:0", "width", "1e3"},
                       {"map:0", "className", "My_Map2"},
                       {"mod", "multiplayer", "false"}});
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(*files, (std::vector<std::string>{"modDesc.xml", "maps/map.xml"}));
    // The expected text is the original with single replacements, so any other byte that changed
    // fails the comparison.
    std::string want = replaced_first(std::string(kSettingsDesc), "<en>icon_en.dds</en>", "<en>icon_new.dds</en>");
    want = replaced_first(want, "descVersion=\"104\"", "descVersion=\"+116\"");
    want = replaced_first(want, "className=\"Mission00\"", "className=\"My_Map2\"");
    want = replaced_first(want, "supported=\" TRUE \"", "supported=\"false\"");
    EXPECT_EQ(tmp.read("mod/modDesc.xml"), want);
    EXPECT_EQ(tmp.read("mod/maps/map.xml"),
              replaced_first(std::string(kSettingsMapXml), "width=\"2048\"", "width=\"1e3\""));

    // The same values again: nothing written.
    auto again = save({{"map:0", "width", "1e3"}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
}

TEST_F(ModSettingsTest, MissingElementsAreAppendedAsTheRootsLastChild) {
    tmp.write("mod/modDesc.xml", "<modDesc>\n    <maps><map configFilename=\"maps/map.xml\"/></maps>\n</modDesc>\n");
    // Neither setting has an element in this descriptor. One is stored as an attribute, the other
    // as element text, and both take the indentation of the existing child.
    auto files = save({{"mod", "multiplayer", "true"}, {"mod", "iconFilename", "icon.dds"}});
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(tmp.read("mod/modDesc.xml"),
              "<modDesc>\n    <maps><map configFilename=\"maps/map.xml\"/></maps>\n"
              "    <multiplayer supported=\"true\"/>\n    <iconFilename>icon.dds</iconFilename>\n</modDesc>\n");
}

TEST_F(ModSettingsTest, RefusalsNameTheValueAndItsFieldAndWriteNothing) {
    struct Case {
        // Most cases hold one bad setting. The last pairs a valid author with a bad version, so
        // one refusal must stop the whole batch. "map:1" is refused for width because its map XML
        // lies under $data.
        std::vector<Setting> settings;
        // Compared in full. The value is quoted trimmed: " -2048 " appears as "-2048", and an icon
        // of one space counts as empty.
        std::string message;
        // The field the page shows the message beside; "" for a refusal about no one field.
        std::string field;
    } cases[] = {
        {{{"map:0", "width", "0"}}, "\"0\" is not a width in metres.", "map:0/width"},
        {{{"map:0", "height", " -2048 "}}, "\"-2048\" is not a height in metres.", "map:0/height"},
        {{{"map:0", "width", ""}}, "\"\" is not a width in metres.", "map:0/width"},
        // The map XML is checked before the descriptor, whatever the order.
        {{{"mod", "descVersion", "0"}, {"map:0", "width", "abc"}}, "\"abc\" is not a width in metres.", "map:0/width"},
        {{{"mod", "descVersion", "1000"}},
         "\"1000\" is not a descVersion: it is a whole number, like 116.",
         "mod/descVersion"},
        {{{"mod", "descVersion", "1.5"}},
         "\"1.5\" is not a descVersion: it is a whole number, like 116.",
         "mod/descVersion"},
        {{{"mod", "multiplayer", "True"}}, "multiplayer is true or false, not \"True\".", "mod/multiplayer"},
        {{{"mod", "iconFilename", " "}},
         "The mod icon cannot be empty: the game does not list a mod without one.",
         "mod/iconFilename"},
        {{{"mod", "width", "1"}}, "width is not a setting of modDesc.xml.", ""},
        {{{"map:0", "title", "x"}}, "title is not a setting of a map entry.", ""},
        {{{"map:9", "className", "X"}}, "modDesc.xml no longer has that map.", ""},
        {{{"map:0", "className", "Mission-00"}},
         "\"Mission-00\" is not a class name the game takes: letters, digits and _ only, like Mission00.",
         "map:0/className"},
        {{{"map:0", "configFilename", "maps/none.xml"}},
         "maps/none.xml (configFilename) is not in the mod. The game looks for exactly this path, from the mod's folder.",
         "map:0/configFilename"},
        {{{"map:0", "filename", ""}},
         "filename cannot be empty: the game does not load the map without it.",
         "map:0/filename"},
        {{{"map:0", "imageFilename", ""}},
         "The overview picture cannot be empty: the PDA map would be blank.",
         "map:0/imageFilename"},
        {{{"map:1", "width", "10"}}, "$data/maps/map.xml is not a file of the map.", ""},
        {{{"mod", "author", "ok"}, {"mod", "version", "1.0"}},
         "\"1.0\" is not a version the game takes. It needs four numbers, like 1.0.0.0.",
         "mod/version"},
    };
    for (const Case& c : cases) {
        auto files = save(c.settings);
        ASSERT_FALSE(files) << c.message;
        EXPECT_EQ(files.error().message(), c.message);
        EXPECT_EQ(files.error().field, c.field) << c.message;
    }
    // All cases share the fixture's mod, so one comparison at the end covers every refusal above,
    // including the valid author in the last case.
    EXPECT_EQ(tmp.read("mod/modDesc.xml"), kSettingsDesc);
    EXPECT_EQ(tmp.read("mod/maps/map.xml"), kSettingsMapXml);
}

TEST_F(ModSettingsTest, FileReferencesAreCheckedOnlyInsideTheMod) {
    // The $dataS path and the one climbing out with ".." are accepted without a look at the disk.
    // The .png reference points into the mod and passes because a .dds of the same name stands
    // there.
    auto files = save({{"map:0", "filename", "$dataS/scripts/mission00.lua"},
                       {"map:0", "defaultItemsXMLFilename", "maps/overview.png"},  // its .dds is there
                       {"map:0", "defaultVehiclesXMLFilename", "../other/v.xml"}});
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(*files, std::vector<std::string>{"modDesc.xml"});
}

TEST_F(ModSettingsTest, LatinOneAndByteOrderMarkSurvive) {
    // The byte F6 is ö in Latin-1 and, followed by "r", is not valid UTF-8, so the file can only
    // be kept intact by writing it back in its own encoding.
    const std::string latin =
        "<modDesc><author>J\xF6rg</author><maps><map configFilename=\"maps/map.xml\"/></maps></modDesc>";
    tmp.write("mod/modDesc.xml", latin);
    tmp.write("mod/maps/map.xml", "\xEF\xBB\xBF" + std::string(kSettingsMapXml));
    // The descriptor has no version element, so this save has to insert one into the Latin-1 text,
    // while height goes to the file with the byte order mark.
    ASSERT_TRUE(save({{"mod", "version", "1.0.0.1"}, {"map:0", "height", "4096"}}));
    const std::string written = tmp.read("mod/modDesc.xml");
    EXPECT_TRUE(written.starts_with("<modDesc><author>J\xF6rg</author><maps>")) << written;
    EXPECT_NE(written.find("<version>1.0.0.1</version>"), std::string::npos) << written;
    EXPECT_EQ(tmp.read("mod/maps/map.xml"),
              "\xEF\xBB\xBF" + replaced_first(std::string(kSettingsMapXml), "height=\"2048\"", "height=\"4096\""));
    // A character Latin-1 cannot hold is refused rather than lost.
    auto refused = save({{"mod", "author", "\u0141ukasz"}});
    ASSERT_FALSE(refused);
    EXPECT_NE(tmp.read("mod/modDesc.xml").find("J\xF6rg"), std::string::npos);
}

TEST_F(ModSettingsTest, FailedSecondWritePutsTheFirstBack) {
    {
        // The descriptor is written first, so by the time this fault strikes, modDesc.xml already
        // has the new author. save() rolls back within this scope, so the rollback has to succeed
        // with the fault still installed.
        test::FailingFileOps failing({.where = test::calls_on(test::FileOpKind::WriteFile, mod / "maps/map.xml")});
        auto files = save({{"mod", "author", "Someone"}, {"map:0", "width", "4096"}});
        ASSERT_FALSE(files);
        EXPECT_NE(files.error().message().find("map.xml"), std::string::npos) << files.error().message();
    }
    EXPECT_EQ(tmp.read("mod/modDesc.xml"), kSettingsDesc);
    EXPECT_EQ(tmp.read("mod/maps/map.xml"), kSettingsMapXml);
}

}  // namespace
