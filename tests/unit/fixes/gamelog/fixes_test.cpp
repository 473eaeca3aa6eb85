/*
 * Checks how problems reported in the game's log become planned changes to the map's files. A
 * request is first read from JSON; a logged path is then matched to a file of the open map, and a
 * planner returns new file contents together with a list of changes and notes. The tests compare
 * these with literal texts, down to the line ends, since a fix must leave the rest of a file as it
 * was. Names that cannot be handled end up in notes and do not make the plan fail.
 */
#include "core/fixes/gamelog/fixes.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty map folder inside a temporary one, which leaves room beside the
// map for files that do not belong to it.
struct LogFixTest : ::testing::Test {
    test::TempDir dir;
    LogFixContext context;

    LogFixTest() {
        context.files.mod_dir = dir / "FS25_MyMap";
        context.mod_name = "FS25_MyMap";
        fs::create_directories(context.files.mod_dir);
    }
    // A path as the game's log writes it for a file of the map.
    std::string logged(std::string_view rel) const {
        // The folders before the map's name do not exist in the test; the path is matched by the
        // map's name alone.
        return "C:/Users/x/Documents/mods/FS25_MyMap/" + std::string(rel);
    }
    fs::path write(std::string_view rel, std::string_view bytes) const {
        return dir.write("FS25_MyMap/" + std::string(rel), bytes);
    }
    // The plan's single write as text.
    static std::string written(const LogFixPlan& plan) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string. The check for an empty list below keeps a failed
        // expectation from reading past the end.
        EXPECT_EQ(plan.writes.size(), 1u);
        return plan.writes.empty() ? std::string() : plan.writes[0].bytes;
    }
    static std::vector<std::string> notes_of(const LogFixPlan& plan) { return plan.result.notes; }
};

TEST(LogFixRequestTest, RequestsAreReadByTheirKind) {
    struct Case {
        const char* json;
        bool ok;
    };
    // The kind may come after the fields that depend on it, and a field that the kind does not use
    // is ignored. A missing field, a negative count or a plain string in place of a list is
    // refused.
    const Case cases[] = {
        {R"({"kind": "missing_xml", "file": "a.xml"})", true},
        {R"({"file": "a.xml", "kind": "missing_xml"})", true},
        {R"({"kind": "missing_xml"})", false},
        {R"({"kind": "heap_types", "names": [], "registered": -1})", false},
        {R"({"kind": "heap_types", "names": ["X"], "registered": 3, "file": "ignored"})", true},
        {R"({"kind": "fill_sounds", "file": "a.xml", "names": "X"})", false},
        {R"({"kind": "other"})", false},
        {R"({"file": "a.xml"})", false},
    };
    for (const Case& c : cases) {
        // New for each case, so that fields read earlier cannot make an incomplete request look
        // whole.
        LogFixRequest request;
        EXPECT_EQ(decode_json(nlohmann::ordered_json::parse(c.json), request).has_value(), c.ok) << c.json;
    }
}

