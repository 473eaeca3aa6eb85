/*
 * Runs check_environment on maps with a written maps/env.xml and tests the number and env map
 * helpers on their own. The string builders nest from the inside out: variations go into an
 * object, objects into a season, and run_env places the result after fixed cloud and rain presets.
 * A finding is expected for what the game would skip or misread, and parts inside something it
 * skips are not examined. The env map tests use the lighting part of the same file and depend on
 * which pictures exist in the mod or the game folder.
 */
#include "core/checks/config/weather.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_environment_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Texts = std::vector<std::string>;

// The path must be the one under which run_env writes the environment, or the map would point to
// nothing.
constexpr std::string_view kWeatherEnvRef = "<environment filename=\"maps/env.xml\"/>";

// Cloud presets SUNNY and Cloudy, one probe, and rain type LIGHT with rain preset Drizzle.
constexpr std::string_view kPresets =
    "<clouds><presets><preset id=\"SUNNY\"/><preset id=\"Cloudy\"/></presets></clouds>"
    "<envMap><cloudProbe presetId=\"SUNNY\"/></envMap>"
    "<rain><types><type id=\"LIGHT\" filename=\"maps/rain.i3d\"/></types>"
    "<presets><preset id=\"Drizzle\" typeId=\"LIGHT\"/></presets></rain>";

// A season holding one weather object of the type and class with the given variations.
std::string season(std::string_view name, std::string_view objects) {
    return fmt::format("<season name=\"{}\">{}</season>", name, objects);
}
// The default class is one that the game has, so a case that leaves it out is not reported for its
// class.
std::string object(std::string_view type, std::string_view variations = "",
                   std::string_view weather_class = "WeatherObject") {
    return fmt::format("<object typeName=\"{}\" class=\"{}\">{}</object>", type, weather_class, variations);
}
// The cloud defaults to a defined preset, so that only the given attributes can cause findings.
// Unlike cloud, rain is a whole element and not just an id, which lets a case leave it out.
std::string variation(std::string_view attributes, std::string_view cloud = "SUNNY", std::string_view rain = "") {
    return fmt::format("<variation {}><clouds presetId=\"{}\"/>{}</variation>", attributes, cloud, rain);
}

class WeatherCheckTest : public ::testing::Test {
protected:
    // The game folder is absent unless a test passes one. The extra files are taken by value
    // because the environment and the rain file are appended to them.
    Texts run_env(std::string_view weather_children, std::string_view environment_children = "",
                  std::string_view moddesc_children = "", std::vector<test::ConfigFile> more = {},
                  std::optional<fs::path> game = std::nullopt) {
        // The presets come before the test's own weather, so SUNNY, Cloudy and Drizzle are defined
        // in every run.
        more.push_back({"maps/env.xml", test::environment_xml(std::string(kPresets) + std::string(weather_children),
                                                              environment_children)});
        // Gives the rain type LIGHT in the presets the file that it names.
        more.push_back({"maps/rain.i3d", "<i3D/>"});
        test::SectionRun run(test::write_section_map(dir / "MyMap", kWeatherEnvRef, more, moddesc_children),
                             test::section_env(std::move(game)));
        check_environment(run.context());
        return run.texts();
    }

    TempDir dir;
};

