/*
 * Runs check_heap_types on its own against a small map and game folder written to a temporary
 * directory. The fixture fills in by hand the context values that the section needs, the known
 * fill types and the dependency note, so each test can choose them freely. Tests first change the
 * game or note members, then call run(), which writes both folders and returns the context with
 * its findings. They cover when the section stays silent, how unknown fill types are reported and
 * how the channel count limits the number of heap types.
 */
#include <gtest/gtest.h>

#include <memory>

#include <fmt/format.h>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::ConfigMap;
using test::ConfigRun;
using test::TempDir;
using Lines = std::vector<std::string>;

// The sample game (heap types WHEAT, BARLEY, STRAW) next to a map "MyMap" whose heap list is
// maps/heaps.xml.
class HeapTypesCheckTest : public ::testing::Test {
protected:
    // Leaving out fill_types means that they are unknown, which differs from an empty set: unknown
    // ones switch off the comparison with fill types, while the channel limit is still checked.
    // The game and the map are written again on each call, so changes to game count from the next
    // run.
    std::unique_ptr<ConfigRun> run(const ConfigMap& map, std::optional<ConfigNameSet> fill_types = std::nullopt,
                                   bool with_game = true) {
        test::write_config_game(dir / "game", game);
        auto result =
            std::make_unique<ConfigRun>(test::write_config_map(dir / "MyMap", map),
                                        test::config_env(with_game ? std::optional(dir / "game") : std::nullopt));
        result->context.fill_types = std::move(fill_types);
        result->context.dependency_note = note;
        check_heap_types(result->context);
        return result;
    }

    // The map's heap list with one heap type per name (none: without fillTypeName).
    static ConfigMap heap_list(const std::vector<std::optional<std::string>>& names, std::string_view channels = "") {
        // A name is written as given, so its case reaches the check unchanged. With empty channels
        // the numChannels attribute is left out altogether instead of being written without a
        // value.
        std::string entries;
        for (const auto& name : names)
            entries += name ? fmt::format("<densityMapHeightType fillTypeName=\"{}\"/>", *name)
                            : std::string("<densityMapHeightType/>");
        const std::string attribute = channels.empty() ? std::string() : fmt::format(" numChannels=\"{}\"", channels);
        return {
            .map_xml = "<densityMapHeightTypes filename=\"maps/heaps.xml\"/>",
            .files = {{"maps/heaps.xml", fmt::format("<map><densityMapHeightTypes{}>{}</densityMapHeightTypes></map>",
                                                     attribute, entries)}}};
    }

    TempDir dir;
    test::ConfigGame game = test::sample_config_game();
    // Copied into the context by run(). The check puts it straight after "does not exist", so a
    // text set here has to begin with its own space.
    std::string note;
};

TEST_F(HeapTypesCheckTest, NothingToCompareWithoutTheGamesListOrTheMapsOwnFile) {
    const ConfigMap bad = heap_list({"NOPE"});
    const ConfigNameSet fill_types{"WHEAT"};
    EXPECT_TRUE(run(bad, fill_types, false)->context.findings.empty());
    game.files = {{"data/maps/maps_densityMapHeightTypes.xml", ""}};
    EXPECT_TRUE(run(bad, fill_types)->context.findings.empty());
    // NOPE now stands in a game file that the map refers to through $data. It is not in
    // fill_types, yet nothing is reported, because the list is not the map's own.
    game.files = {{"data/maps/heaps.xml",
                   "<map><densityMapHeightTypes><densityMapHeightType fillTypeName=\"NOPE\"/>"
                   "</densityMapHeightTypes></map>"}};
    EXPECT_TRUE(run({.map_xml = "<densityMapHeightTypes filename=\"$data/maps/heaps.xml\"/>"}, fill_types)
                    ->context.findings.empty());
}

TEST_F(HeapTypesCheckTest, HeapTypesNeedAKnownFillType) {
    // CHAFF is a fill type here but no heap type of the sample game. The entry "chaff" still
    // passes, so fill types are looked up without regard to case.
    const ConfigNameSet fill_types{"WHEAT", "BARLEY", "STRAW", "CHAFF"};
    const std::string at = "error|maps/heaps.xml|";
    EXPECT_EQ(test::finding_lines(run(heap_list({"chaff", "NOPE"}), fill_types)->context.findings),
              (Lines{at + "A heap type is for fill type that does not exist: NOPE. The game logs \"has invalid fill "
                          "type\" and that fill type cannot be tipped on the ground. Correct the fillTypeName or add "
                          "the fill type."}));
    // The note stays set for the runs after it. Several bad entries share one finding in the order
    // of the file, with "(none)" for the entry without a fillTypeName.
    note = " (unless Dep, which the map depends on, adds it)";
    EXPECT_EQ(
        test::finding_lines(run(heap_list({"NOPE", std::nullopt, "chaff", "bad-1"}), fill_types)->context.findings),
        (Lines{at + "Heap types are for fill types that do not exist (unless Dep, which the map depends on, adds "
                    "it): NOPE, (none), bad-1. The game logs \"has invalid fill type\" and that fill type cannot be "
                    "tipped on the ground. Correct the fillTypeName or add the fill type."}));
    EXPECT_TRUE(run(heap_list({"NOPE", std::nullopt}))->context.findings.empty());  // fill types unknown
}

