/*
 * Checks how a map's setup is summarized: weather, collectibles, hotspots, AI facts, guided tours
 * and size. Each test creates a SetupMap, which writes a minimal mod folder, adds the files that
 * its map.xml names, and then asks for the summary, which is read from disk at that moment. Many
 * expected values are line numbers or list positions, so moving a line or an element in the test
 * texts changes the results. Sun times are also tested by calling season_sun_times directly.
 */
#include "core/world/setup/setup.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

// A map folder with map.xml, map.i3d and whatever files a test adds.
struct SetupMap {
    // Owns the folder on disk. The paths in files point into it, so they are of use just as long
    // as this object lives.
    test::TempDir dir;
    MapFiles files;
    GameEnv env;

    // The default i3d is an empty scene, enough for tests that look at no nodes. Files named by
    // map_xml are not created here; a test writes them before it calls summary().
    explicit SetupMap(const std::string& map_xml, const std::string& i3d = "<i3D><Scene/></i3D>") {
        dir.write("modDesc.xml", "<modDesc/>");
        dir.write("maps/map.xml", map_xml);
        dir.write("maps/map.i3d", i3d);
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        files.map_i3d = dir / "maps/map.i3d";
        env.mod_name = "FS25_Setup";
    }
    // Records a test failure and returns an empty summary when reading fails, so the caller can go
    // on without touching a missing value. The error text is evaluated just when the expectation
    // fails, since a good result has no error to ask for.
    MapSetupSummary summary() const {
        auto s = summarize_map_setup(files, env);
        EXPECT_TRUE(s) << s.error().message();
        return s ? std::move(*s) : MapSetupSummary{};
    }
};

TEST(SetupWeather, SunTimesFollowTheLatitude) {
    struct Case {
        double latitude;
        int day;
        // NAN in one of the dark fields means that the row does not check it.
        double sunrise, sunset, dark_from, dark_until;
    };
    // Sunrise and sunset mirror each other around noon: 5.231 + 18.769 = 24. At latitude 70 the
    // day can fill the range from 0.01 to 23.99 or shrink to nothing at 12. A latitude that is not
    // a number gives the same times as the longest day.
    const Case cases[] = {
        {50, 60, 5.231, 18.769, 20.371, 4.685}, {50, 335, 7.855, 16.145, 17.761, 7.249},
        {70, 152, 0.01, 23.99, 22.99, 1.01},    {70, 335, 12.0, 12.0, 16.770, 9.558},
        {-35, 244, 5.594, 18.406, NAN, NAN},    {0, 60, 6.0, 18.0, NAN, NAN},
        {NAN, 60, 0.01, 23.99, 22.99, 1.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << " day " << c.day);
        const SunTimes sun = season_sun_times(c.latitude, c.day);
        EXPECT_NEAR(sun.sunrise, c.sunrise, 0.001);
        EXPECT_NEAR(sun.sunset, c.sunset, 0.001);
        // A comparison with NAN is false, so without this test EXPECT_NEAR would fail for the rows
        // that leave the value open.
        if (!std::isnan(c.dark_from)) {
            EXPECT_NEAR(sun.dark_from, c.dark_from, 0.001);
        }
        if (!std::isnan(c.dark_until)) {
            EXPECT_NEAR(sun.dark_until, c.dark_until, 0.001);
        }
    }
}

constexpr const char* kEnvironment = R"(<environment startHour=" 6.5 " dayNightCycle="FALSE">
  <latitude>-35</latitude>
  <weather>
    <clouds><presets><preset id="A" envMapCloudProbeIndex="3"/><preset id="haze"/><preset/><preset id="C"/></presets></clouds>
    <rain><types><type id="RAIN"/></types>
      <presets><preset id="R1" typeId="Rain"/><preset id="r1" typeId="RAIN"/><preset id="R2" typeId="RAIN"/></presets></rain>
    <season name="Spring">
      <object typeName="sun" weight="3" isFirstWeather=" true ">
        <variation minHours="0" maxHours="2"><clouds presetId="Haze"/><rain presetId="R1"/></variation>
        <variation minHours="12" maxHours="6" minTemperature="-3"><clouds presetId="HAZE"/><rain presetId="R2"/></variation>
      </object>
      <object typeName="SUN" weight="9"/>
      <object typeName="FOG"/>
      <object typeName="cloudy" weight="x"><variation><clouds presetId="C"/></variation></object>
      <object typeName="HAIL" weight="-2"/>
    </season>
    <season name="spring"><object typeName="RAIN"/></season>
    <twister/>
  </weather>