// Seasons and weather types are matched in any letter case, and repeated types are counted within
// one season only.
TEST_F(WeatherCheckTest, SeasonsAndWeatherObjectsAreReadAsTheGameReadsThem) {
    const std::string e = "error|Weather|maps/env.xml|";
    const std::string w = "warning|Weather|maps/env.xml|";
    // In Spring, "RAIN" and "rain" are the same type, so the second is reported, while the RAIN in
    // summer is no repeat. The object in "fall" is not judged, because the whole season is
    // skipped. The object without attributes fails at its type and is not also reported for its
    // class. HAIL is left out for its class, so its undefined cloud preset "gone" is not
    // mentioned. SNOW has no class, shown as "".
    const Texts texts = run_env("<seasons>" + season("Spring", object("sun") + object("RAIN") + object("rain")) +
                                season("fall", object("nonsense")) + "<season/>" +
                                season("summer", object("RAIN") + object("sunny") + "<object/>" +
                                                     object("HAIL", variation("", "gone"), "MyWeather") +
                                                     "<object typeName=\"SNOW\"/>") +
                                "</seasons>");
    EXPECT_EQ(texts, (Texts{
                         w + "Weather in Spring: rain is defined twice; the game uses the first (\"WeatherObject for "
                             "type ... already defined\").",
                         e + "Weather season \"fall\" is not spring, summer, autumn or winter: the game skips its "
                             "weather (\"Invalid season name\").",
                         e + "A weather <season> has no name: the game skips its weather (\"No season name given\").",
                         w + "Weather in summer: \"sunny\" is not a weather type (\"Invalid weather type\"). The game "
                             "knows SUN, PARTIALLY_CLOUDY, CLOUDY, RAIN, SNOW, HAIL, TWISTER, THUNDER.",
                         w + "Weather in summer: \"\" is not a weather type (\"Invalid weather type\"). The game knows "
                             "SUN, PARTIALLY_CLOUDY, CLOUDY, RAIN, SNOW, HAIL, TWISTER, THUNDER.",
                         w + "Weather in summer: HAIL uses class \"MyWeather\", which does not exist: the game leaves "
                             "that weather out (\"Class ... not found\"). Use WeatherObject (or WeatherObjectHail / "
                             "WeatherObjectTwister).",
                         w + "Weather in summer: SNOW uses class \"\", which does not exist: the game leaves that "
                             "weather out (\"Class ... not found\"). Use WeatherObject (or WeatherObjectHail / "
                             "WeatherObjectTwister).",
                     }));
}

// A script named in the mod's description may define the class MyWeather, so an unknown class is
// no longer reported. The object then counts as loaded and its variations are examined, which
// brings up the cloud preset that the test above kept hidden.
TEST_F(WeatherCheckTest, ModScriptsMayBringTheirOwnWeatherClasses) {
    // This season stands directly in the weather, without a seasons element around it, and is read
    // all the same.
    const std::string objects = season("winter", object("HAIL", variation("", "gone"), "MyWeather"));
    const Texts with_scripts =
        run_env(objects, "", "<extraSourceFiles><sourceFile filename=\"scripts/weather.lua\"/></extraSourceFiles>");
    EXPECT_EQ(with_scripts, (Texts{"warning|Weather|maps/env.xml|Weather in winter: a HAIL variation names cloud "
                                   "preset gone, which is not defined: the game leaves the variation out (\"Clouds "
                                   "presetId ... is not defined\")."}));
}

// The checks of clouds, rain, hours and temperature do not stop one another, so one variation can
// give several findings, in that order.
TEST_F(WeatherCheckTest, EveryVariationCheckRunsOnItsOwn) {
    struct Case {
        std::string variations;
        Texts expected;  // texts after "Weather in summer: a SUN variation "
    };
    // "cloudy" and "DRIZZLE" match the presets in any letter case. A missing clouds element and
    // one without presetId both read as (none), while a rain element without presetId is no
    // finding. With minHours 8 alone, the default 10 for maxHours is high enough. "4.5" is not a
    // whole number, so 10 stands in and is not below 6. With "eight" read as 5, a maxHours of 4 is
    // too low. A variation with 70 and 80 degrees is reported once, 64.5 is too high, and 64
    // itself passes.
    const Case cases[] = {
        {variation("minHours=\"8\""), {}},
        {variation("", "cloudy", "<rain presetId=\"DRIZZLE\"/>"), {}},
        {"<variation/>",
         {"names cloud preset (none), which is not defined: the game leaves the variation out "
          "(\"Clouds presetId ... is not defined\")."}},
        {"<variation><clouds/><rain/></variation>",
         {"names cloud preset (none), which is not defined: the game leaves the variation out (\"Clouds presetId "
          "... is not defined\")."}},
        {variation("minHours=\"12\" maxHours=\"11\"", "RAINY", "<rain presetId=\"Storm\"/>"),
         {"names cloud preset RAINY, which is not defined: the game leaves the variation out (\"Clouds presetId ... "
          "is not defined\").",
          "names rain preset Storm, which is not defined: it brings no rain (\"Rain presetId ... is not defined\").",
          "has maxHours below minHours (\"MaxHours needs to be greater than minHours\")."}},
        // 100 hours is read as 63; 0 hours as 1 and 2 as 3; words take the defaults 5 and 10.
        {variation("minHours=\"100\" maxHours=\"63\""), {}},
        {variation("minHours=\"0\" maxHours=\"2\""), {}},
        {variation("minHours=\"4\" maxHours=\"2\""),
         {"has maxHours below minHours (\"MaxHours needs to be greater than minHours\")."}},
        {variation("minHours=\"eight\" maxHours=\"4\""),
         {"has maxHours below minHours (\"MaxHours needs to be greater than minHours\")."}},
        {variation("minHours=\"6\" maxHours=\"4.5\""), {}},
        {variation("minTemperature=\"70\" maxTemperature=\"80\"") + variation("maxTemperature=\"64.5\"") +
             variation("minTemperature=\"64\" maxTemperature=\"hot\""),
         {"has a temperature above 64, the most the game supports (\"temperature is too high\").",
          "has a temperature above 64, the most the game supports (\"temperature is too high\")."}},
        // Read as the map setup reads it: 70.5 is above 64; an infinity is no temperature, so the
        // default stands, as the setup shows.
        {variation("maxTemperature=\" 70.5 \""),
         {"has a temperature above 64, the most the game supports (\"temperature is too high\")."}},
        {variation("maxTemperature=\"1e999\"") + variation("minTemperature=\"-inf\"") +
             variation("minTemperature=\"nan\""),
         {}},
    };
    // The SUN object has the default class and stands alone in its season, so only the variations
    // can cause findings.
    for (const Case& c : cases) {
        Texts expected;
        for (const std::string& text : c.expected)
            expected.push_back("warning|Weather|maps/env.xml|Weather in summer: a SUN variation " + text);
        EXPECT_EQ(run_env(season("summer", object("SUN", c.variations))), expected) << c.variations;
    }
}

