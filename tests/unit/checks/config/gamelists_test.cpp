// The config check compares the map's fill types, crops, heap and spray types with the game's own
// lists, so those sections run only when the game folder is known.

#include <gtest/gtest.h>

#include "core/checks/config/check.hpp"
#include "support/checks/config_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;
using Lines = std::vector<std::string>;

// The strings are compared exactly with the area of each finding, and a finding with another area
// is dropped. A section renamed in the check must be renamed here too, or its rows vanish from the
// filtered list.
constexpr std::string_view kGameListAreas[] = {"Fill types", "Crops", "Heaps", "Spray types"};

// "severity area" of the findings of the sections that read the game's lists, in order.
Lines game_list_findings(const std::vector<MapCheckFinding>& findings) {
    // The area names differ from each other, so a finding matches at most one of them and is added
    // at most once. The order of the findings is kept, which lets the tests assert it.
    Lines out;
    for (const MapCheckFinding& f : findings)
        for (const std::string_view area : kGameListAreas)
            if (f.area == area) out.push_back(f.severity + " " + f.area);
    return out;
}

// The map is written once per test by the constructor, but the game folder only inside check(), so
// a test can still change game before it calls check().
class GameListSectionsTest : public ::testing::Test {
protected:
    // Runs after the members are built, so dir can be used here. The heap type NOPE is neither
    // MYSPRAY nor bad-fill, the map's own fill types, and leads to the Heaps error.
    GameListSectionsTest() {
        files = test::write_config_map(
            dir / "MyMap",
            {.map_xml = "<fillTypes filename=\"maps/fillTypes.xml\"/><fruitTypes filename=\"maps/fruitTypes.xml\"/>"
                        "<densityMapHeightTypes filename=\"maps/heaps.xml\"/><sprayTypes filename=\"maps/spray.xml\"/>",
             .moddesc = "<dependencies><dependency>Dep</dependency></dependencies>",
             .files = {
                 {"maps/fillTypes.xml", test::fill_types_xml({"MYSPRAY", "bad-fill"})},
                 {"maps/fruitTypes.xml", "<map><fruitTypes><fruitType filename=\"maps/c.xml\"/></fruitTypes></map>"},
                 {"maps/c.xml", test::crop_xml(std::nullopt)},
                 {"maps/heaps.xml",
                  "<map><densityMapHeightTypes><densityMapHeightType fillTypeName=\"NOPE\"/>"
                  "</densityMapHeightTypes></map>"},
                 {"maps/spray.xml", "<map><sprayTypes><sprayType name=\"MYSPRAY\"/></sprayTypes></map>"},
             }});
    }

    // The game folder is written even when with_game is false; only the environment is then left
    // without its path. So what counts is whether the check is told of the folder.
    std::vector<MapCheckFinding> check(bool with_game) {
        test::write_config_game(dir / "game", game);
        return check_map_configs(files, test::config_env(with_game ? std::optional(dir / "game") : std::nullopt));
    }

    TempDir dir;
    test::ConfigGame game = test::sample_config_game();
    MapFiles files;
};

TEST_F(GameListSectionsTest, EachSectionRunsWithTheGameFolderAndHandsOnWhatItLearnt) {
    // Errors are expected before warnings, whatever the order in which the sections depend on each
    // other: Fill types passes its note to Heaps, yet its warning comes later.
    const auto findings = check(true);
    EXPECT_EQ(game_list_findings(findings),
              (Lines{"error Heaps", "error Spray types", "warning Fill types", "warning Crops"}));
    // The fill types section's note about the dependency reaches the heap types.
    EXPECT_EQ(test::finding_lines(findings, "Heaps"),
              (Lines{"error|maps/heaps.xml|A heap type is for fill type that does not exist (unless Dep, which the map "
                     "depends on, adds it): NOPE. The game logs \"has invalid fill type\" and that fill type cannot be "
                     "tipped on the ground. Correct the fillTypeName or add the fill type."}));
}

TEST_F(GameListSectionsTest, NothingIsComparedWithoutTheGameFolder) {
    EXPECT_EQ(game_list_findings(check(false)), Lines{});
}

TEST_F(GameListSectionsTest, SprayTypesAreSkippedWhenTheGameNamesNone) {
    // Must come before check(), which writes game to disk. Only the Spray types row goes away
    // compared with the first test.
    game.spray_types.clear();
    EXPECT_EQ(game_list_findings(check(true)), (Lines{"error Heaps", "warning Fill types", "warning Crops"}));
}

}  // namespace
}  // namespace vrn