</environment>)";

TEST(SetupWeather, TheEnvironmentFileIsReadAsTheGameReadsIt) {
    SetupMap map("<map>\n<environment filename=\"maps/config/environment.xml\"/>\n</map>");
    map.dir.write("maps/config/environment.xml", kEnvironment);
    const WeatherSummary w = map.summary().weather;
    EXPECT_EQ(w.source.kind, "map");
    EXPECT_EQ(w.source.line, 3u);  // the <weather> element's line
    EXPECT_FALSE(w.problem);
    EXPECT_EQ(w.latitude, -35);
    // The blanks around 6.5 are ignored, and so is the case of FALSE in the next flag.
    EXPECT_EQ(w.start_hour, 6.5);
    EXPECT_FALSE(w.day_night_cycle);
    // The file does not set this value, so it is a default.
    EXPECT_EQ(w.night_time_scale, 2.0);
    EXPECT_TRUE(w.twister);
    ASSERT_EQ(w.cloud_presets.size(), 2u);  // the preset without id ends the list
    EXPECT_EQ(w.cloud_presets[0].detail, "sky probe 3");
    // The preset haze has no probe index and gets 1.
    EXPECT_EQ(w.cloud_presets[1].detail, "sky probe 1");
    ASSERT_EQ(w.rain_presets.size(), 1u);  // r1 repeats R1 and ends the list
    // The typeId "Rain" finds the type "RAIN" regardless of case.
    EXPECT_EQ(w.rain_presets[0].detail, "rain");

    // There are four seasons although the file names just spring. The second spring element adds
    // nothing: its RAIN is neither among the three kinds below nor in the next season.
    ASSERT_EQ(w.seasons.size(), 4u);
    const SeasonWeather& spring = w.seasons[0];
    EXPECT_EQ(spring.name, "spring");
    EXPECT_NEAR(spring.sunrise, 5.594, 0.001);  // southern: spring starts on day 244
    // Five objects leave three kinds. The second SUN, with weight 9, does not replace or add to
    // the first, as the chances below show.
    ASSERT_EQ(spring.kinds.size(), 3u);
    const WeatherKind& sun = spring.kinds[0];
    EXPECT_EQ(sun.label, "Sunny");
    EXPECT_TRUE(sun.first);
    EXPECT_EQ(sun.variations, 2u);
    // The variations give 0 to 2 and 12 to 6 hours. The 0 is raised to 1, and the 6, being below
    // its own minimum, to 12, so together they span 1 to 12.
    EXPECT_EQ(sun.min_hours, 1);
    EXPECT_EQ(sun.max_hours, 12);
    // The lowest value comes from the second variation. The highest, 25, is the default, as
    // neither variation sets one.
    EXPECT_EQ(sun.min_temp, -3);
    EXPECT_EQ(sun.max_temp, 25);
    // The name is spelled as the first variation writes it, not as the preset's id "haze".
    EXPECT_EQ(sun.clouds, std::vector<std::string>{"Haze"});  // HAZE repeats it
    EXPECT_EQ(sun.rain, std::vector<std::string>{"R1"});      // R2 is not a listed rain preset
    const WeatherKind& cloudy = spring.kinds[1];
    EXPECT_EQ(cloudy.weight, 1);       // unreadable weight counts as 1
    EXPECT_EQ(cloudy.variations, 0u);  // C is not a listed cloud preset
    // Without a usable variation the temperature stays 0; the defaults of 15 and 25 belong to
    // variations.
    EXPECT_EQ(cloudy.max_temp, 0);
    EXPECT_TRUE(spring.kinds[2].needs_disasters);
    // The chance is the weight's share of the sum: 3 / (3 + 1) is 75 % and 1 / 4 is 25 %. The kind
    // that needs disasters gets 0 and takes nothing from the others.
    EXPECT_DOUBLE_EQ(sun.chance, 75.0);
    EXPECT_DOUBLE_EQ(cloudy.chance, 25.0);
    EXPECT_DOUBLE_EQ(spring.kinds[2].chance, 0.0);
    EXPECT_TRUE(w.seasons[1].kinds.empty());
}

