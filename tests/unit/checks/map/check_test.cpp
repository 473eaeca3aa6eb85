#include "core/checks/map/check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/fixes/layers/plans.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/readonce.hpp"
#include "support/system/filecase.hpp"
#include "support/checks/field_maps.hpp"
#include "support/checks/map_check_maps.hpp"
#include "support/system/parsecount.hpp"
#include "support/system/tempdir.hpp"
#include "support/maps/replaced_first.hpp"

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

    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    Lines own;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(severity_rank(findings[i - 1].severity), severity_rank(findings[i].severity)) << i;
        }
        if (findings[i].area == "Mod" || findings[i].area == "Map")
            own.push_back(findings[i].severity + " " + findings[i].area + " " + findings[i].text);
    }
    const Lines starts = {
        "error Mod Map MapA: className \"Mission-00\"",   "error Map The overview picture maps/gone.png",
        "warning Mod The mod has no description.",        "warning Map map.xml says the map is 4,096 x 4,096 m",
        "info Mod Map MapA: defaultHandToolsXMLFilename",
    };
    ASSERT_EQ(own.size(), starts.size());
    for (std::size_t i = 0; i < own.size(); ++i) EXPECT_TRUE(own[i].starts_with(starts[i])) << own[i];
}

// The line (from 1) where `needle` first stands in the file.
std::uint32_t line_of_text(const std::filesystem::path& file, const std::string& needle) {
    const std::string text = test::read_bytes(file);
    const auto at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return 1 +
           static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// "Edit" opens the file at the element a finding is about: the map entry, the descriptor's root
// or map.xml's root.
TEST(MapCheckRun, FindingsOfTheDescriptorAndMapXmlCarryTheirElementsLine) {
    TempDir dir;
    test::CheckMapSpec spec = test::sound_check_map();
    spec.mod_children = "\n<title><en>My Map</en></title>\n<iconFilename>icon_mod.png</iconFilename>\n";
    spec.maps_children =
        "\n\n" +
        test::map_entry_xml(
            "id=\"MapA\" className=\"Mission-00\" configFilename=\"maps/map.xml\" "
            "defaultVehiclesXMLFilename=\"maps/vehicles.xml\" defaultHandToolsXMLFilename=\"maps/handTools.xml\" "
            "defaultPlaceablesXMLFilename=\"maps/placeables.xml\" defaultItemsXMLFilename=\"maps/items.xml\"",
            test::sound_entry_children());
    spec.map_attrs = "width=\"4096\" imageFilename=\"maps/overview.png\"";
    const MapFiles files = test::write_check_map(dir / "MyMap", spec);
    const std::uint32_t entry_line = line_of_text(files.mod_dir / "modDesc.xml", "<map id=\"MapA\"");
    ASSERT_GT(entry_line, 1u);

    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    std::vector<std::string> seen;
    for (const MapCheckFinding& f : findings) {
        if (f.area != "Mod" && f.area != "Map") continue;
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

// Every check family's finding about an element opens the editor at that element: the config
// check's frame and a section in a file of its own, the store check, and the layer and field
// checks in the map i3d.
TEST(MapCheckRun, EachCheckFamilysFindingCarriesTheLineOfItsElement) {
    TempDir dir;
    test::CheckMapSpec spec = test::sound_check_map();
    spec.mod_children += "\n    <storeItems>\n\n        <storeItem xmlFilename=\"items/gone.xml\"/>\n    </storeItems>";
    spec.map_children +=
        "\n\n    <weed filename=\"maps/gone_weed.xml\"/>\n    <environment filename=\"maps/env.xml\"/>"
        "\n    <hotspots>\n        <placeableHotspot type=\"UNLOADING\"/>\n    </hotspots>";
    spec.files = {
        {"maps/env.xml", "<environment>\n  <weather>\n\n    <season>\n    </season>\n  </weather>\n</environment>\n"},
        // A field without its polygonIndex, and an info layer whose file id the file list lacks.
        {"maps/map.i3d", test::replaced_first(test::fields_i3d({test::FieldFix{"north", {}, std::nullopt}}),
                                              "heightMapId=\"1\" nodeId=\"1\"/>\n",
                                              "heightMapId=\"1\" nodeId=\"1\">\n\n"
                                              "      <InfoLayer name=\"extra\" fileId=\"9\" numChannels=\"1\"/>\n"
                                              "    </TerrainTransformGroup>\n")},
    };
    const MapFiles files = test::write_check_map(dir / "MyMap", spec);
    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);

    struct Case {
        std::string family;
        std::string area;
        std::string text_start;
        std::string file;
        std::string element;  // the start of the element's tag in the file
    };
    const Case cases[] = {
        {"config frame", "Config", "map.xml names the weed settings", "maps/map.xml", "<weed "},
        {"config section", "Weather", "A weather <season> has no name", "maps/env.xml", "<season>"},
        {"config in map.xml", "Hotspots", "A map hotspot in map.xml has no text", "maps/map.xml", "<placeableHotspot "},
        {"store", "Store", "The store item items/gone.xml does not exist", "modDesc.xml", "<storeItem "},
        {"layer", "Terrain", "The Info layer \"extra\" of the terrain points at", "maps/map.i3d",
         "<InfoLayer name=\"extra\""},
        {"layer the terrain lacks", "Terrain", "The terrain has no detail layer named terrainDetail", "maps/map.i3d",
         "<TerrainTransformGroup "},
        {"field", "Fields", "The field \"north\"", "maps/map.i3d", "<TransformGroup name=\"north\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const auto found = std::find_if(findings.begin(), findings.end(), [&](const MapCheckFinding& f) {
            return f.area == c.area && f.file == c.file && f.text.starts_with(c.text_start);
        });
        ASSERT_NE(found, findings.end());
        EXPECT_EQ(found->line, line_of_text(files.mod_dir / c.file, c.element)) << found->text;
    }
}

TEST(MapCheckRun, ASoundMapHasNothingToFind) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());
    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    Lines texts;
    for (const MapCheckFinding& f : findings) texts.push_back(f.area + ": " + f.text);
    EXPECT_EQ(texts, Lines{});
}

