/*
 * Checks how a crop's foliage stages, growth settings and sowing calendar are read from XML and
 * compared with those of the game's crop. Small documents, mostly parsed with parsed_xml, go into
 * the reading functions, and what these return is compared as lists, signatures or sentences meant
 * for a user. The tests share no state, and calendar_crop builds the documents for the calendar
 * test.
 */
#include "core/content/basegame/growth.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/xml/xml.hpp"
#include "support/formats/parsed_xml.hpp"

namespace vrn {
namespace {

using Names = std::vector<std::string>;

using test::parsed_xml;

TEST(FoliageStages, ReadTheRootsFoliageLayer) {
    struct Case {
        const char* what;
        std::string_view xml;
        FoliageStages expected;
    };
    // Each expected value holds the stage names, then the channel count as text. Without a layer
    // that text is empty, while a layer lacking the attribute gets "4". Stage names keep their
    // blanks, as " Green " does, but the channel count is trimmed.
    const Case cases[] = {
        {"no layer", "<foliageType><fruitType name=\"X\"/></foliageType>", {{}, ""}},
        {"a layer deeper down is not the crop's",
         "<foliageType><x><foliageLayer><foliageState name=\"a\"/></foliageLayer></x></foliageType>",
         {{}, ""}},
        {"channels default to 4, a nameless state is ?",
         "<f><foliageLayer><foliageState name=\" Green \"/><foliageState/></foliageLayer></f>",
         {{" Green ", "?"}, "4"}},
        {"channels trimmed, the first layer counts",
         "<f><foliageLayer numDensityMapChannels=\" 10 \"><foliageState name=\"a\"/><other name=\"b\"/></foliageLayer>"
         "<foliageLayer numDensityMapChannels=\"8\"/></f>",
         {{"a"}, "10"}},
    };
    for (const Case& c : cases) EXPECT_EQ(foliage_stages(parsed_xml(c.xml)), c.expected) << c.what;
    EXPECT_EQ(foliage_stages_of_text("<f><foliageLayer/></f>"), (FoliageStages{{}, "4"}));
    // Text that does not parse gives nullopt, so a caller can tell it from a layer without states,
    // which gives an empty list and "4".
    EXPECT_EQ(foliage_stages_of_text("<f><foliageLayer>"), std::nullopt);
}

TEST(StageLists, EqualityIgnoresCaseCompatibilityOnlyAsciiCase) {
    EXPECT_TRUE(stage_lists_equal({"Green", "RIPE"}, {"green", "ripe"}));
    // This comparison folds the case of Ä as well, unlike stages_compatible below, which folds
    // ASCII letters alone and so refuses the same pair.
    EXPECT_TRUE(stage_lists_equal({"ÄHRE"}, {"ähre"}));
    EXPECT_FALSE(stage_lists_equal({"green"}, {"green", "ripe"}));
    EXPECT_FALSE(stage_lists_equal({"green", "ripe"}, {"ripe", "green"}));

    // The game's list must be the start of the other one. Extra stages at the end are accepted,
    // but "cut" between green and ripe moves ripe from stage 2 to stage 3 and is refused, as is a
    // shorter list or another channel count.
    const FoliageStages game{{"green", "ripe"}, "10"};
    EXPECT_TRUE(stages_compatible({{"GREEN", "Ripe"}, "10"}, game));
    EXPECT_TRUE(stages_compatible({{"green", "ripe", "cut", "withered"}, "10"}, game));
    EXPECT_FALSE(stages_compatible({{"ÄHRE"}, "10"}, {{"ähre"}, "10"}));
    EXPECT_FALSE(stages_compatible({{"green"}, "10"}, game));
    EXPECT_FALSE(stages_compatible({{"green", "ripe"}, "8"}, game));
    EXPECT_FALSE(stages_compatible({{"green", "cut", "ripe"}, "10"}, game));
}

TEST(DescribeStageDifference, SaysWhereTheListsPart) {
    struct Case {
        Names painted;
        Names game;
        std::string expected;
    };
    // The first place where both lists have a stage and differ is reported before a difference in
    // length, counted from 1. Otherwise the surplus on either side is named. Lists of equal names
    // get the sentence about order or channels. In the last case A and B match a and b, which
    // leaves Ähre as the surplus.
    const Case cases[] = {
        {{"green", "ripe"}, {"green", "growing", "ripe"}, "stage 2 is ripe where the game's crop has growing"},
        {{"a", "b"}, {"a", "b", "c", "d"}, "it stops before the game's c, d"},
        {{"a", "b", "x"}, {"a", "b"}, "it has x the game's crop does not"},
        {{"a", "b", "c"}, {"a", "b", "c"}, "its 3 stages are in another order or on other channels"},
        {{"A", "b", "Ähre"}, {"a", "B"}, "it has Ähre the game's crop does not"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_stage_difference(c.painted, c.game), c.expected);
}

TEST(GrowthSignature, IgnoresAttributeOrderBlanksAndCaseOfValues) {
    const auto one = parsed_xml("<f><growth regrows=\"true\"><seasonal initialState=\"Green\" a=\"1\"/></growth></f>");
    const auto same =
        parsed_xml("<f><growth regrows=\" TRUE \">\n <seasonal a=\"1\" initialState=\"green\"/></growth></f>");
    const auto other = parsed_xml("<f><growth regrows=\"true\"><seasonal initialState=\"ripe\" a=\"1\"/></growth></f>");
    // The growth element's own attributes have no path before the "#", those of a child start with
    // its name, and the parts are joined by ";". Attributes are sorted by name, so a comes before
    // initialState although it was written after it.
    EXPECT_EQ(growth_signature(find_growth(one)), "#regrows=true;seasonal#a=1;seasonal#initialState=green");
    EXPECT_EQ(growth_signature(find_growth(one)), growth_signature(find_growth(same)));
    EXPECT_NE(growth_signature(find_growth(one)), growth_signature(find_growth(other)));
    // A growth element counts when it is a direct child of the root, so the one inside x is not
    // found.
    EXPECT_FALSE(find_growth(parsed_xml("<f><x><growth/></x></f>")));
}

TEST(GrowthStageRefs, CollectsEveryStateAttributeLowerCased) {
    const auto doc = parsed_xml(
        "<f><growth State=\"Seed\" regrows=\"true\"><seasonal witheredState=\"Withered\" cutstate=\" cut\">"
        "<period><update startState=\"ripe\" endState=\"RIPE\" range=\"1\"/></period></seasonal></growth></f>");
    // An attribute counts when its name ends in "state" in whatever letter case, so regrows and
    // range are left out. Values are lower-cased but not trimmed, hence " cut", and ripe and RIPE
    // become one entry.
    EXPECT_EQ(growth_stage_refs(find_growth(doc)), (std::set<std::string>{" cut", "ripe", "seed", "withered"}));
}

// A crop with the stages green and ripe, planted in the given periods, ripe from `ripe` and past
// it at `past` (periods counted from 0, early spring); `extra` goes into the seasonal section.
std::string calendar_crop(const std::vector<int>& planting, int ripe, int past, std::string_view extra = "") {
    std::string periods;
    for (int period = 0; period < 12; ++period) {
        const bool plant = std::ranges::find(planting, period) != planting.end();
        std::string update;
        if (period == ripe) update = "<update startState=\"green\" endState=\"ripe\"/>";
        if (period == past) update = "<update startState=\"ripe\" endState=\"green\"/>";
        // The index attribute counts from 1, so period 0 is written as index 1.
        periods += "<period index=\"" + std::to_string(period + 1) + "\"" + (plant ? " plantingAllowed=\"true\"" : "") +
                   ">" + update + "</period>";
    }
    // `extra` is put straight after the tag name, so it has to begin with a blank.
    return "<f><foliageLayer><foliageState name=\"green\"/><foliageState name=\"ripe\" isHarvestReady=\"true\"/>"
           "</foliageLayer><growth><seasonal" +
           std::string(extra) + ">" + periods + "</seasonal></growth></f>";
}

TEST(CalendarChanges, ShowSowingAndHarvestMonthsOrTheTimingAlone) {
    using Changes = std::vector<BaseGameChange>;
    // Ripe in period 4 and moved on in period 6 means harvest in periods 5 and 6, which are Aug
    // and Sep. Sowing in 0, 1 and 7 is Mar, Apr and Oct.
    const auto game = parsed_xml(calendar_crop({0, 1, 7}, 4, 6));
    struct Case {
        const char* what;
        std::string map;
        Changes expected;
    };
    // A change holds its title, the map's months and then the game's. When all months agree but
    // the growth sections differ, as with the added witheredState, one general Growth entry stands
    // in for the months.
    const Case cases[] = {
        {"sowing only", calendar_crop({0, 1}, 4, 6), {{"Sowing", "Mar Apr", "Mar Apr Oct"}}},
        {"harvest only", calendar_crop({0, 1, 7}, 4, 7), {{"Harvest", "Aug Sep Oct", "Aug Sep"}}},
        {"both, never sown",
         calendar_crop({}, 5, 6),
         {{"Sowing", "none", "Mar Apr Oct"}, {"Harvest", "Sep", "Aug Sep"}}},
        {"the same months",
         calendar_crop({0, 1, 7}, 4, 6, " witheredState=\"green\""),
         {{"Growth", "grows through its stages at other times", "the game's timing"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(calendar_changes(parsed_xml(c.map), game), c.expected) << c.what;
}

TEST(MonthList, NamesTheFlaggedPeriodsFromMarch) {
    PeriodFlags flags{};
    EXPECT_EQ(month_list(flags), "none");
    // Period 11 is February, and it stays at the end because the list follows the periods and not
    // the calendar year.
    flags[0] = flags[1] = flags[7] = flags[11] = true;
    EXPECT_EQ(month_list(flags), "Mar Apr Oct Feb");
}

TEST(DisplayRelPath, WorksOutDotsInsideTheModFolder) {
    const std::filesystem::path mod = "/mods/FS25_Map";
    EXPECT_EQ(display_rel_path(mod, mod / "maps/crops/../foliage/./wheat.xml"), "maps/foliage/wheat.xml");
    // Three steps up from maps/a end one folder above the mod, and the result keeps that visible
    // as "..".
    EXPECT_EQ(display_rel_path(mod, mod / "maps//a/../../../x.xml"), "../x.xml");
    EXPECT_EQ(display_rel_path(mod, mod / "maps\\foliage\\wheat.xml"), "maps/foliage/wheat.xml");
}

TEST(MissingStageMessage, NamesTheCropFileAndTheStages) {
    EXPECT_EQ(missing_stage_message("/mods/M", "/mods/M/maps/crops/wheat.xml", {"cut", "withered"}),
              "The game's calendar names stages maps/crops/wheat.xml does not have: cut, withered.");
}

}  // namespace
}  // namespace vrn
