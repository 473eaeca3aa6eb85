/*
 * Tests what the config check does before and around its sections: files that map.xml names but
 * that are missing, backslashes in file names, and files that do not parse. FrameMap writes a mod,
 * and on request a game, into a temporary folder, and its check() runs check_map_configs and keeps
 * the findings of the "Config" area. The loader tests skip check() and call the finders and
 * list_names directly.
 */
#include "core/checks/config/check.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/checks/config/files.hpp"
#include "support/system/tempdir.hpp"
#include "support/checks/check_helpers.hpp"

namespace vrn {
namespace {

// A mod folder with a map.xml and, when asked, a game folder with a "data/maps" folder.
struct FrameMap {
    // The paths in files and env point into this folder, so they lead to real files only while the
    // FrameMap lives.
    test::TempDir dir;
    MapFiles files;
    GameEnv env;

    // The text is written as given, so a case can also pass XML that does not parse. Without
    // with_game, env.game_dir stays unset, which means that no game folder is known.
    explicit FrameMap(std::string_view map_xml, bool with_game = false) {
        files.mod_dir = dir / "mod";
        files.map_xml = dir.write("mod/maps/map.xml", map_xml);
        if (with_game) {
            dir.write("game/data/maps/maps_fillTypes.xml", "<map/>");
            env.game_dir = dir / "game";
        }
    }
    // The frame's own findings; the sections after it report in areas of their own.
    std::vector<MapCheckFinding> check() const {
        // Each call runs the whole check again, so a test can add files or change `files` and
        // `env` after construction and before the call.
        std::vector<MapCheckFinding> own;
        for (MapCheckFinding& finding : check_map_configs(files, env))
            if (finding.area == "Config") own.push_back(std::move(finding));
        return own;
    }
};

using test::texts_of_findings;

// A reference is reported only when the file is surely missing. A $data path without a known game
// folder and a blank filename say nothing, while a folder at the named path counts as missing. Of
// the additional files only c.xml is reported: .dds and .i3d names are passed over, the extension
// being compared in any case.
TEST(ConfigCheckFrameTest, MissingNamedFilesAreErrorsAboutMapXml) {
    struct Case {
        const char* name;
        const char* body;
        bool with_game;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"game reference without a game folder", R"(<environment filename="$data/maps/env.xml"/>)", false, {}},
        {"game reference the game lacks",
         R"(<environment filename="$data/maps/env.xml"/>)",
         true,
         {"map.xml names the environment (weather and light) file (<environment>) $data/maps/env.xml, which is not "
          "in the game: the game cannot open it, so the map does not load (\"Could not load environment\"). "
          "Correct the path in map.xml or put the file there."}},
        {"missing animal food",
         R"(<animals><food filename="maps/food.xml"/></animals>)",
         false,
         {"map.xml names the animal food file (<food>) maps/food.xml, which does not exist: the game cannot open "
          "it, so animals have nothing to eat. Correct the path in map.xml or put the file there."}},
        {"blank filename", R"(<environment filename="   "/>)", false, {}},
        {"a folder is no file",
         R"(<weed filename="maps"/>)",
         false,
         {"map.xml names the weed settings (<weed>) maps, which does not exist: the game cannot open it, so weeds "
          "do not work. Correct the path in map.xml or put the file there."}},
        {"additional files by their extension",
         R"(<additionalFiles><additionalFile filename="a.dds"/><additionalFile filename="b.I3D"/>)"
         R"(<additionalFile filename="c.xml"/></additionalFiles>)",
         false,
         {"map.xml names an additional file (<additionalFile>) c.xml, which does not exist: the game cannot open "
          "it, so what it holds (often materials the game needs) is missing. Correct the path in map.xml or put "
          "the file there."}},
        {"a guided tour",
         R"(<guidedTours><guidedTour filename="tour.xml"/></guidedTours>)",
         false,
         {"map.xml names a guided tour (<guidedTour>) tour.xml, which does not exist: the game cannot open it, so "
          "the tour is missing. Correct the path in map.xml or put the file there."}},
        {"an existing file", R"(<shop filename="maps/map.xml"/>)", false, {}},
    };
    for (const Case& c : cases) {
        // Names the case in failures from the inner loop too, which would otherwise not tell which
        // map they came from.
        SCOPED_TRACE(c.name);
        const FrameMap map(std::string("<map>") + c.body + "</map>", c.with_game);
        const auto findings = map.check();
        EXPECT_EQ(texts_of_findings(findings), c.texts);
        // The finding is about maps/map.xml, where the wrong path is written, and not about the
        // file that is missing.
        for (const auto& finding : findings) {
            EXPECT_EQ(finding.severity, "error");
            EXPECT_EQ(finding.area, "Config");
            EXPECT_EQ(finding.file, "maps/map.xml");
            EXPECT_FALSE(finding.fix.has_value());
        }
    }
}

TEST(ConfigCheckFrameTest, BackslashesAreOneWarningListingTheNames) {
    // maps\map.xml is found with its backslash taken as a separator, so no missing file error
    // joins the warning. The filename on the root element is searched for backslashes as well.
    const FrameMap two(R"(<map filename="a\b.xml"><shop filename="maps\map.xml"/></map>)");
    EXPECT_EQ(texts_of_findings(two.check()),
              std::vector<std::string>{"map.xml names files with backslashes: a\\b.xml, maps\\map.xml. The game warns "
                                       "\"backslash in filepath ... not compatible with consoles\" for each. Use "
                                       "forward slashes (/)."});

    // The elements x and list mean nothing to the check, which shows that the search for
    // backslashes covers filenames anywhere in map.xml. Nor are these files looked up, so the
    // warning is the only finding.
    std::string seven = "<map><list>";
    for (int i = 1; i <= 7; ++i) seven += "<x filename=\"f\\" + std::to_string(i) + "\"/>";
    const FrameMap many(seven + "</list></map>");
    const auto findings = many.check();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, "warning");
    // Seven names are one more than the list shows: six are written out and the last becomes "and
    // 1 more".
    EXPECT_NE(findings[0].text.find("files with backslashes: f\\1, f\\2, f\\3, f\\4, f\\5, f\\6 and 1 more."),
              std::string::npos);
}