// The summary reads a variation's temperatures by the weather check's rule: "70.5" is 70.5 (the
// check warns it is above 64), an infinity is no temperature and the default stands.
TEST(SetupWeather, TemperaturesReadAsTheWeatherCheckReadsThem) {
    struct Case {
        // Pasted as it stands into the <variation> tag, so a row can leave out either attribute
        // and see its default.
        const char* attributes;
        double min;
        double max;
    } cases[] = {
        {"maxTemperature=\"70.5\"", 15, 70.5},
        {"maxTemperature=\"1e999\"", 15, 25},
        {"minTemperature=\" -2.5 \" maxTemperature=\"hot\"", -2.5, 25},
    };
    for (const Case& c : cases) {
        SetupMap map("<map>\n<environment filename=\"maps/config/environment.xml\"/>\n</map>");
        map.dir.write("maps/config/environment.xml",
                      fmt::format("<environment><weather><clouds><presets><preset id=\"A\"/></presets></clouds>"
                                  "<season name=\"summer\"><object typeName=\"SUN\"><variation {}><clouds "
                                  "presetId=\"A\"/></variation></object></season></weather></environment>",
                                  c.attributes));
        const WeatherSummary w = map.summary().weather;
        ASSERT_GE(w.seasons.size(), 2u) << c.attributes;
        // Summer is at index 1 even though the file has no spring: a season's place follows from
        // its name, not from its position in the file.
        ASSERT_EQ(w.seasons[1].kinds.size(), 1u) << c.attributes;
        EXPECT_EQ(w.seasons[1].kinds[0].min_temp, c.min) << c.attributes;
        EXPECT_EQ(w.seasons[1].kinds[0].max_temp, c.max) << c.attributes;
    }
}

TEST(SetupWeather, WhatCannotBeReadBecomesTheProblem) {
    struct Case {
        const char* map_xml;
        // A nullptr leaves the file unwritten, which separates a file that is named but absent
        // from one that lacks a section.
        const char* file;
        const char* problem;
        double latitude;
    };
    // The latitude is read even when there is no <weather> section, as 12.5 shows. If it is absent
    // or not a number, 50 is used.
    const Case cases[] = {
        {"<map/>", nullptr, "map.xml names no file.", 50},
        {"<map><environment filename=\"env.xml\"/></map>", nullptr, "env.xml does not exist.", 50},
        {"<map><environment filename=\"env.xml\"/></map>",
         "<environment dayNightCycle=\"FALSE\"><latitude>12.5</latitude></environment>",
         "The file has no <weather> section.", 12.5},
        {"<map><environment filename=\"env.xml\"/></map>", "<environment><latitude>north</latitude></environment>",
         "The file has no <weather> section.", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map_xml);
        SetupMap map(c.map_xml);
        if (c.file) map.dir.write("env.xml", c.file);
        const WeatherSummary w = map.summary().weather;
        EXPECT_EQ(w.problem.value_or(""), c.problem);
        EXPECT_EQ(w.latitude, c.latitude);
        EXPECT_TRUE(w.seasons.empty());
    }
}

// Node c1 sits inside a moved and turned parent, so its position in the world differs from its own
// translation. The attributes are tied to nodes by nodeId, not by where they stand. Node 4 has the
// collectible script but no name, and nodes 5 and 6 feed the AI facts.
constexpr const char* kCollectibleI3d = R"(<i3D><Scene>
  <TransformGroup name="parent" translation="100 0 -50" rotation="0 90 0" nodeId="1">
    <TransformGroup name="c1" translation="10 5 0" nodeId="2"/>
  </TransformGroup>
  <TransformGroup name="c2" translation="-300 0 200" nodeId="3"/>
  <TransformGroup name="loose" translation="7 0 8" nodeId="4"/>
  <TransformGroup name="roads" nodeId="5"/>
  <TransformGroup name="traffic" nodeId="6"/>
