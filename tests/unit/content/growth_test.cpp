#include "core/content/growth.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vrn {
namespace {

// Twelve '0'/'1' characters, period 0 first.
std::string flags_text(const PeriodFlags& flags) {
    std::string out;
    for (bool f : flags) out += f ? '1' : '0';
    return out;
}

GrowthCalendar calendar_of(const std::string& xml) {
    auto doc = parse_xml(xml, "foliage.xml");
    EXPECT_TRUE(doc) << doc.error().message();
    return read_growth_calendar(*doc);
}

// A foliage definition with states 1 (growing) and 2, 3 (harvest ready) and the given periods.
std::string definition(std::string_view periods) {
    return "<foliageType><foliageLayer><foliageState name=\"grow\"/>"
           "<foliageState name=\"ready\" isHarvestReady=\"true\"/>"
           "<foliageState name=\"ready2\" isHarvestReady=\"true\"/>"
           "<foliageState isHarvestReady=\"true\"/>"
           "<foliageState name=\"notReady\" isHarvestReady=\"True\"/></foliageLayer>"
           "<growth><seasonal>" +
           std::string(periods) +
           "</seasonal><seasonal><period plantingAllowed=\"true\"/>"
           "</seasonal></growth></foliageType>";
}

TEST(GrowthCalendar, PeriodSlotsFromNameIndexOrPlace) {
    struct Case {
        std::string_view periods;
        std::string_view planting;
    };
    const Case cases[] = {
        // A matching name wins over the index.
        {"<period name=\"mid_spring\" index=\"7\" plantingAllowed=\"true\"/>", "010000000000"},
        {"<period plantingAllowed=\"true\"/><period/><period plantingAllowed=\"true\"/>", "101000000000"},
        {"<period index=\"13\" plantingAllowed=\"true\"/><period index=\"12\" plantingAllowed=\"true\"/>",
         "000000000001"},
        {"<period index=\"0\" plantingAllowed=\"true\"/>", "100000000000"},
        {"<period index=\"+3\" plantingAllowed=\"true\"/>", "001000000000"},
        // Not a plain number: the period's place decides (here the second place).
        {"<period/><period index=\"-3\" plantingAllowed=\"true\"/>", "010000000000"},
        {"<period/><period index=\"3 \" plantingAllowed=\"true\"/>", "010000000000"},
        {"<period/><period index=\"+\" plantingAllowed=\"true\"/>", "010000000000"},
        {"<period/><period name=\"SPRING\" plantingAllowed=\"true\"/>", "010000000000"},
        // The place counts ignored periods too, and a later period of the same slot replaces it.
        {"<period index=\"99\"/><x/><period plantingAllowed=\"true\"/>", "010000000000"},
        {"<period index=\"99999999999999999999999\"/><period plantingAllowed=\"true\"/>", "010000000000"},
        {"<period index=\"1\" plantingAllowed=\"true\"/><period index=\"1\"/>", "000000000000"},
        {"<period plantingAllowed=\"True\"/><period plantingAllowed=\"1\"/>", "000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flags_text(calendar_of(definition(c.periods)).planting), c.planting) << c.periods;
    }
}

TEST(GrowthCalendar, HarvestPeriodsFollowTheReadyStates) {
    struct Case {
        std::string_view periods;
        std::string_view harvest;
    };
    const Case cases[] = {
        // Ready in period 3 (index 4), moved on in period 5: harvestable in 4 and 5.
        {"<period index=\"4\"><update endState=\"ready\"/></period>"
         "<period index=\"6\"><update startState=\"ready2\"/></period>",
         "000011000000"},
        // Never moved on: harvestable all year.
        {"<period index=\"4\"><update endState=\"ready\"/></period>", "111111111111"},
        // Ready at the end of the year carries over into its start.
        {"<period index=\"11\"><update endState=\"ready\"/></period>"
         "<period index=\"2\"><update startState=\"ready\"/></period>",
         "110000000001"},
        // Full year although something moves on: only the periods right after a ready state.
        {"<period index=\"2\"><update endState=\"ready\"/><update startState=\"ready\"/></period>"
         "<period index=\"8\"><update endState=\"ready2\"/></period>",
         "001000001000"},
        // States without a name, or ready only in other letter case, are never ready.
        {"<period index=\"4\"><update endState=\"notReady\"/><update endState=\"\"/></period>", "000000000000"},
        {"<period index=\"4\"><x><update endState=\"ready\"/></x></period>", "000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flags_text(calendar_of(definition(c.periods)).harvest), c.harvest) << c.periods;
    }
}

TEST(GrowthCalendar, WithoutSeasonalOrReadyStatesNothingIsSet) {
    const GrowthCalendar none{};
    EXPECT_EQ(calendar_of("<foliageType><foliageState name=\"r\" isHarvestReady=\"true\"/></foliageType>"), none);
    const GrowthCalendar no_ready =
        calendar_of("<seasonal><period plantingAllowed=\"true\"><update endState=\"r\"/></period></seasonal>");
    EXPECT_EQ(flags_text(no_ready.planting), "100000000000");
    EXPECT_EQ(flags_text(no_ready.harvest), "000000000000");
}

TEST(GrowthCalendar, JsonHasBothRowsAsArrays) {
    GrowthCalendar calendar;
    calendar.planting[0] = true;
    calendar.harvest[11] = true;
    const nlohmann::ordered_json json = calendar;
    EXPECT_EQ(json.dump(),
              "{\"planting\":[true,false,false,false,false,false,false,false,false,false,false,false],"
              "\"harvest\":[false,false,false,false,false,false,false,false,false,false,false,true]}");
}

}  // namespace
}  // namespace vrn