TEST(ConfigCheckFrameTest, ErrorsComeBeforeWarningsAndABrokenMapXmlGivesOnlyItsOwnError) {
    // The shop gives two findings, an error for the missing file and a warning for the backslash;
    // the bales give one more error. The warning comes last although the shop stands first in the
    // file.
    const FrameMap mixed(R"(<map><shop filename="x\y.xml"/><bales filename="none.xml"/></map>)");
    const auto findings = mixed.check();
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].severity, "error");
    EXPECT_EQ(findings[1].severity, "error");
    EXPECT_EQ(findings[2].severity, "warning");

    // The temporary FrameMap and its folder last until the end of this statement, so check() can
    // still read the file. The backslash in the broken text is not reported, since names are only
    // collected from a map.xml that parses.
    const auto broken = FrameMap("<map><shop filename=\"x\\y\"></map>").check();
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].file, "maps/map.xml");
    FrameMap unreadable("<map/>");
    // Points at a file that was never written. A map.xml that is not there gives no finding here,
    // unlike one that is there but broken.
    unreadable.files.map_xml = unreadable.dir / "mod/maps/gone.xml";
    EXPECT_TRUE(unreadable.check().empty());
}

// The two finders differ only when the element has no filename: find_config_or_map_xml then falls
// back to map.xml, while find_config_file gives nothing.
TEST(ConfigFileLoadersTest, FindersGiveTheNamedFileOrMapXmlItself) {
    FrameMap map(R"(<map><fillTypes filename="maps/ft.xml"/><sprayTypes/><animals/>)"
                 R"(<fruitTypes filename="$data/maps/maps_fillTypes.xml"/><weed filename=" "/></map>)",
                 true);
    map.dir.write("mod/maps/ft.xml", "<map><fillTypes/></map>");
    const auto doc = parse_xml(map.dir.read("mod/maps/map.xml"), "map.xml");
    ASSERT_TRUE(doc);
    const XmlNode root = doc->root();

    const auto fill = find_config_or_map_xml(root, map.files, map.env, "maps/map.xml", "fillTypes");
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->display_name, "maps/ft.xml");
    EXPECT_TRUE(fill->in_mod);

    // sprayTypes has no filename, so the settings are taken from map.xml itself, shown under the
    // name passed as the fourth argument.
    const auto spray = find_config_or_map_xml(root, map.files, map.env, "maps/map.xml", "sprayTypes");
    ASSERT_TRUE(spray);
    EXPECT_EQ(spray->display_name, "maps/map.xml");
    EXPECT_TRUE(spray->in_mod);
    EXPECT_FALSE(find_config_file(root, map.files, map.env, "sprayTypes"));

    const auto crops = find_config_file(root, map.files, map.env, "fruitTypes");
    ASSERT_TRUE(crops);
    // The name shown is the reference as written in map.xml, not the path on disk.
    EXPECT_EQ(crops->display_name, "$data/maps/maps_fillTypes.xml");
    EXPECT_FALSE(crops->in_mod);
    // Takes the game folder away again: the same reference can no longer be resolved, so nothing
    // is found.
    map.env.game_dir.reset();
    EXPECT_FALSE(find_config_file(root, map.files, map.env, "fruitTypes"));

    // A blank filename is still a filename, so this does not fall back to map.xml as sprayTypes
    // does.
    EXPECT_FALSE(find_config_or_map_xml(root, map.files, map.env, "maps/map.xml", "weed"));
    // The dot leads from an element to its child. animals is there but has no food, so there is
    // nothing to find.
    EXPECT_FALSE(find_config_file(root, map.files, map.env, "animals.food"));
}