</Scene>
<UserAttribute nodeId="2"><Attribute name="onCreate" value="Collectible.onCreate"/><Attribute name="name" value="bell"/></UserAttribute>
<UserAttribute nodeId="3"><Attribute name="onCreate" value="Collectible.onCreate"/><Attribute name="name" value="horn"/></UserAttribute>
<UserAttribute nodeId="4"><Attribute name="onCreate" value="Collectible.onCreate"/></UserAttribute>
<UserAttribute nodeId="5"><Attribute name="onCreate" value="AISystem.onCreateAIRoadSpline"/></UserAttribute>
<UserAttribute nodeId="6"><Attribute name="onCreate" value="TrafficSystem.onCreate"/><Attribute name="xmlFile" value="traffic.xml"/></UserAttribute>
</i3D>)";

TEST(SetupBlocks, CollectiblesAreReadUntilTheGameStops) {
    SetupMap map("<map><collectibles filename=\"maps/collectibles.xml\"/></map>", kCollectibleI3d);
    // The list breaks off at horn, whose group h does not exist, so the entry after it must not
    // appear. The second group has no name and is left out as well.
    map.dir.write(
        "maps/collectibles.xml",
        "<collectibles achievementName=\"\"><group name=\"g\" moneyReward=\"+500\"/><group moneyReward=\"1\"/>"
        "<collectible name=\"bell\" group=\"g\" moneyReward=\"x\"/><collectible name=\"gone\" group=\"g\"/>"
        "<collectible name=\"horn\" group=\"h\"/><collectible name=\"never\" group=\"g\"/></collectibles>");
    const MapSetupSummary s = map.summary();
    const CollectiblesSummary& c = s.collectibles;
    ASSERT_EQ(c.groups.size(), 1u);
    EXPECT_EQ(c.groups[0].reward, 500);
    // Bell and gone both count for the group, though gone has no node in the i3d.
    EXPECT_EQ(c.groups[0].count, 2u);
    ASSERT_EQ(c.items.size(), 2u);
    // The reward "x" is unreadable and stays empty, not 0.
    EXPECT_FALSE(c.items[0].reward);
    ASSERT_TRUE(c.items[0].pos);
    // bell sits 10 m along the parent's x axis, which the 90° turn points down -z.
    EXPECT_NEAR((*c.items[0].pos)[0], 100, 1e-3);
    // The second number is the z coordinate: -50 from the parent and -10 from the turned child.
    // The height of 5 is not part of the pair.
    EXPECT_NEAR((*c.items[0].pos)[1], -60, 1e-3);
    // A listed collectible without a node in the i3d is kept, just without a position.
    EXPECT_FALSE(c.items[1].pos);
    EXPECT_EQ(c.stopped.value_or(""),
              "Collectible horn has group \"h\", which is not defined: the game stops reading the list there.");
    // An attribute that is present but empty stays an empty string; "none" would mean that it is
    // absent.
    EXPECT_EQ(c.achievement.value_or("none"), "");
    EXPECT_EQ(c.threshold, 0);
    EXPECT_TRUE(c.threshold_default);
    // horn is after the stop, and the last node has no name: both are stray.
    ASSERT_EQ(c.stray.size(), 2u);
    EXPECT_EQ(c.stray[0].name, "(no name)");
    EXPECT_EQ(c.stray[1].name, "horn");

    ASSERT_EQ(s.ai.facts.size(), 6u);
    // The traffic and road nodes are found in the i3d, so this fact is filled even without an AI
    // file.
    EXPECT_EQ(s.ai.facts[5].value, "the traffic system's splines (traffic.xml) and 1 AI road spline group");
    EXPECT_FALSE(s.ai.problem);  // map.xml names no AI file
}

