/*
 * Runs check_spray_types on a map with a given spray type list, next to a sample game written to
 * disk, and compares the findings. The check depends on the map's list, the spray types of the
 * game and the known fill types; the tests take away the game's types or the fill types to show
 * which findings then disappear. The fixture's run writes game and map, sets the fill types and
 * returns the finished run with its findings.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::ConfigMap;
using test::ConfigRun;
using test::TempDir;
using Lines = std::vector<std::string>;

// The sample game (spray types FERTILIZER, LIQUIDFERTILIZER, HERBICIDE, LIME) next to a map
// "MyMap" whose spray type list is maps/spray.xml.
class SprayTypesCheckTest : public ::testing::Test {
protected:
    // The result is returned by pointer so that the caller can read the findings from its context.
    // With with_game false the game is still written, but the environment is not told where it is.
    std::unique_ptr<ConfigRun> run(const std::string& list, std::optional<ConfigNameSet> fill_types,
                                   bool with_game = true) {
        // Written anew on each call, so a test can change the game member between two runs and
        // have the change take effect.
        test::write_config_game(dir / "game", game);
        const ConfigMap map{.map_xml = "<sprayTypes filename=\"maps/spray.xml\"/>",
                            .files = {{"maps/spray.xml", list}}};
        auto result =
            std::make_unique<ConfigRun>(test::write_config_map(dir / "MyMap", map),
                                        test::config_env(with_game ? std::optional(dir / "game") : std::nullopt));
        // Must come before the check, which looks up the spray type names among these fill types.
        result->context.fill_types = std::move(fill_types);
        check_spray_types(result->context);
        return result;
    }

    TempDir dir;
    // Every test starts from the unchanged sample, because the fixture is built anew for each one.
    test::ConfigGame game = test::sample_config_game();
};

// NOFILL is left out on purpose, so that a spray type of that name has no fill type.
const ConfigNameSet kFillTypes{"LIME", "FERTILIZER", "MYSPRAY", "OTHER"};

// An entry is judged by its name first, then by its type and fill type. Entries that redefine a
// spray type of the game are accepted whatever type they give.
TEST_F(SprayTypesCheckTest, SprayTypesAreRegisteredTheWayTheGameLoadsThem) {
    struct Case {
        std::string spray_types;
        Lines expected;
    };
    const std::string at = "|maps/spray.xml|Spray type ";
    // "lime" with type GAS passes because the name matches the game's LIME in any letter case. The
    // type "liquid" appears as LIQUID, so it is put in capitals before the lookup. A missing name
    // and an empty one are both shown as "", and the empty one is not also reported for its
    // missing type. NOFILL has a good name and type and fails only at the fill type.
    const Case cases[] = {
        {"<sprayType name=\"LIME\"/><sprayType name=\"lime\" type=\"GAS\"/>", {}},  // the game's own
        {"<sprayType name=\"MYSPRAY\" type=\"lime\"/><sprayType name=\"OTHER\" type=\"Herbicide\"/>", {}},
        {"<sprayType name=\"MYSPRAY\" type=\"liquid\"/>",
         {"warning" + at +
          "MYSPRAY has type \"LIQUID\": the game only knows FERTILIZER, HERBICIDE and LIME and ignores it."}},
        {"<sprayType name=\"MYSPRAY\"/>",
         {"error" + at +
          "MYSPRAY has no type: the game's loading script fails on it. Add type=\"FERTILIZER\", "
          "\"HERBICIDE\" or \"LIME\"."}},
        {"<sprayType type=\"LIME\"/><sprayType name=\"\"/><sprayType name=\"my-spray\" type=\"LIME\"/>",
         {"warning" + at + "\"\" is not a valid name: the game ignores it.",
          "warning" + at + "\"\" is not a valid name: the game ignores it.",
          "warning" + at + "\"my-spray\" is not a valid name: the game ignores it."}},
        {"<sprayType name=\"NOFILL\" type=\"LIME\"/>",
         {"warning" + at +
          "NOFILL has no fill type of that name: the game ignores it (\"Missing fillType ... for "
          "sprayType definition\")."}},
    };
    for (const Case& c : cases) {
        const auto result = run("<map><sprayTypes>" + c.spray_types + "</sprayTypes></map>", kFillTypes);
        EXPECT_EQ(test::finding_lines(result->context.findings), c.expected) << c.spray_types;
    }
}

TEST_F(SprayTypesCheckTest, NoFillTypeFindingCarriesTheDependencyNoteAndUnknownFillTypesPass) {
    const std::string list = "<map><sprayTypes><sprayType name=\"NOFILL\" type=\"LIME\"/></sprayTypes></map>";
    // With the fill types unset, NOFILL cannot be called missing.
    EXPECT_TRUE(run(list, std::nullopt)->context.findings.empty());
    test::write_config_game(dir / "game", game);
    // Built by hand because run has no parameter for the note, which must be in the context before
    // the check starts.
    ConfigRun noted(test::write_config_map(dir / "MyMap", {.map_xml = "<sprayTypes filename=\"maps/spray.xml\"/>",
                                                           .files = {{"maps/spray.xml", list}}}),
                    test::config_env(dir / "game"));
    noted.context.fill_types = kFillTypes;
    noted.context.dependency_note = " (unless Dep, which the map depends on, adds it)";
    check_spray_types(noted.context);
    EXPECT_EQ(test::finding_lines(noted.context.findings),
              (Lines{"warning|maps/spray.xml|Spray type NOFILL has no fill type of that name (unless Dep, which the "
                     "map depends on, adds it): the game ignores it (\"Missing fillType ... for sprayType "
                     "definition\")."}));
}

// Two wrong roots are treated differently: a list that starts with sprayTypes gives no finding,
// while a mod root around sprayTypes gives one about the root. In neither case is the entry X
// itself judged, although it has no type.
TEST_F(SprayTypesCheckTest, ListMustStartWithMap) {
    EXPECT_TRUE(run("<sprayTypes><sprayType name=\"X\"/></sprayTypes>", kFillTypes)->context.findings.empty());
    EXPECT_EQ(test::finding_lines(
                  run("<mod><sprayTypes><sprayType name=\"X\"/></sprayTypes></mod>", kFillTypes)->context.findings),
              (Lines{"warning|maps/spray.xml|maps/spray.xml starts with <mod> instead of <map>: the game reads the "
                     "spray types under <map><sprayTypes>, so it finds none of them. Rename the root element to "
                     "<map>."}));
}

TEST_F(SprayTypesCheckTest, NothingIsCheckedWithoutTheGamesSprayTypes) {
    // The entry has no type, which is an error as soon as the game's spray types are known.
    const std::string bad = "<map><sprayTypes><sprayType name=\"MYSPRAY\"/></sprayTypes></map>";
    // The game's spray types are missing in three ways: first no game folder, then a game that
    // defines none, and last a list file with no content.
    EXPECT_TRUE(run(bad, kFillTypes, false)->context.findings.empty());
    game.spray_types.clear();
    EXPECT_TRUE(run(bad, kFillTypes)->context.findings.empty());
    game.files = {{"data/maps/maps_sprayTypes.xml", ""}};
    EXPECT_TRUE(run(bad, kFillTypes)->context.findings.empty());
}

}  // namespace
}  // namespace vrn