TEST(ConfigFileLoadersTest, ListNamesShowsSixAndCountsTheRest) {
    const std::vector<std::string> ten = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    struct Case {
        std::size_t count;
        const char* listed;
    };
    // 6 and 7 lie on either side of the limit: six names fit without a remainder, the seventh is
    // only counted.
    const Case cases[] = {{0, ""},
                          {1, "a"},
                          {6, "a, b, c, d, e, f"},
                          {7, "a, b, c, d, e, f and 1 more"},
                          {10, "a, b, c, d, e, f and 4 more"}};
    // The count is cast because vector iterators are moved by a signed distance.
    for (const Case& c : cases)
        EXPECT_EQ(list_names({ten.begin(), ten.begin() + static_cast<std::ptrdiff_t>(c.count)}), c.listed);
}

// A file the map loads that the checks cannot parse is an error naming it and the reader's message,
// never a silent pass of everything in it.
TEST(ConfigCheckFrameTest, UnreadableLoadedFilesAreNamedWithTheReadersMessage) {
    struct Case {
        const char* name;
        const char* map_xml;
        // A null pointer means that the file is not written, so each case puts down only the files
        // it needs.
        const char* weed_xml;   // maps/weed.xml, when given
        const char* items_xml;  // the default items list maps/xml/items.xml, when given
        const char* file;       // the file the one finding names; none when nothing is wrong
    };
    const Case cases[] = {
        {"a named config file", R"(<map><weed filename="maps/weed.xml"/></map>)", "<weed><a></weed>", nullptr,
         "maps/weed.xml"},
        {"the default items list", "<map/>", nullptr, "<items><item></items>", "maps/xml/items.xml"},
        {"map.xml itself", "<map><weed></map>", nullptr, nullptr, "maps/map.xml"},
        {"files that read well", R"(<map><weed filename="maps/weed.xml"/></map>)", "<weed/>", "<items/>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameMap map(c.map_xml);
        if (c.weed_xml) map.dir.write("mod/maps/weed.xml", c.weed_xml);
        // map.xml does not name the items list, so the check learns of it only through
        // default_lists.
        if (c.items_xml)
            map.files.default_lists.emplace_back("items", map.dir.write("mod/maps/xml/items.xml", c.items_xml));
        const auto findings = map.check();
        // In the case without a file both lists are written and well formed, which shows that
        // reading them does not by itself cause a finding.
        if (!c.file) {
            EXPECT_TRUE(findings.empty()) << testing::PrintToString(texts_of_findings(findings));
            continue;
        }
        // Has to stop the test on any other number, because the lines below read findings[0].
        ASSERT_EQ(findings.size(), 1u) << testing::PrintToString(texts_of_findings(findings));
        EXPECT_EQ(findings[0].severity, "error");
        EXPECT_EQ(findings[0].file, c.file);
        EXPECT_TRUE(findings[0].text.starts_with(std::string(c.file) + " cannot be read, so nothing in it was checked"))
            << findings[0].text;
        EXPECT_NE(findings[0].text.find("at line 1"), std::string::npos) << findings[0].text;
    }
}

}  // namespace
}  // namespace vrn
