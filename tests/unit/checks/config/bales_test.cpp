/*
 * Runs check_bales over maps whose bales list and bale files are given as text, and compares the
 * resulting rows with the expected messages. run_bales covers the plain case, and the fill type
 * test sets up the context itself, because known fill types must be there before the check runs.
 * The tests go from the outside in: whether the map names a list, whether that list is the map's
 * own and readable, its root element, whether each bale loads, and which fill types the loaded
 * bales name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_section_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::SectionMap;
using test::TempDir;
using Lines = std::vector<std::string>;

// Names the list by the same path, maps/bales.xml, that the expected rows and the file lists use.
// A change here has to be made there too.
constexpr std::string_view kBalesElement = "<bales filename=\"maps/bales.xml\"/>";

// The check looks for bales under <map><bales>, so the list needs both levels.
std::string bales_list(std::string_view bales) { return "<map><bales>" + std::string(bales) + "</bales></map>"; }

// The wording for exactly one bad bale. Several bad bales share one finding with plural wording,
// which this helper does not produce.
std::string not_loaded(std::string_view problem) {
    return "error|Bales|maps/bales.xml|A bale is one the game cannot load (\"Failed to load bale\"): " +
           std::string(problem) + ". Balers cannot make it.";
}

// Leaves the fill types unset, so that just the list and the loading of bales can give findings.
Lines run_bales(SectionMap& map) {
    ConfigCheckContext& ctx = map.context();
    check_bales(ctx);
    return test::finding_rows(ctx.findings);
}

TEST(ConfigBalesTest, MapWithoutABalesListIsWarned) {
    const std::string warning =
        "warning|Bales|maps/map.xml|map.xml names no bales list (<bales filename=\"...\">): the map has no bales, so "
        "balers cannot make any (\"No bales xml defined in map\"). Add <bales "
        "filename=\"$data/maps/maps_bales.xml\"/>.";
    // No element, an element without a filename, and one with the wrong attribute name all count
    // as naming no list and give the same warning.
    for (const std::string_view children : {"", "<bales/>", "<bales file=\"maps/bales.xml\"/>"}) {
        TempDir dir;
        SectionMap map(dir.path(), children);
        EXPECT_EQ(run_bales(map), Lines{warning}) << children;
    }
}

TEST(ConfigBalesTest, OnlyTheMapsOwnReadableListIsChecked) {
    TempDir dir;
    // The list holds a <bale/> without filename, which would be reported in a list of the map's
    // own. An empty result therefore shows that the game's list is not checked, even when it can
    // be read.
    const std::string game_list = bales_list("<bale/>");
    // The game's own list, a list under $data without a game folder, a missing list, one that does
    // not parse: nothing more to say.
    for (const std::string_view filename : {"$data/maps/maps_bales.xml", "maps/gone.xml", "maps/broken.xml"}) {
        SectionMap map(dir.path(), "<bales filename=\"" + std::string(filename) + "\"/>",
                       {{"maps/broken.xml", "<map><bales>"}});
        // The first run has no game folder, the second has one. The result must be the same, so
        // whether the user has the game installed does not change it.
        EXPECT_TRUE(run_bales(map).empty()) << filename;
        map.with_game({{"data/maps/maps_bales.xml", game_list}});
        EXPECT_TRUE(run_bales(map).empty()) << filename;
    }
}

TEST(ConfigBalesTest, AListUnderAnotherRootHasNoBales) {
    TempDir dir;
    // The <bale/> would itself be an error under the right root. Just the root is reported,
    // because the game does not get as far as the bales.
    SectionMap map(dir.path(), kBalesElement, {{"maps/bales.xml", "<bales><bales><bale/></bales></bales>"}});
    EXPECT_EQ(
        run_bales(map),
        Lines{"error|Bales|maps/bales.xml|maps/bales.xml starts with <bales> instead of <map>: the game reads the "
              "bales under <map><bales>, so the map has none. Rename the root element to <map>."});
    // This file also has the wrong root, but there is no <bales> below it, so the advice to rename
    // the root would not help and nothing is reported. It gets its own subfolder, apart from the
    // first map's files.
    SectionMap other(dir.path() / "other", kBalesElement, {{"maps/bales.xml", "<list><bale filename=\"x\"/></list>"}});
    EXPECT_TRUE(run_bales(other).empty());
}

TEST(ConfigBalesTest, BalesTheGameCannotLoadAreNamedWithTheReason) {
    struct Case {
        std::string bale;     // the bale file's text; empty: no file
        std::string problem;  // empty: the bale loads
    };
    using test::bale_xml;
    // Used for the list entry, for the path the bale file is written to and at the start of each
    // problem text, so the three agree.
    const std::string ref = "bales/b.xml";
    const std::string round = ref + " (a round bale needs width and diameter)";
    const std::string square = ref + " (a square bale needs width, height and length)";
    // Sizes are judged after the round flag. " TRUE " is round, while "false", "0" and "no" are
    // square. A size may have spaces or a plus sign, and "-1" and "nan" pass too; "0", "0.0", "2m"
    // and a missing size do not. So a square bale with length " +2 " loads, while one with length
    // "2m" is reported as lacking width, height and length.
    const Case cases[] = {
        {bale_xml("bales/b.i3d", "isRoundbale=\"true\" diameter=\"1.5\" width=\"1.2\""), ""},
        {"", ref + " (does not exist)"},
        {"<bale><size width=\"1\" diameter=\"1\"/></bale>", ref + " (names no i3d in <filename>)"},
        {bale_xml("  ", "width=\"1\" diameter=\"1\""), ref + " (names no i3d in <filename>)"},
        {bale_xml(" bales/gone.i3d ", "width=\"1\" diameter=\"1\""), ref + " (its i3d bales/gone.i3d does not exist)"},
        // References resolve as Windows finds them: an i3d in another letter case is there.
        {bale_xml("Bales/B.i3d", "width=\"1\" diameter=\"1\""), ""},
        // No game folder: an i3d of the game cannot be looked at.
        {bale_xml("$data/objects/bales/roundbale.i3d", "width=\"1\" diameter=\"1\""), ""},
        {bale_xml("bales/b.i3d", std::nullopt), round},
        // Without the round flag a bale is round, whatever sizes it has.
        {bale_xml("bales/b.i3d", "width=\"1\" height=\"1\" length=\"2\""), round},
        {bale_xml("bales/b.i3d", "isRoundbale=\" TRUE \" width=\"1\" diameter=\"nan\""), ""},
        {bale_xml("bales/b.i3d", "isRoundbale=\"true\" width=\"1\" diameter=\"0.0\""), round},
        {bale_xml("bales/b.i3d", "isRoundbale=\"false\" width=\"1\" height=\"1\" length=\" +2 \""), ""},
        {bale_xml("bales/b.i3d", "isRoundbale=\"0\" width=\"1\" height=\"1\" length=\"-1\""), ""},
        {bale_xml("bales/b.i3d", "isRoundbale=\"0\" width=\"1\" height=\"1\" length=\"0\""), square},
        {bale_xml("bales/b.i3d", "isRoundbale=\"no\" width=\"1\" height=\"1\" length=\"2m\""), square},
        {bale_xml("bales/b.i3d", "isRoundbale=\"no\" width=\"1\" height=\"1\" diameter=\"2\""), square},
        // Real bale files write the flag in either letter case.
        {bale_xml("bales/b.i3d", "isRoundBale=\"false\" width=\"1.2\" height=\"0.9\" length=\"2.4\""), ""},
        {bale_xml("bales/b.i3d", "isRoundBale=\"false\" width=\"1.2\" diameter=\"1.5\""), square},
        {bale_xml("bales/b.i3d", "ISROUNDBALE=\"true\" width=\"1.2\" height=\"0.9\" length=\"2.4\""), round},
        // The game does not read an isRound flag: such a bale is round.
        {bale_xml("bales/b.i3d", "isRound=\"false\" width=\"1.2\" height=\"0.9\" length=\"2.4\""), round},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TempDir dir;
        const std::string list = bales_list("<bale filename=\"" + ref + "\"/>");
        // bales/b.i3d is there in every case, so a complaint about the i3d comes from the name in
        // the bale file and not from the setup.
        std::vector<test::TreeFile> files = {{"maps/bales.xml", list}, {"bales/b.i3d", "<i3D/>"}};
        // An empty text leaves the file out altogether, which gives the "does not exist" case.
        if (!c.bale.empty()) files.push_back({ref, c.bale});
        SectionMap map(dir.path(), kBalesElement, files);
        // The index marks a failing case, since the bale text can be empty.
        EXPECT_EQ(run_bales(map), c.problem.empty() ? Lines{} : Lines{not_loaded(c.problem)}) << i;
    }
}

TEST(ConfigBalesTest, SeveralBadBalesAreListedInOrderInOneFinding) {
    TempDir dir;
    // Two of the five entries are left out of the finding: $data/none.xml cannot be looked up
    // without a game folder, and b/broken.xml exists but does not parse. The other three keep
    // their list order, and the one without a filename is described in words.
    SectionMap map(
        dir.path(), kBalesElement,
        {{"maps/bales.xml", bales_list("<bale filename=\"b/1.xml\"/><bale/><bale filename=\"$data/none.xml\"/>"
                                       "<bale filename=\"b/broken.xml\"/><bale filename=\"b/2.xml\"/>")},
         {"b/broken.xml", "<bale>"}});
    EXPECT_EQ(run_bales(map),
              Lines{"error|Bales|maps/bales.xml|These bales are ones the game cannot load (\"Failed to load bale\"): "
                    "b/1.xml (does not exist), a <bale> without filename, b/2.xml (does not exist). Balers cannot "
                    "make them."});
}

TEST(ConfigBalesTest, UnknownFillTypesOfTheModsBalesAreListedPerBale) {
    TempDir dir;
    using test::bale_xml;
    // There is no round flag, so these bales count as round, and width and diameter are enough to
    // load them.
    const std::string size = "width=\"1\" diameter=\"1\"";
    // The list names b/2.xml before b/1.xml, but the warning is ordered by fill type and then by
    // file, so SILAGE2 (b/1.xml) comes first. Capitals sort before small letters, which puts
    // my-silage last. "straw" matches STRAW and is not listed.
    SectionMap map(dir.path(), kBalesElement,
                   {{"maps/bales.xml",
                     bales_list("<bale filename=\"b/2.xml\"/><bale filename=\"b/1.xml\"/><bale filename=\"b/bad.xml\"/>"
                                "<bale filename=\"$data/objects/bale.xml\"/>")},
                    {"b/b.i3d", "<i3D/>"},
                    {"b/1.xml", bale_xml("b/b.i3d", size, {"WHEAT", "SILAGE2", "my-silage"})},
                    {"b/2.xml", bale_xml("b/b.i3d", size, {"straw", "SILAGE2"})},
                    // A bale the game cannot load is not looked into.
                    {"b/bad.xml", bale_xml("b/b.i3d", std::nullopt, {"NOPE"})}});
    // The game's bale loads and names GAMEONLY, which is not a known fill type. It must not be
    // reported, because fill types are checked just for the mod's own bales.
    map.with_game({{"data/objects/bale.xml", bale_xml("$data/objects/bale.i3d", size, {"GAMEONLY"})},
                   {"data/objects/bale.i3d", "<i3D/>"}});
    ConfigCheckContext& ctx = map.context();
    ctx.fill_types = ConfigNameSet{"WHEAT", "STRAW"};
    ctx.dependency_note = " (unless Extra, which the map depends on, adds it)";
    check_bales(ctx);
    EXPECT_EQ(
        test::finding_rows(ctx.findings),
        (Lines{not_loaded("b/bad.xml (a round bale needs width and diameter)"),
               "warning|Bales|maps/bales.xml|Bales name fill types that do not exist (unless Extra, which the map "
               "depends on, adds it): SILAGE2 (b/1.xml), SILAGE2 (b/2.xml), my-silage (b/1.xml) (\"Unknown fill "
               "type ... for bale\"). Those bales cannot hold them."}));

    // Without the game's fill types nothing counts as unknown.
    ConfigCheckContext& unknown = map.context();
    // The expected row has neither the fill type warning nor a second copy of the loading error,
    // so this run must start from a context without the fill types and findings of the first.
    check_bales(unknown);
    EXPECT_EQ(test::finding_rows(unknown.findings),
              Lines{not_loaded("b/bad.xml (a round bale needs width and diameter)")});
}

}  // namespace
}  // namespace vrn
