/*
 * Tests map_check_run as a whole on a complete map folder: how the findings of its steps are
 * ordered, which line each one carries, and that a sound map yields none. The first two tests
 * start from the sound map and break chosen parts of it, so the findings to expect are known in
 * advance. They then keep only the areas "Mod" and "Map", whose wording they compare by its
 * beginning.
 */
#include "core/checks/mapcheck.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/mapcheckfix.hpp"
#include "support/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;
using Lines = std::vector<std::string>;

// Errors sort first. Whatever is neither an error nor a warning shares the last rank with info.
int severity_rank(const std::string& severity) { return severity == "error" ? 0 : severity == "warning" ? 1 : 2; }

TEST(MapCheckRun, JoinsTheStepsWithErrorsFirstAndEachStepsOrderKept) {
    TempDir dir;
    test::CheckMapSpec spec = test::sound_check_map();
    // The title and the icon are given but no description, which brings the warning about it. The
    // entry below adds a faulty className and a hand tools file that does not exist.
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
            // Comparing neighbours is enough to prove the order of the whole list. This runs
            // before the filter, so it covers the findings of every area.
            EXPECT_LE(severity_rank(findings[i - 1].severity), severity_rank(findings[i].severity)) << i;
        }
        if (findings[i].area == "Mod" || findings[i].area == "Map")
            own.push_back(findings[i].severity + " " + findings[i].area + " " + findings[i].text);
    }
    // Among errors and among warnings the Mod finding stands before the Map finding, so sorting by
    // severity must not reorder findings of equal rank.
    const Lines starts = {
        "error Mod Map MapA: className \"Mission-00\"",
        "error Map The overview picture maps/gone.png",
        "warning Mod The mod has no description.",
        "warning Map map.xml says the map is 4096 x 4096 m",
        "info Mod Map MapA: defaultHandToolsXMLFilename",
    };
    // This has to stop the test on a difference, because the loop below uses the same index for
    // both lists.
    ASSERT_EQ(own.size(), starts.size());
    for (std::size_t i = 0; i < own.size(); ++i) EXPECT_TRUE(own[i].starts_with(starts[i])) << own[i];
}

// The line (from 1) where `needle` first stands in the file.
std::uint32_t line_of_text(const std::filesystem::path& file, const std::string& needle) {
    const std::string text = test::read_bytes(file);
    const auto at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    // Counts the line breaks before the match, so a text on the first line gives 1.
    return 1 + static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// "Edit" opens the file at the element a finding is about: the map entry, the descriptor's root
// or map.xml's root.
TEST(MapCheckRun, FindingsOfTheDescriptorAndMapXmlCarryTheirElementsLine) {
    TempDir dir;
    test::CheckMapSpec spec = test::sound_check_map();
    spec.mod_children = "\n<title><en>My Map</en></title>\n<iconFilename>icon_mod.png</iconFilename>\n";
    // The empty lines push the map entry away from the elements before it, so an entry finding
    // that carried the line of the root would be noticed.
    spec.maps_children = "\n\n" + test::map_entry_xml(
        "id=\"MapA\" className=\"Mission-00\" configFilename=\"maps/map.xml\" "
        "defaultVehiclesXMLFilename=\"maps/vehicles.xml\" defaultHandToolsXMLFilename=\"maps/handTools.xml\" "
        "defaultPlaceablesXMLFilename=\"maps/placeables.xml\" defaultItemsXMLFilename=\"maps/items.xml\"",
        test::sound_entry_children());
    spec.map_attrs = "width=\"4096\" imageFilename=\"maps/overview.png\"";
    const MapFiles files = test::write_check_map(dir / "MyMap", spec);
    // The search text relies on id being the first attribute of the entry, as it is written above.
    const std::uint32_t entry_line = line_of_text(files.mod_dir / "modDesc.xml", "<map id=\"MapA\"");
    ASSERT_GT(entry_line, 1u);

    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch");
    std::vector<std::string> seen;
    for (const MapCheckFinding& f : findings) {
        if (f.area != "Mod" && f.area != "Map") continue;
        // A finding without a line shows up as "?" in the comparison instead of reading an empty
        // value. The first 20 characters are enough to tell the findings apart: "Map MapA:
        // className " is exactly that long.
        seen.push_back(f.file + ":" + (f.line ? std::to_string(*f.line) : "?") + " " + f.text.substr(0, 20));
    }
    const std::string root_line = std::to_string(line_of_text(files.mod_dir / "modDesc.xml", "<modDesc"));
    const std::string map_line = std::to_string(line_of_text(files.map_xml, "<map"));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "modDesc.xml:" + std::to_string(entry_line) + " Map MapA: className ",
                        "modDesc.xml:" + root_line + " The mod has no descr",
                        "maps/map.xml:" + map_line + " map.xml says the map",
                    }));
}

TEST(MapCheckRun, ASoundMapHasNothingToFind) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());
    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch");
    // Here no area is filtered out. Comparing the texts instead of the count makes a failure print
    // what was found.
    Lines texts;
    for (const MapCheckFinding& f : findings) texts.push_back(f.area + ": " + f.text);
    EXPECT_EQ(texts, Lines{});
}

}  // namespace
}  // namespace vrn
