/*
 * Runs check_environment, which judges a map's weather, on small maps written to a temporary
 * folder, and compares the report lines exactly, order included. Most cases go through
 * run_weather, which wraps a weather fragment into maps/env.xml, writes a map that names that
 * file, runs the check and returns its texts. Cases that need another reference or a raw file text
 * build the SectionRun themselves. The last test goes through check_map_configs instead, which
 * shows that the whole check reaches this section.
 */
#include <gtest/gtest.h>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_environment_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Texts = std::vector<std::string>;

// The path here, the one run_weather writes and the one in kWarn have to stay the same: the check
// reads the file named here, and the expected lines repeat that name.
constexpr std::string_view kEnvironmentRef = "<environment filename=\"maps/env.xml\"/>";
// The start of an expected line: severity, area, file. The season error in the last test has
// another severity and so spells its start out.
constexpr std::string_view kWarn = "warning|Weather|maps/env.xml|";

// Two cloud presets and one probe for each, so that nothing about the probes is reported unless a
// case changes them; no seasons.
std::string presets_and_probes(std::string_view presets, std::string_view probes) {
    // envMap stands next to clouds, not inside it. An empty probes argument still writes an envMap
    // element, but one that holds no probe.
    return std::string("<clouds><presets>") + std::string(presets) + "</presets></clouds><envMap>" +
           std::string(probes) + "</envMap>";
}

class EnvironmentCheckTest : public ::testing::Test {
protected:
    // `more` holds further files of the map, such as the rain model a case refers to. It is taken
    // by value because the environment file is added to it. Without `game` the check knows no game
    // folder and cannot look up "$data" paths.
    Texts run_weather(std::string_view weather_children, std::vector<test::ConfigFile> more = {},
                      std::optional<fs::path> game = std::nullopt) {
        more.push_back({"maps/env.xml", test::environment_xml(weather_children)});
        // The cases of one test all write to the same MyMap folder, so each call has to put down
        // its own maps/env.xml before the check reads it.
        test::SectionRun run(test::write_section_map(dir / "MyMap", kEnvironmentRef, more),
                             test::section_env(std::move(game)));
        check_environment(run.context());
        return run.texts();
    }

    // googletest builds a new fixture for each test, so tests do not see each other's files; the
    // cases looped over inside one test do share this folder.
    TempDir dir;
};

// A bad preset ends the reading of presets, and a bad probe ends the reading of probes. In the
// case with a bare cloudProbe before a good one, the good one is not read, so no probe is accepted
// and the line about missing probes follows. In the SUNNY and FOG case one probe was accepted
// before the bad one, so that line stays away.
TEST_F(EnvironmentCheckTest, CloudPresetsStopAtTheFirstBadOneAndProbesCountWhatWasAccepted) {
    struct Case {
        std::string weather;
        Texts expected;
    };
    const std::string w(kWarn);
    // Where no preset was accepted, as in the case that starts with a bare preset, the lack of
    // probes is not reported on top. Five probes for one preset give a single line about the limit
    // of 3 and none about the repeats.
    const Case cases[] = {
        {presets_and_probes("<preset id=\"SUNNY\"/><preset id=\"RAINY\" envMapCloudProbeIndex=\"2\"/>",
                            "<cloudProbe presetId=\"sunny\"/><cloudProbe presetId=\"RAINY\"/>"),
         {}},
        // sunny repeats SUNNY in another case; the preset after it is never read, so its probe fails.
        {presets_and_probes("<preset id=\"SUNNY\"/><preset id=\"RAINY\"/><preset id=\"sunny\"/><preset id=\"FOG\"/>",
                            "<cloudProbe presetId=\"SUNNY\"/><cloudProbe presetId=\"FOG\"/>"),
         {w + "Cloud preset sunny is defined twice: the game stops reading the cloud presets there (\"Cloud preset "
              "id ... already exists\").",
          w + "Cloud probe FOG names a cloud preset that is not defined (\"Clouds presetId ... is not defined\")."}},
        {presets_and_probes("<preset/><preset id=\"SUNNY\"/>", ""),
         {w + "A cloud preset has no id: the game stops reading the cloud presets there (\"Missing cloud preset "
              "id\")."}},
        {presets_and_probes("<preset id=\"A\"/>",
                            "<cloudProbe presetId=\"A\"/><cloudProbe presetId=\"a\"/><cloudProbe presetId=\"A\"/>"
                            "<cloudProbe presetId=\"A\"/><cloudProbe presetId=\"A\"/>"),
         {w + "There are more than 3 cloud probes: the game uses the first 3 (\"Only 3 different envmap types are "
              "supported\")."}},
        {presets_and_probes("<preset id=\"A\"/>", "<cloudProbe/><cloudProbe presetId=\"A\"/>"),
         {w + "A cloud probe has no presetId (\"Missing clouds presetId\").",
          w + "The weather has no env map cloud probes (<envMap><cloudProbe presetId=\"...\"/>): the game uses the "
              "first cloud preset (\"No env map cloud probes defined\")."}},
        {"", {}},
    };
    // EXPECT lets the other cases run after a failure, and the weather text printed with it tells
    // which case failed, as the cases have no labels.
    for (const Case& c : cases) EXPECT_EQ(run_weather(c.weather), c.expected) << c.weather;
}