// The page shows how many of the check's steps are done: they are told to the running job, or to a
// job of the check's own when none runs.
TEST(MapCheckRun, TellsHowManyOfItsStepsAreDone) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());

    job_start("Fix the map");
    (void)map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    const std::optional<JobStep> step = job_step_now();
    const std::optional<std::string> log = job_live_text();
    job_close();
    EXPECT_EQ(step, (JobStep{11, 11, ""}));
    EXPECT_EQ(log, "[0:00] Fix the map\n") << "the running job stays the job";

    (void)map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    EXPECT_EQ(job_live_text(), "[0:00] Checking the map\n");
    EXPECT_FALSE(job_step_now()) << "its own job ends with the check";
}

// The config and store checks both read the default placeables list: one that does not parse is
// named once, with the reader's message, and nothing else is said of it.
TEST(MapCheckRun, AListSeveralChecksCannotReadIsNamedOnce) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());
    test::write_bytes(dir / "MyMap" / "maps" / "placeables.xml", "<placeables>\n<placeable>\n</placeables>\n");
    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    Lines texts;
    for (const MapCheckFinding& f : findings) texts.push_back(f.severity + " " + f.file + " " + f.text);
    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
    EXPECT_TRUE(
        texts[0].starts_with("error maps/placeables.xml maps/placeables.xml cannot be read, so nothing in it "
                             "was checked"))
        << texts[0];
    EXPECT_NE(texts[0].find("at line 3"), std::string::npos) << texts[0];
}

// The map i3d's shapes file left out of a copy: the file audit and the TestRunner name it, and so
// does the map check, on the <Shapes> element that names it.
TEST(MapCheckRun, AMissingMapI3dShapesFileIsAnError) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::real_shaped_check_map());
    EXPECT_TRUE(map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts).empty());
    std::filesystem::remove(dir / "MyMap" / "maps" / "map.i3d.shapes");
    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    Lines texts;
    for (const MapCheckFinding& f : findings) texts.push_back(f.severity + " " + f.file + " " + f.text);
    EXPECT_EQ(texts, Lines{"error maps/map.i3d The map i3d's shapes file maps/map.i3d.shapes does not exist: every "
                           "shape of the map i3d loads as an empty group. Put the file back next to the map i3d (a "
                           "map copied without it has lost its shapes)."});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_TRUE(findings[0].line.has_value());
}

// A map copied without its Git LFS files holds pointers where its scene, lists and pictures should
// be: the check says so once, naming the first, and calls none of them a broken file to repair.
TEST(MapCheckRun, AMapOfGitLfsPointersIsToldSoOnce) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());
    const std::string pointer =
        std::string(kLfsPointerStart) +
        "\noid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n";
    for (const char* rel : {"maps/map.i3d", "maps/placeables.xml", "maps/vehicles.xml", "icon_mod.dds"})
        test::write_bytes(dir / "MyMap" / rel, pointer);
    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    Lines texts;
    for (const MapCheckFinding& f : findings) texts.push_back(f.severity + " " + f.file + " " + f.text);
    EXPECT_EQ(texts, Lines{"error maps/placeables.xml maps/placeables.xml is a Git LFS pointer, not the file: the "
                           "map was copied without its Git LFS files (git lfs pull)"});
}

