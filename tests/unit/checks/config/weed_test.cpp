/*
 * Runs two config checks on small maps: one for the crops that weed replacements name, one for map
 * hotspots. Each test builds its XML as a string and passes it to run_weed or run_hotspots, which
 * set up a map in a temporary folder, run the check on the map's context and return the findings
 * as rows of severity, area, file and message. Whole rows are compared in order, so a change to
 * the wording or to the order of findings fails a test.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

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

std::string replacement(std::string_view tool, std::string_view crop) {
    return fmt::format("<{0}><replacements fruitType=\"{1}\" targetState=\"1\"/></{0}>", tool, crop);
}

// With with_crops false, ctx.crops stays as SectionMap left it, which gives the check no crop list
// to compare with. The rows are built before the map goes out of scope, so the caller keeps plain
// strings.
Lines run_weed(const std::filesystem::path& dir, std::string_view weed_file, bool with_crops = true) {
    SectionMap map(dir, "<weed filename=\"maps/weed.xml\"/>", {{"maps/weed.xml", weed_file}});
    ConfigCheckContext& ctx = map.context();
    if (with_crops) ctx.crops = ConfigNameSet{"WHEAT", "GRASS", "BARLEY"};
    check_weed_replacements(ctx);
    return test::finding_rows(ctx.findings);
}

TEST(ConfigWeedTest, ReplacementsNamingCropsTheMapLacksAreListedOnce) {
    TempDir dir;
    // "wheat" matches WHEAT, so letter case does not count. OATS is used by two tools but named
    // once. RYE is unknown too, yet it stays out of the message because roller is not an element
    // the check looks at.
    const std::string weed = "<map><replacements>" + replacement("herbicide", "wheat") +
                             replacement("herbicide", "OATS") + replacement("weeder", "my-crop") +
                             replacement("weederHoe", "OATS") + replacement("mulcher", "") +
                             replacement("roller", "RYE") + "</replacements></map>";
    EXPECT_EQ(
        run_weed(dir.path(), weed),
        Lines{"warning|Weed|maps/weed.xml|The weed replacements name crops the map does not have: , OATS, my-crop "
              "(\"FruitType ... not defined\"). Those replacements are ignored."});
}

TEST(ConfigWeedTest, OneUnknownCropIsSingular) {
    TempDir dir;
    // The message keeps the file's own spelling, Rye, although crops are matched without regard to
    // case.
    const std::string weed = "<map><replacements>" + replacement("mulcher", "Rye") + "</replacements></map>";
    EXPECT_EQ(run_weed(dir.path(), weed),
              Lines{"warning|Weed|maps/weed.xml|The weed replacements name a crop the map does not have: Rye "
                    "(\"FruitType ... not defined\"). Those replacements are ignored."});
}

TEST(ConfigWeedTest, NothingIsSaidWithoutCropsOrUnderAnotherRoot) {
    TempDir dir;
    const std::string replacements = "<replacements>" + replacement("herbicide", "OATS") + "</replacements>";
    // OATS is unknown in all three, so only the setting keeps the check quiet: no crop list, a
    // root other than map, and a map element that is never closed, which is not well-formed XML.
    EXPECT_TRUE(run_weed(dir.path() / "a", "<map>" + replacements + "</map>", false).empty());
    EXPECT_TRUE(run_weed(dir.path() / "b", "<weed>" + replacements + "</weed>").empty());
    EXPECT_TRUE(run_weed(dir.path() / "c", "<map>" + replacements).empty());
}

Lines run_hotspots(const std::filesystem::path& dir, std::string_view hotspots) {
    SectionMap map(dir, fmt::format("<hotspots>{}</hotspots>", hotspots));
    ConfigCheckContext& ctx = map.context();
    check_map_hotspots(ctx);
    return test::finding_rows(ctx.findings);
}

TEST(ConfigHotspotsTest, TheGameStopsAtAHotspotWithoutText) {
    TempDir dir;
    const std::string good = "<placeableHotspot text=\"Farm\" type=\"FARM\"/>";
    const std::string bad_later = "<placeableHotspot text=\"Late\" type=\"SILO\"/>";
    // The second hotspot stops the game, and three follow it: bad_later and two good ones. The
    // good one before it is not counted. The type SILO in bad_later gets no finding of its own,
    // since the game never reaches it.
    EXPECT_EQ(run_hotspots(dir.path() / "a", good + "<placeableHotspot type=\"FARM\"/>" + bad_later + good + good),
              Lines{"warning|Hotspots|maps/map.xml|A map hotspot in map.xml has no text: the game stops there, so it "
                    "and the 3 after it are missing on the PDA map (\"Missing placeable hotspot name\"). Give it "
                    "text=\"...\"."});
    // With nothing after the bad hotspot the message drops the count and speaks of one hotspot.
    EXPECT_EQ(run_hotspots(dir.path() / "b", good + "<placeableHotspot/>"),
              Lines{"warning|Hotspots|maps/map.xml|A map hotspot in map.xml has no text: the game stops there, so it "
                    "is missing on the PDA map (\"Missing placeable hotspot name\"). Give it text=\"...\"."});
}

TEST(ConfigHotspotsTest, TypesAndPositionsTheGameCannotUse) {
    struct Case {
        std::string attributes;
        Lines findings;  // texts after the file
    };
    // The first two rows must give nothing: a type in lower case is known, numbers may have extra
    // spaces, an exponent, a plus sign or be inf, and all three attributes may be absent. Then
    // come a number too many and commas, which do not separate numbers. The last row fixes the
    // order of findings: type, worldPosition, teleportWorldPosition.
    const Case cases[] = {
        {"type=\"production_point\" worldPosition=\" 10  -2.5e1 \" teleportWorldPosition=\"1 +2 inf\"", {}},
        {"", {}},
        {"type=\"SILO\"",
         {"Map hotspot \"H\" has type \"SILO\", which the game does not know: it shows an unloading icon (\"Unknown "
          "placeable hotspot type\")."}},
        {"worldPosition=\"1 2 3\"",
         {"Map hotspot \"H\": worldPosition=\"1 2 3\" is not 2 numbers (\"Invalid vector 2\"), so the game ignores "
          "it."}},
        {"teleportWorldPosition=\"1,2,3\"",
         {"Map hotspot \"H\": teleportWorldPosition=\"1,2,3\" is not 3 numbers (\"Invalid vector 3\"), so the game "
          "ignores it."}},
        {"type=\"bank\" worldPosition=\"x 1\" teleportWorldPosition=\"\"",
         {"Map hotspot \"H\" has type \"bank\", which the game does not know: it shows an unloading icon (\"Unknown "
          "placeable hotspot type\").",
          "Map hotspot \"H\": worldPosition=\"x 1\" is not 2 numbers (\"Invalid vector 2\"), so the game ignores it.",
          "Map hotspot \"H\": teleportWorldPosition=\"\" is not 3 numbers (\"Invalid vector 3\"), so the game "
          "ignores it."}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TempDir dir;
        Lines expected;
        // A case lists only the message; the severity, area and file in front are the same for all
        // hotspot findings here.
        for (const std::string& text : cases[i].findings) expected.push_back("warning|Hotspots|maps/map.xml|" + text);
        EXPECT_EQ(run_hotspots(dir.path(), "<placeableHotspot text=\"H\" " + cases[i].attributes + "/>"), expected)
            << cases[i].attributes;
    }
}

}  // namespace
}  // namespace vrn