TEST_F(LogFixTest, ALoggedPathIsFoundInTheMapByTheMapsName) {
    struct Case {
        std::string log_path;
        std::string rel;  // empty: refused
    };
    // Case and the kind of slash do not matter for the map's name. When it occurs twice, the last
    // folder of that name counts, but a plain folder wins over a later one ending in .zip, as the
    // fourth case shows. Steps such as ./ and b/../ are resolved first, and a path that climbs out
    // of the map is refused.
    const Case cases[] = {
        {"C:/mods/fs25_mymap/Maps/Config/fillTypes.xml", "Maps/Config/fillTypes.xml"},
        {"C:\\mods\\FS25_MyMap.zip\\maps\\a.xml", "maps/a.xml"},
        {"C:/FS25_MyMap/old/FS25_MyMap/maps/a.xml", "maps/a.xml"},
        {"C:/FS25_MyMap/x/FS25_MyMap.zip/maps/a.xml", "x/FS25_MyMap.zip/maps/a.xml"},
        {"  C:/mods/FS25_MyMap/maps/./b/../a.xml ", "maps/a.xml"},
        {"C:/mods/FS25_Other/maps/a.xml", ""},
        {"C:/mods/FS25_MyMap/../../x.xml", ""},
        {"C:/mods/FS25_MyMap/linked/x.xml", ""},
        {"C:/mods/FS25_MyMap/maps/linked.xml", ""},
    };
    // Links inside the map that lead out of it, to a folder and to a file.
    dir.write("outside/x.xml", "<x/>");
    VRN_LINK_OR_SKIP(dir / "outside", context.files.mod_dir / "linked");
    fs::create_directories(context.files.mod_dir / "maps");
    VRN_LINK_OR_SKIP(dir / "outside/x.xml", context.files.mod_dir / "maps/linked.xml");
    for (const Case& c : cases) {
        const auto found = locate_log_file(context, c.log_path);
        if (c.rel.empty()) {
            ASSERT_FALSE(found) << c.log_path;
            EXPECT_EQ(found.error().message(),
                      c.log_path + " is not a file of FS25_MyMap, the map open in the main window.");
        } else {
            // Locating does not need the file to exist: maps/a.xml is never written here. A
            // missing file is reported when it is read, as checked at the end.
            ASSERT_TRUE(found) << c.log_path;
            EXPECT_EQ(found->rel, c.rel);
            EXPECT_EQ(found->path, context.files.mod_dir / c.rel);
        }
    }
    EXPECT_EQ(read_log_file(context, logged("maps/gone.xml")).error().message(),
              "maps/gone.xml is not in the map (any more).");
}

TEST_F(LogFixTest, FillTypeSoundsLoseTheNamesThatDoNotExist) {
    write(
        "maps/sounds.xml",
        "\xEF\xBB\xBF<map>\r\n  <fillTypeSounds>\r\n    <fillTypeSound fillTypes=\"WHEAT ghost\" file=\"a.ogg\"/>\r\n"
        "    <fillTypeSound fillTypes=\"GHOST\" file=\"b.ogg\"/>\r\n    <fillTypeSound fillTypes=\"ghost barley\"/>\r\n"
        "  </fillTypeSounds>\r\n  <fillTypes><fillType name=\" mine \"/></fillTypes>\r\n</map>\r\n");
    // The names are trimmed, put in upper case and taken once, so "ghost" and " Ghost" are one
    // request. MINE stays because the map itself defines it, even with spaces around the name in
    // the file.
    const auto plan = plan_fill_sounds(context, {logged("maps/sounds.xml"), {"ghost", " Ghost", "MINE", "other"}});
    ASSERT_TRUE(plan) << plan.error().message();
    // The positions count the elements still there: once fillTypeSound(1) is removed, the next one
    // takes its number, so (1) appears twice for two different elements.
    const std::vector<LogFixChange> expected = {
        {"maps/sounds.xml", "GHOST taken out of fillTypeSound(0)"},
        {"maps/sounds.xml", "fillTypeSound(1) removed: it was for GHOST only"},
        {"maps/sounds.xml", "GHOST taken out of fillTypeSound(1)"},
    };
    EXPECT_EQ(plan->result.changes, expected);
    EXPECT_EQ(notes_of(*plan),
              (std::vector<std::string>{"maps/sounds.xml defines the fill type MINE now, so its sounds stay.",
                                        "No fill type sound in maps/sounds.xml names OTHER any more."}));
    // The byte order mark and the CRLF line ends must survive. The removed element takes its whole
    // line along, so no blank line is left.
    EXPECT_EQ(written(*plan),
              "\xEF\xBB\xBF<map>\r\n  <fillTypeSounds>\r\n    <fillTypeSound fillTypes=\"WHEAT\" file=\"a.ogg\"/>\r\n"
              "    <fillTypeSound fillTypes=\"barley\"/>\r\n  </fillTypeSounds>\r\n"
              "  <fillTypes><fillType name=\" mine \"/></fillTypes>\r\n</map>\r\n");
}

