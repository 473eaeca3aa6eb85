#include "core/checks/mapcheck.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mapcheckfix.hpp"
#include "support/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;
using Lines = std::vector<std::string>;

int severity_rank(const std::string& severity) { return severity == "error" ? 0 : severity == "warning" ? 1 : 2; }

TEST(MapCheckRun, JoinsTheStepsWithErrorsFirstAndEachStepsOrderKept) {
    TempDir dir;
    test::CheckMapSpec spec = test::sound_check_map();
    spec.mod_children = "<title><en>My Map</en></title><iconFilename>icon_mod.png</iconFilename>";
    spec.maps_children = test::map_entry_xml(
        "id=\"MapA\" className=\"Mission-00\" configFilename=\"maps/map.xml\" "
        "defaultVehiclesXMLFilename=\"maps/vehicles.xml\" defaultHandToolsXMLFilename=\"maps/gone.xml\" "
        "defaultPlaceablesXMLFilename=\"maps/placeables.xml\" defaultItemsXMLFilename=\"maps/items.xml\"",
        test::sound_entry_children());
    spec.map_attrs = "width=\"4096\" imageFilename=\"maps/gone.png\"";
    const MapFiles files = test::write_check_map(dir / "MyMap", spec);

    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch");
    Lines own;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(severity_rank(findings[i - 1].severity), severity_rank(findings[i].severity)) << i;
        }
        if (findings[i].area == "Mod" || findings[i].area == "Map")
            own.push_back(findings[i].severity + " " + findings[i].area + " " + findings[i].text);
    }
    const Lines starts = {
        "error Mod Map MapA: className \"Mission-00\"",
        "error Map The overview picture maps/gone.png",
        "warning Mod The mod has no description.",
        "warning Map map.xml says the map is 4096 x 4096 m",
        "info Mod Map MapA: defaultHandToolsXMLFilename",
    };
    ASSERT_EQ(own.size(), starts.size());
    for (std::size_t i = 0; i < own.size(); ++i) EXPECT_TRUE(own[i].starts_with(starts[i])) << own[i];
}

TEST(MapCheckRun, ASoundMapHasNothingToFind) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());
    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch");
    Lines texts;
    for (const MapCheckFinding& f : findings) texts.push_back(f.area + ": " + f.text);
    EXPECT_EQ(texts, Lines{});
}

}  // namespace
}  // namespace vrn