TEST_F(HeapTypesCheckTest, TypeChannelsBoundHowManyHeapTypesTheGameRegisters) {
    // n channels leave room for 2^n - 1 heap types: 2 allow 3, too few for the four here, and 3
    // allow 7. The map's value can raise the game's but not lower it, as "3" with "2" gives no
    // finding and "2" with "1" still reports 2. A sign or spaces are accepted, as in "+2" and " 2
    // ". A map value such as "3.0" or "-3" is ignored and the game's 2 stays in force.
    struct Case {
        std::string game_channels;
        std::string map_channels;
        std::optional<std::string> expected_channels;  // in the finding; none: no finding
    };
    // The game has three heap types and the map adds one: four need three channels.
    const Case cases[] = {
        {"2", "", "2"},
        {"2", "3", std::nullopt},
        {"3", "2", std::nullopt},
        {"2", "1", "2"},
        {"+2", "", "2"},
        {" 2 ", "", "2"},
        {"2.0", "", std::nullopt},
        {"-2", "", std::nullopt},
        {"2", "+3", std::nullopt},
        {"2", "3.0", "2"},
        {"2", "-3", "2"},
    };
    for (const Case& c : cases) {
        game.heap_channels = c.game_channels;
        // The findings are copied, since the ConfigRun returned by run() is gone at the end of
        // this statement; a reference into it would dangle.
        const auto findings = run(heap_list({"CHAFF"}, c.map_channels))->context.findings;
        Lines expected;
        // The text has 4 and 3 written in, which fits because 2 is the only channel count the rows
        // expect. A new row expecting another count needs its own limit in the message.
        if (c.expected_channels)
            expected.push_back(fmt::format(
                "error|maps/heaps.xml|The game and the map have 4 heap types together, more than the 3 that "
                "numChannels=\"{}\" allows: the rest cannot be tipped (\"maximum number ... of height types already "
                "registered\"). Widen the heap layer on the Foliage layers tab (it sets numChannels and the terrain's "
                "heap type channels together) or remove heap types.",
                *c.expected_channels));
        EXPECT_EQ(test::finding_lines(findings), expected) << c.game_channels << " / " << c.map_channels;
    }
}

TEST_F(HeapTypesCheckTest, WithoutNumChannelsTheBoundIs63AndNamesCountAsWritten) {
    // "WHEAT" is already a heap type of the game and adds nothing, while "wheat" counts as another
    // one. This is stricter than the lookup of fill types, where case does not matter.
    std::vector<std::optional<std::string>> names = {"wheat", "WHEAT"};  // the first is new: case counts
    for (int i = 0; i < 59; ++i) names.emplace_back(fmt::format("NEW{}", i));
    EXPECT_TRUE(run(heap_list(names))->context.findings.empty());  // 3 + 1 + 59 = 63
    names.emplace_back("ONE_MORE");
    const auto findings = run(heap_list(names))->context.findings;
    ASSERT_EQ(findings.size(), 1u);
    // 6 channels give 2^6 - 1 = 63, and ONE_MORE makes the total 64.
    EXPECT_NE(findings[0].text.find("have 64 heap types together, more than the 63 that numChannels=\"6\""),
              std::string::npos);
    // Heap types of unknown fill types are not registered, so they do not count.
    ConfigNameSet fill_types{"WHEAT", "BARLEY", "STRAW"};
    // ONE_MORE is left out of the known fill types on purpose. The total falls back to 63, so the
    // limit is kept and only the unknown fill type is reported.
    for (int i = 0; i < 59; ++i) fill_types.insert(fmt::format("NEW{}", i));
    const auto counted = run(heap_list(names), fill_types)->context.findings;
    ASSERT_EQ(counted.size(), 1u);
    // The singular wording shows that just one entry was rejected, so "wheat" was accepted as the
    // fill type WHEAT.
    EXPECT_EQ(counted[0].text.substr(0, 22), "A heap type is for fil");
}

}  // namespace
}  // namespace vrn