// The valid range runs from 1 to the number of probes. With two probes, "+2" reads as 2 and
// passes, while " -1 " is trimmed and fails like 0. The presets at fault share one line,
// upper-cased and sorted: z comes before Y in the file, yet the line says Y, Z.
TEST_F(EnvironmentCheckTest, ProbeIndexOutsideTheProbesInUseIsReportedInByteOrder) {
    struct Case {
        std::string weather;
        Texts expected;
    };
    const std::string w(kWarn);
    // Comes first in its case because the lack of probes is reported before the indexes, and the
    // lists are compared in order.
    const std::string no_probes = w +
                                  "The weather has no env map cloud probes (<envMap><cloudProbe "
                                  "presetId=\"...\"/>): the game uses the first cloud preset (\"No env map "
                                  "cloud probes defined\").";
    const Case cases[] = {
        // Without probes the game makes one, so an index of 2 is too high; 0 and -1 are too low.
        {presets_and_probes("<preset id=\"b\" envMapCloudProbeIndex=\"2\"/><preset id=\"A\"/>", ""),
         {no_probes, w + "Cloud preset B an envMapCloudProbeIndex above the 1 cloud probe: the game uses 1 "
                         "(\"Invalid envMapCloudProbeIndex\")."}},
        {presets_and_probes("<preset id=\"z\" envMapCloudProbeIndex=\" -1 \"/><preset id=\"Y\" "
                            "envMapCloudProbeIndex=\"0\"/><preset id=\"x\" envMapCloudProbeIndex=\"+2\"/>",
                            "<cloudProbe presetId=\"X\"/><cloudProbe presetId=\"Y\"/>"),
         {w + "Cloud presets Y, Z an envMapCloudProbeIndex above the 2 cloud probes: the game uses 1 (\"Invalid "
              "envMapCloudProbeIndex\")."}},
        // A fraction or a word is not a whole number and counts as 1.
        {presets_and_probes("<preset id=\"A\" envMapCloudProbeIndex=\"2.0\"/><preset id=\"B\" "
                            "envMapCloudProbeIndex=\"two\"/>",
                            "<cloudProbe presetId=\"A\"/>"),
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(run_weather(c.weather), c.expected) << c.weather;
}

// Unlike a cloud preset, a faulty rain type is skipped and the reading goes on, so four types in
// one list each give a line. DRIZZLE has no filename and is not registered, which is why preset p2
// then fails on "drizzle" and p3 is not read. Preset p1 passes because "light" matches "Light" in
// any case. The type under $data gives no line, as no game folder is known here.
TEST_F(EnvironmentCheckTest, RainTypesAndPresetsFollowTheGamesReadingOrder) {
    const std::string w(kWarn);
    const Texts texts = run_weather(
        "<rain><types><type/><type id=\"DRIZZLE\"/><type id=\"Light\" filename=\"maps/rain.i3d\"/>"
        "<type id=\"LIGHT\" filename=\"maps/rain.i3d\"/><type id=\"heavy\" filename=\"maps/gone.i3d\"/>"
        "<type id=\"DATA\" filename=\"$data/rain/rain.i3d\"/></types>"
        "<presets><preset id=\"p1\" typeId=\"light\"/><preset id=\"p2\" typeId=\"drizzle\"/>"
        "<preset id=\"p3\" typeId=\"LIGHT\"/></presets></rain>",
        {{"maps/rain.i3d", "<i3D/>"}});
    // The lines follow the file: first the types in their order, then the presets. Ids appear as
    // written, not upper-cased as in the cloud lines.
    EXPECT_EQ(texts, (Texts{
                         w + "A rain type has no id: the game ignores it (\"Missing id for rain type\").",
                         w + "A rain type has no filename: the game ignores it (\"Missing filename for rain type\").",
                         w + "Rain type LIGHT is defined twice: the game uses the first (\"RainType ... already "
                             "defined\").",
                         w + "Rain type heavy names maps/gone.i3d, which does not exist: that rain is not shown "
                             "(\"Failed to load rain i3d file\").",
                         w + "Rain preset p2 names rain type drizzle, which is not defined: the game stops reading "
                             "the rain presets there (\"Rain type ... is not defined\").",
                     }));
}

// Each list ends with a bare preset that would give a missing id line of its own if it were read.
// Exactly one line per case therefore proves that the reading stopped at the first fault. The
// second case also shows that "a" and "A" are the same id.
TEST_F(EnvironmentCheckTest, RainPresetFaultsEachStopTheReading) {
    const std::string w(kWarn);
    const std::string types = "<types><type id=\"LIGHT\" filename=\"maps/rain.i3d\"/></types>";
    const std::pair<std::string, std::string> cases[] = {
        {"<preset typeId=\"LIGHT\"/><preset/>",
         "A rain preset has no id: the game stops reading the rain presets there (\"Missing rain preset id\")."},
        {"<preset id=\"a\" typeId=\"LIGHT\"/><preset id=\"A\" typeId=\"LIGHT\"/><preset/>",
         "Rain preset A is defined twice: the game stops reading the rain presets there."},
        {"<preset id=\"a\"/><preset/>",
         "Rain preset a has no typeId: the game stops reading the rain presets there (\"Missing rain preset type\")."},
    };
    // The rain model has to exist, or the type LIGHT would add a line about a missing file; its
    // text may be empty, since only its presence counts.
    for (const auto& [presets, text] : cases)
        EXPECT_EQ(run_weather("<rain>" + types + "<presets>" + presets + "</presets></rain>", {{"maps/rain.i3d", ""}}),
                  Texts{w + text})
            << presets;
}

TEST_F(EnvironmentCheckTest, GameReferencesAreCheckedOnlyWhenTheGameFolderIsKnown) {
    const std::string weather = "<rain><types><type id=\"A\" filename=\"$data/rain/a.i3d\"/></types></rain>";
    // Without a game folder nobody can tell whether a $data file exists, so the check stays silent
    // instead of calling it missing.
    EXPECT_TRUE(run_weather(weather).empty());
    // Creates data/rain in the game folder but not a.i3d, so the line below is about the file
    // itself and not about a missing folder.
    test::write_bytes(dir / "game" / "data" / "rain" / "other.i3d", "");
    EXPECT_EQ(run_weather(weather, {}, dir / "game"),
              Texts{std::string(kWarn) + "Rain type A names $data/rain/a.i3d, which does not exist: that rain is not "
                                         "shown (\"Failed to load rain i3d file\")."});
}

TEST_F(EnvironmentCheckTest, OnlyTheModsOwnParsableEnvironmentWithWeatherIsChecked) {
    // A preset without an id gives a line as soon as the file is read, so an empty result proves
    // that the file was left alone.
    const std::string broken = test::environment_xml("<clouds><presets><preset/></presets></clouds>");
    // Gives the first case a real file to find. Without it that case would pass merely because the
    // reference leads nowhere.
    test::write_bytes(dir / "game" / "data" / "maps" / "env.xml", broken);
    // In order: a file of the game, a file that is missing, text that does not parse, clouds
    // outside a weather element, and a map that names no environment although maps/env.xml exists.
    const std::pair<std::string, std::string> cases[] = {
        {"<environment filename=\"$data/maps/env.xml\"/>", broken},
        {"<environment filename=\"maps/gone.xml\"/>", broken},
        {std::string(kEnvironmentRef), "<environment><weather>"},
        {std::string(kEnvironmentRef), "<environment><clouds><presets><preset/></presets></clouds></environment>"},
        {"", broken},
    };
    for (const auto& [reference, env_text] : cases) {
        // run_weather does not fit here, because it fixes the reference and wraps the text in a
        // well-formed environment.
        test::SectionRun run(test::write_section_map(dir / "MyMap", reference, {{"maps/env.xml", env_text}}),
                             test::section_env(dir / "game"));
        check_environment(run.context());
        EXPECT_EQ(run.texts(), Texts{}) << reference << env_text;
    }
}

TEST_F(EnvironmentCheckTest, TheConfigCheckRunsTheEnvironmentSection) {
    const std::string weather = "<season name=\"fall\"/><clouds><presets><preset/></presets></clouds>";
    const MapFiles files =
        test::write_section_map(dir / "MyMap", kEnvironmentRef, {{"maps/env.xml", test::environment_xml(weather)}});
    std::vector<MapCheckFinding> weather_findings;
    // check_map_configs reports on all sections, so only the weather findings are kept. The
    // returned list lives until the loop ends, which is why its elements can be moved out.
    for (MapCheckFinding& finding : check_map_configs(files, test::section_env(std::nullopt)))
        if (finding.area == "Weather") weather_findings.push_back(std::move(finding));
    EXPECT_EQ(test::finding_texts(weather_findings),
              (Texts{"error|Weather|maps/env.xml|Weather season \"fall\" is not spring, summer, autumn or winter: the "
                     "game skips its weather (\"Invalid season name\").",
                     std::string(kWarn) + "A cloud preset has no id: the game stops reading the cloud presets there "
                                          "(\"Missing cloud preset id\")."}));
}

}  // namespace
}  // namespace vrn