// Every step of the check reads the map i3d; it is parsed once all the same. The next check is
// a new command: a change made in between is seen, even one that keeps the file's size.
TEST(MapCheckRun, ParsesTheMapI3dOnceAndTheNextCheckSeesAChange) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());
    {
        const ReadOnceScope command;
        EXPECT_TRUE(map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts).empty());
        EXPECT_EQ(command.parses_of(files.map_i3d), 1u);
    }
    std::string i3d = test::read_bytes(files.map_i3d);
    const auto units = i3d.find("unitsPerPixel=\"1\"");
    ASSERT_NE(units, std::string::npos);
    i3d[units + 15] = '2';
    test::write_bytes(files.map_i3d, i3d);
    Lines texts;
    for (const MapCheckFinding& f : map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts))
        texts.push_back(f.text);
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(std::ranges::any_of(texts, [](const std::string& t) {
        return t.starts_with("map.xml says the map is 2,048");
    })) << texts.front();
}

// The checks read the descriptor, map.xml and the default lists: each file is parsed once at most.
TEST(MapCheckRun, ParsesTheDescriptorMapXmlAndEachDefaultListOnce) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::sound_check_map());
    const auto lists = test::sound_default_lists(files);
    std::vector<std::filesystem::path> watched{files.mod_dir / "modDesc.xml", files.map_xml};
    watched.insert(watched.end(), lists.begin(), lists.end());
    const test::ParseCount parses(watched);
    EXPECT_TRUE(map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts).empty());
    EXPECT_EQ(parses.of(files.mod_dir / "modDesc.xml"), 1u);
    EXPECT_EQ(parses.of(files.map_xml), 1u);
    EXPECT_EQ(parses.of(lists[2]), 1u);  // placeables, which the store and config checks both read
    for (const auto& list : lists) EXPECT_LE(parses.of(list), 1u) << list;
}

// On a map shaped like the game's own (farmlands on an info layer of the map i3d, foliage, a
// placed placeable, the map i3d's shapes file) the check finds nothing, every XML and i3d file is
// parsed once at most, and the map i3d and farmlands.xml, which several steps read, once.
TEST(MapCheckRun, ParsesEachFileOfARealShapedMapOnce) {
    TempDir dir;
    const MapFiles files = test::write_check_map(dir / "MyMap", test::real_shaped_check_map());
    const auto watched = test::map_xml_files(files);
    const test::ParseCount parses(watched);
    const auto findings = map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts);
    for (const MapCheckFinding& f : findings) ADD_FAILURE() << f.severity << " " << f.file << " " << f.text;
    for (const auto& file : watched) EXPECT_LE(parses.of(file), 1u) << file;
    EXPECT_EQ(parses.of(files.map_i3d), 1u);
    EXPECT_EQ(parses.of(files.mod_dir / "maps/farmlands.xml"), 1u);
}

// The farmland and the field steps share one read of the farmland layer, and a check of the map
// unchanged since the last is served by the farmland reader's cache: a GRLE is decoded here, and
// only a layer the program cannot read itself (the fake converter's PNG bytes) goes to the
// converter, once.
TEST(MapCheckRun, ARepeatedCheckOfAnUnchangedMapStartsNoConverter) {
    struct Case {
        const char* name;
        bool grle_header;
        int runs;
    };
    const Case cases[] = {{"a GRLE", true, 0}, {"a layer only the converter reads", false, 1}};
    std::optional<Lines> fields_of_first_case;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A 256 m terrain on a 256 px layer of farmland 1; field "b" lies over pixels of farmland 2.
        test::FieldMapFix map;
        map.i3d = test::fields_i3d({test::FieldFix{"a", {{-20, 0}, {0, 0}, {0, 20}, {-20, 20}}},
                                    test::FieldFix{"b", {{10, 10}, {30, 10}, {30, 30}, {10, 30}}}});
        map.height_map_width = 257;
        map.farmland_ids = {1, 2};
        map.layer = test::FarmlandLayerFix::filled(256, 256, 1);
        map.layer->paint(140, 140, 145, 145, 2);
        map.layer_as_grle = true;
        const MapFiles files = test::write_field_map(dir.path(), map);
        const std::filesystem::path layer = dir / "maps/farmlands.grle";
        if (c.grle_header) {
            GrleImage image{256, 256, 1, std::vector<std::uint16_t>(map.layer->ids.begin(), map.layer->ids.end())};
            test::write_bytes(layer, encode_grle(image).value());
        }
        const auto runs = [&] {
            std::ifstream in(layer.string() + ".runs");
            int n = 0;
            for (std::string line; std::getline(in, line);) ++n;
            return n;
        };
        const auto field_findings = [&] {
            Lines texts;
            for (const MapCheckFinding& f :
                 map_check_run(files, test::check_env(), VRN_FAKE_GRLECONVERT, dir / "scratch", layer_fix_facts))
                if (f.area == "Fields") texts.push_back(f.text);
            return texts;
        };
        const Lines first = field_findings();
        EXPECT_EQ(runs(), c.runs);
        EXPECT_EQ(field_findings(), first);
        EXPECT_EQ(runs(), c.runs) << "the repeated check";
        EXPECT_TRUE(std::ranges::any_of(first, [](const std::string& text) {
            return text.find("are on farmland 2") != std::string::npos;
        })) << ::testing::PrintToString(first);
        if (fields_of_first_case) {
            EXPECT_EQ(first, *fields_of_first_case);
        }
        fields_of_first_case = first;
    }
}