// Both readers allow blanks around the number and one sign in front, and reject a text of which
// only the beginning is a number.
TEST(WeatherNumbersTest, WholeAndDecimalNumbersFollowTheGamesSyntax) {
    EXPECT_EQ(read_whole_number(" +7 "), 7);
    // The smallest 64-bit value must be read as it is. Reading the digits first and negating them
    // afterwards would overflow, since 9223372036854775808 does not fit as a positive value.
    EXPECT_EQ(read_whole_number("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    // The third text is one above the largest 64-bit value and is refused, not cut down to it.
    // Decimal points, hexadecimal digits and exponents do not belong to a whole number.
    for (const std::string_view bad : {"", " ", "9223372036854775808", "+-1", "1.0", "0x10", "1e3", "-"})
        EXPECT_EQ(read_whole_number(bad), std::nullopt) << bad;
    EXPECT_EQ(read_decimal_number(" +2.5e1 "), 25.0);
    EXPECT_EQ(read_decimal_number("-.5"), -0.5);
    // Infinity and NaN count as numbers here, so code that needs a finite value must test for that
    // itself, as the temperature cases above require.
    EXPECT_EQ(read_decimal_number("INF"), std::numeric_limits<double>::infinity());
    // NaN is not equal to itself, so the value is tested with isnan instead of being compared.
    EXPECT_TRUE(std::isnan(*read_decimal_number("nan")));
    for (const std::string_view bad : {"", "--1", "+-1", "1,5", "six", "1.5h"})
        EXPECT_EQ(read_decimal_number(bad), std::nullopt) << bad;
}

// The name consists of hour, minute and second without leading zeros, each cut down to a whole
// number.
TEST(WeatherNumbersTest, EnvMapNamesSplitTheHourIntoMinutesAndSeconds) {
    // For 1.015625 the fraction gives 0.9375 minutes, so the minute is 0, and that is 56.25
    // seconds, cut to 56. NaN is treated as 0. 1e300 is beyond any 64-bit integer, so the hour
    // stops at the largest one and no fraction is left.
    const std::pair<double, std::string_view> cases[] = {
        {6.5, "6_30_0_C1"},      {18.25, "18_15_0_C1"},      {0, "0_0_0_C1"},
        {1.015625, "1_0_56_C1"}, {std::nan(""), "0_0_0_C1"}, {1e300, "9223372036854775807_0_0_C1"},
    };
    for (const auto& [hours, name] : cases) EXPECT_EQ(env_map_name(hours), name) << hours;
}

// Only the picture for the earliest probe is looked for, and a PNG or a DDS is enough.
TEST_F(WeatherCheckTest, EnvMapOfTheEarliestTimeProbeMustExistAsPngOrDds) {
    // The earliest time, 6.5, is placed second, nested in probes and surrounded by blanks, so a
    // search that took the first probe or only direct children would ask for 18_15_0_C1 instead.
    // "early" and the probe without a time have no number and are passed over.
    const std::string light =
        "<lighting><envMap basePath=\"{}\"><timeProbe timeHours=\"18.25\"/>"
        "<probes><timeProbe timeHours=\" 6.5 \"/></probes><timeProbe timeHours=\"early\"/>"
        "<timeProbe/></envMap></lighting>";
    const auto lighting = [&light](std::string_view base) { return fmt::format(fmt::runtime(light), base); };
    // The message names the base path as it is written and the DDS file, even though a PNG would
    // do as well.
    const std::string missing =
        "error|Weather|maps/env.xml|The light's env maps are not in {} (6_30_0_C1.dds is missing): the sky "
        "reflections are wrong (\"EnvMap ... does not exist\"). Correct envMap basePath.";

    EXPECT_EQ(run_env("", lighting("maps/envMaps")), Texts{fmt::format(fmt::runtime(missing), "maps/envMaps")});
    // A slash at the end of the base path makes no difference.
    EXPECT_EQ(run_env("", lighting("maps/envMaps/"), "", {{"maps/envMaps/6_30_0_C1.dds", ""}}), Texts{});
    EXPECT_EQ(run_env("", lighting("maps/lights"), "", {{"maps/lights/6_30_0_C1.png", ""}}), Texts{});
    // Written on Windows in another letter case, the DDS is found as the game finds it.
    EXPECT_EQ(run_env("", lighting("maps/envMaps"), "", {{"maps/EnvMaps/6_30_0_C1.DDS", ""}}), Texts{});

    // Under $data the map is checked only when the game folder is known.
    EXPECT_EQ(run_env("", lighting("$data/maps/envMaps")), Texts{});
    // Only the picture for 18.25 exists, so the finding must remain: a later probe does not stand
    // in for the earliest.
    test::write_bytes(dir / "game" / "data" / "maps" / "envMaps" / "18_15_0_C1.png", "");
    EXPECT_EQ(run_env("", lighting("$data/maps/envMaps"), "", {}, dir / "game"),
              Texts{fmt::format(fmt::runtime(missing), "$data/maps/envMaps")});
    // With the picture for 6.5 added, the same map passes.
    test::write_bytes(dir / "game" / "data" / "maps" / "envMaps" / "6_30_0_C1.dds", "");
    EXPECT_EQ(run_env("", lighting("$data/maps/envMaps"), "", {}, dir / "game"), Texts{});
}

// None of these maps has the picture, so a finding would appear if the check ran. It needs a base
// path and at least one readable time, both from an envMap inside lighting; the last text has the
// envMap outside it.
TEST_F(WeatherCheckTest, EnvMapWithoutBasePathOrTimeProbesIsNotChecked) {
    for (const std::string_view lighting :
         {"<lighting><envMap><timeProbe timeHours=\"6\"/></envMap></lighting>",
          "<lighting><envMap basePath=\"maps/envMaps\"><timeProbe timeHours=\"six\"/></envMap></lighting>",
          "<lighting/>", "<envMap basePath=\"maps/envMaps\"><timeProbe timeHours=\"6\"/></envMap>"})
        EXPECT_EQ(run_env("", lighting), Texts{}) << lighting;
}

// Probes are collected at any depth, and those without a readable number are left out.
TEST(WeatherNumbersTest, TimeProbesAreEveryDescendantWithANumber) {
    const auto doc = parse_xml(
        "<envMap><timeProbe timeHours=\"18\"/><a><timeProbe timeHours=\"6.5\"/></a>"
        "<timeProbe timeHours=\"x\"/><timeProbe/></envMap>",
        "env");
    ASSERT_TRUE(doc);
    // The times come in document order and not sorted, so a caller that wants the earliest must
    // look for the smallest.
    EXPECT_EQ(time_probe_hours(doc->root()), (std::vector<double>{18, 6.5}));
}

}  // namespace
}  // namespace vrn