TEST_F(LogFixTest, AFoliageSettingStaysOnlyOnTheLastStateThatHasIt) {
    // The states a, b and d count as withered, since " TRUE " and "1" both mean true; c says false
    // and is passed over. So d keeps the setting, a and b lose it, and c is left alone. For
    // regrowthStart the last state is c.
    write("foliage/crop.xml",
          "<foliageType><foliageLayer>\n"
          "<foliageState name=\"a\" isWithered=\"true\" regrowthStart=\"1\"/>\n"
          "<foliageState name=\"b\" isWithered=\" TRUE \"/>\n"
          "<foliageState name=\"c\" isWithered=\"false\" regrowthStart=\"1\"/>\n"
          "<foliageState name=\"d\" isWithered=\"1\"/>\n"
          "</foliageLayer></foliageType>\n");
    const auto plan = plan_foliage_states(
        context,
        {logged("foliage/crop.xml"), {"iswithered", "regrowthStart", "iswithered", "colour", "isDestructedByWheel"}});
    ASSERT_TRUE(plan) << plan.error().message();
    // The order is fixed by the planner and not by the request, which names isWithered first.
    const std::vector<LogFixChange> expected = {
        {"foliage/crop.xml", "regrowthStart taken off foliage state 'a': the game uses 'c', the last one, as before"},
        {"foliage/crop.xml", "isWithered taken off foliage state 'a': the game uses 'd', the last one, as before"},
        {"foliage/crop.xml", "isWithered taken off foliage state 'b': the game uses 'd', the last one, as before"},
    };
    EXPECT_EQ(plan->result.changes, expected);
    EXPECT_EQ(notes_of(*plan),
              (std::vector<std::string>{"colour is not a foliage state setting this fix knows.",
                                        "Only one foliage state of foliage/crop.xml has isDestructedByWheel now."}));
    EXPECT_EQ(
        written(*plan),
        "<foliageType><foliageLayer>\n<foliageState name=\"a\"/>\n<foliageState name=\"b\"/>\n"
        "<foliageState name=\"c\" isWithered=\"false\" regrowthStart=\"1\"/>\n<foliageState name=\"d\" isWithered=\"1\"/>\n"
        "</foliageLayer></foliageType>\n");
}

TEST_F(LogFixTest, AStationsOneUnloadTriggerTakesTheFillType) {
    // Each name meets another situation: WHEAT is listed by one station with one unloadTrigger,
    // CORN by two stations, OAT by a station with two unloadTriggers, and RYE by none. The first
    // is the one case with a single possible target, so the others become notes.
    write(
        "placeables/silo.xml",
        "<placeable><silo><unloadTrigger exactFillRootNode=\"x\"/><palletTrigger fillTypes=\"wheat corn\"/></silo>"
        "<store><unloadTrigger fillTypes=\"corn\"/><unloadTrigger/><palletTrigger fillTypes=\"oat\"/></store></placeable>");
    const auto plan = plan_unload_triggers(context, {logged("placeables/silo.xml"), {"wheat", "CORN", "oat", "rye"}});
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->result.changes,
              (std::vector<LogFixChange>{{"placeables/silo.xml",
                                          "WHEAT added to the unloadTrigger of placeable.silo: trailers "
                                          "can tip it there, not only bring it on pallets"}}));
    EXPECT_EQ(
        notes_of(*plan),
        (std::vector<std::string>{
            "2 stations in placeables/silo.xml list CORN, so which one is meant is not clear.",
            "placeable.store in placeables/silo.xml has 2 unloadTriggers, so which one should take OAT is yours to "
            "choose: add it to that one's fillTypes.",
            "No unload trigger in placeables/silo.xml lists RYE by name (a fill type category may bring it in): add "
            "it to the station's unloadTrigger by hand."}));
    // The trigger had no fillTypes before, so the attribute is added behind the ones it has.
    EXPECT_NE(written(*plan).find("<unloadTrigger exactFillRootNode=\"x\" fillTypes=\"WHEAT\"/>"), std::string::npos);
}

}  // namespace
}  // namespace vrn