TEST(SetupBlocks, HotspotsAndAiFacts) {
    SetupMap map(
        "<map>\n<aiSystem filename=\"ai.xml\"/>\n<hotspots>\n"
        "  <placeableHotspot text=\"$l10n_shop\" type=\"shop\" worldPosition=\"10.4  -20.6\" teleportWorldPosition=\"1 2 3\"/>\n"
        "  <placeableHotspot text=\"Pond\" type=\"LAKE\" worldPosition=\"1 2 3\"/>\n"
        "  <placeableHotspot type=\"FARM\"/>\n  <placeableHotspot text=\"never\"/>\n</hotspots>\n</map>");
    map.dir.write(
        "ai.xml",
        "<aiSystem><maxSlopeAngle> 20 </maxSlopeAngle><vehicleMaxHeight/><isLeftHandTraffic>True</isLeftHandTraffic>"
        "<blockedAreaInfoLayer channel=\"2\"/></aiSystem>");
    const MapSetupSummary s = map.summary();
    const HotspotsSummary& h = s.hotspots;
    EXPECT_EQ(h.source.kind, "mapxml");
    EXPECT_EQ(h.source.line, 3u);
    ASSERT_EQ(h.items.size(), 2u);
    // The type matches without regard to case. An unknown one such as LAKE is marked but does not
    // drop the hotspot or stop the reading.
    EXPECT_TRUE(h.items[0].known_type);
    EXPECT_EQ(h.items[0].pos, (std::vector<float>{10.4f, -20.6f}));
    // The teleport position takes three numbers, while the same three make a worldPosition
    // invalid.
    EXPECT_EQ(h.items[0].teleport, (std::vector<float>{1, 2, 3}));
    EXPECT_FALSE(h.items[1].known_type);
    EXPECT_FALSE(h.items[1].pos);  // three numbers where two belong
    EXPECT_EQ(h.stopped.value_or(""), "The hotspot on line 6 has no text: the game stops reading the hotspots there.");

    const std::vector<AiFact>& f = s.ai.facts;
    EXPECT_EQ(f[0].value, "20°");
    EXPECT_FALSE(f[0].is_default);
    EXPECT_EQ(f[1].value, "4 m");  // an empty element counts as not set
    EXPECT_TRUE(f[1].is_default);
    // The file gives just the channel, and the layer's name is filled in. One given part is enough
    // for the fact not to count as a default.
    EXPECT_EQ(f[3].value, "info layer navigationCollision, channel 2");
    EXPECT_FALSE(f[3].is_default);
    EXPECT_EQ(f[4].value, "left-hand");
    EXPECT_EQ(f[5].value, "none found in the map i3d");
}

TEST(SetupSummary, SizeOthersAndGuidedTours) {
    struct Case {
        const char* attrs;
        std::uint32_t width;
    };
    // Zero, negative and unreadable widths are treated like a missing one and give 2048; blanks
    // around a valid number are accepted.
    const Case cases[] = {
        {"", 2048}, {"width=\"0\"", 2048}, {"width=\"-5\"", 2048}, {"width=\"abc\"", 2048}, {"width=\" 4096 \"", 4096}};
    for (const Case& c : cases) {
        SetupMap map(std::string("<map ") + c.attrs + "/>");
        EXPECT_EQ(map.summary().size[0], c.width) << c.attrs;
    }
    SetupMap map(
        "<map>\n<guidedTours>\n<guidedTour name=\"Start\" filename=\"tour.xml\"/>\n<guidedTour/>\n</guidedTours>\n</map>");
    map.dir.write("tour.xml", "<tour/>");
    const MapSetupSummary s = map.summary();
    // The two guided tours follow 24 other entries, at indexes 24 and 25. A further entry ahead of
    // them would shift every index checked here.
    ASSERT_EQ(s.others.size(), 26u);
    EXPECT_EQ(s.others[6].source.kind, "none");  // wildlife: map.xml names none
    EXPECT_EQ(s.others[24].title, "Guided tour \"Start\"");
    // The number in the key counts from 0 and tells apart tours that share one element name.
    EXPECT_EQ(s.others[24].source.key, "guidedTours.guidedTour#0");
    EXPECT_EQ(s.others[24].source.kind, "map");
    EXPECT_EQ(s.others[25].title, "Guided tour \"?\"");
    EXPECT_EQ(s.others[25].source.kind, "none");
    // A tour without a file still has the line of its element in map.xml, here the fourth.
    EXPECT_EQ(s.others[25].source.map_line, 4u);
    EXPECT_EQ(s.map_xml, "maps/map.xml");

    const nlohmann::ordered_json json = s;
    // A line that is not known is written as null, so the key is there for the reader either way.
    EXPECT_EQ(json["others"][25]["source"]["line"], nullptr);
    EXPECT_EQ(json["weather"]["problem"], "map.xml names no file.");

    SetupMap broken("<map>");
    // Called directly because summary() would turn the expected error into a test failure. An
    // unclosed map.xml fails the whole call, while a missing environment file becomes a problem
    // inside the summary.
    EXPECT_FALSE(summarize_map_setup(broken.files, broken.env));
}

}  // namespace
}  // namespace vrn