// Maps made on Windows name their files in any letter case. Each case writes a reference in another
// case than its file; the findings that name the reference say which file is there, or none when
// the game's lookup takes the file as it is. A file system that ignores case (Windows') simply finds
// each file, as the game there does: no finding.
TEST(MapCheckRun, AFileInAnotherLetterCaseIsNamedNotCalledMissing) {
    struct Case {
        std::string name;
        std::string reference;
        Lines expected;  // "severity area fix|text" of every finding naming the reference
    };
    const std::string entry_children = "<title><en>Map A</en></title><iconFilename>maps/Icon_Map.png</iconFilename>";
    const Case cases[] = {
        {"mod icon",
         "ICON_mod.png",
         {"error Mod |ICON_mod.png names the file icon_mod.dds in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it."}},
        {"map icon",
         "maps/Icon_Map.png",
         {"warning Mod |maps/Icon_Map.png names the file maps/icon_map.dds in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it."}},
        {"map.xml of the entry",
         "maps/Map.xml",
         {"error Mod |maps/Map.xml names the file maps/map.xml in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it."}},
        // No fix: creating the list beside its file would leave two that Windows cannot tell apart.
        {"default list",
         "maps/Vehicles.xml",
         {"warning Mod |maps/Vehicles.xml names the file maps/vehicles.xml in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it."}},
        {"rain i3d", "maps/Rain.i3d", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::CheckMapSpec spec = test::sound_check_map();
        if (c.name == "mod icon") {
            spec.mod_children =
                "<title><en>My Map</en></title><description><en>A map.</en></description>"
                "<iconFilename>ICON_mod.png</iconFilename>";
        } else if (c.name == "map icon") {
            spec.maps_children = test::map_entry_xml(test::sound_entry_attrs(), entry_children);
        } else if (c.name == "map.xml of the entry") {
            spec.maps_children = test::map_entry_xml(
                test::replaced_first(test::sound_entry_attrs(), "\"maps/map.xml\"", "\"maps/Map.xml\""),
                test::sound_entry_children());
        } else if (c.name == "default list") {
            spec.maps_children = test::map_entry_xml(
                test::replaced_first(test::sound_entry_attrs(), "maps/vehicles.xml", "maps/Vehicles.xml"),
                test::sound_entry_children());
        } else {
            spec.map_children += "\n    <environment filename=\"maps/env.xml\"/>";
            spec.files = {{"maps/env.xml",
                           "<environment><weather><rain><types><type id=\"LIGHT\" "
                           "filename=\"maps/Rain.i3d\"/></types></rain></weather></environment>"},
                          {"maps/rain.i3d", "<i3D/>"}};
        }
        const MapFiles files = test::write_check_map(dir / "MyMap", spec);
        Lines naming;
        for (const MapCheckFinding& f : map_check_run(files, test::check_env(), {}, dir / "scratch", layer_fix_facts)) {
            if (f.text.find(c.reference) != std::string::npos)
                naming.push_back(f.severity + " " + f.area + " " + f.fix.value_or("") + "|" + f.text);
        }
        EXPECT_EQ(naming, test::file_names_ignore_case() ? Lines{} : c.expected);
    }
}

}  // namespace
}  // namespace vrn
