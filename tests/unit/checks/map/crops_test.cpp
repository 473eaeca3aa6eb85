/*
 * Builds small maps on disk in a temporary folder, runs check_map_crops on them and compares the
 * findings with the expected severities, texts and fixes. A CropCase row describes one map;
 * MapCheckCrops::run turns it into a map body, an i3d, crop files and, if the row asks for it, a
 * game folder, and the test loop clears both folders after each row. MapCheckCropList keeps the
 * i3d and the crop files fixed and varies only the map body, to test where the list of crops may
 * stand. Texts are compared in full, so rewording a message in the check means changing it here
 * too.
 */
#include "core/checks/map/crops.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "support/checks/crop_check_maps.hpp"
#include "support/system/filecase.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::FoliageLayerFix;

using Expected = std::tuple<std::string, std::string, std::optional<std::string>>;  // severity, text, fix

// Rows fill these fields by position, so a new field in the middle shifts the values of the rows
// in the table. The flag at the end has a default, which lets a row leave it out.
struct CropCase {
    std::string label;
    std::vector<std::string> listed;                              // filenames as the list writes them
    std::vector<std::pair<std::string, std::string>> crop_files;  // path below the mod (or "$data/..."), name
    std::vector<FoliageLayerFix> layers;
    std::optional<std::vector<std::string>> game_fill_types;  // none: no game folder
    std::vector<std::string> map_fill_types;                  // the map's own list, when not empty
    std::vector<Expected> expected;
    // The listed file is there but for letter case: a file system that ignores case (Windows')
    // simply finds it, as the game there does, and nothing is said.
    bool same_name_on_disk = false;
};

// Holds the text only: the rows pair it with "warning" for a crop of the mod and with "info" for a
// crop of the game.
std::string no_layer(std::string_view name, std::string_view filename) {
    return fmt::format(
        "Crop {} ({}) has no foliage layer of that name in the map i3d: it cannot be planted. Add it on the Foliage "
        "layers tab (\"Add a foliage type\").",
        name, filename);
}

// The action has to be a phrase that the quoted crop name can finish, as the format adds the name
// and the full stop: "Rename the foliage type in GIANTS Editor to" with MEADOW ends in: to
// "MEADOW".
std::string named_otherwise(std::string_view name, std::string_view filename, std::string_view layer,
                            std::string_view action) {
    return fmt::format(
        "Crop {} ({}): the map i3d has its foliage layer under the name \"{}\". The game looks the layer up by the "
        "crop's name, so {} cannot grow or be harvested on this map. {} \"{}\".",
        name, filename, layer, name, action, name);
}

class MapCheckCrops : public ::testing::Test {
protected:
    std::vector<MapCheckFinding> run(const CropCase& c) {
        test::CropMapFix map;
        map.map_body = "  <fruitTypes filename=\"maps/fruitTypes.xml\"/>\n";
        map.i3d = test::foliage_i3d(c.layers);
        map.files.emplace_back("maps/fruitTypes.xml", test::fruit_types_xml(c.listed));
        const fs::path game = dir / "game";
        GameEnv env;
        // A path under $data/ loses those six characters and goes below the game's data folder:
        // $data/maps/fruitTypes/oat.xml is written to game/data/maps/fruitTypes/oat.xml. Other
        // paths become files of the mod.
        for (const auto& [path, name] : c.crop_files) {
            if (path.starts_with("$data/"))
                test::write_bytes(game / "data" / path.substr(6), test::named_crop_xml(name));
            else
                map.files.emplace_back(path, test::named_crop_xml(name));
        }
        // The only place that sets game_dir. A row with std::nullopt leaves the check without the
        // game's fill types, and such rows expect nothing about fill types, only about files and
        // layers.
        if (c.game_fill_types) env.game_dir = test::write_fake_game(game, *c.game_fill_types);
        if (!c.map_fill_types.empty()) {
            // Appended to the body, so the map refers to both lists. The $moddir$ prefix stands
            // for the mod's folder, which is why the file itself is added as plain
            // maps/fillTypes.xml.
            map.map_body += "  <fillTypes filename=\"$moddir$/maps/fillTypes.xml\"/>\n";
            std::string entries;
            for (const std::string& name : c.map_fill_types) entries += fmt::format("<fillType name=\"{}\"/>", name);
            map.files.emplace_back("maps/fillTypes.xml", fmt::format("<map><fillTypes>{}</fillTypes></map>", entries));
        }
        return check_map_crops(test::write_crop_map(dir / "mod", map), env);
    }
    test::TempDir dir;
};

TEST_F(MapCheckCrops, EachCropAgainstItsFileFillTypeAndLayer) {
    const std::string wheat = "maps/crops/wheat.xml";
    const std::string barley = "maps/crops/barley.xml";
    const std::string meadow = "maps/crops/meadow.xml";
    const std::string oat = "$data/maps/fruitTypes/oat.xml";
    // The rows also pin what stays unsaid: barley without a fill type gives the error alone,
    // though its layer is missing too. A layer under an unrelated name is tied to a crop by its
    // file, where crops/meadow.xml in the i3d matches maps/crops/meadow.xml in the list. One such
    // layer, meadowUS, gets the foliage_names fix; with two from that file there is no fix, and
    // the text names the first. Fill types match without regard to letter case (Barley serves
    // barley), while a layer spelled Wheat does not serve wheat.
    const std::vector<CropCase> cases = {
        {"fill type and layer in place",
         {wheat},
         {{wheat, "wheat"}},
         {{"wheat", "crops/wheat.xml"}},
         {{"WHEAT"}},
         {},
         {}},
        {"no fill type",
         {barley},
         {{barley, "barley"}},
         {{"grass", std::nullopt}},
         {{"WHEAT"}},
         {},
         {{"error",
           "Crop barley (maps/crops/barley.xml) has no fill type BARLEY: the game ignores the crop (\"Missing "
           "fillType\"). Add the fill type to the map's fill types, or copy it in with the Products & library tab.",
           std::nullopt}}},
        {"the map's own fill types count",
         {barley},
         {{barley, "barley"}},
         {{"barley", std::nullopt}},
         {{"WHEAT"}},
         {"Barley"},
         {}},
        {"without a game folder the layer is still checked",
         {barley},
         {{barley, "barley"}},
         {{"grass", std::nullopt}},
         std::nullopt,
         {},
         {{"warning", no_layer("barley", barley), std::nullopt}}},
        {"a layer of another spelling from another file",
         {wheat},
         {{wheat, "wheat"}},
         {{"Wheat", "crops/other.xml"}},
         std::nullopt,
         {},
         {{"warning",
           "Crop wheat (maps/crops/wheat.xml): the map i3d has its foliage layer under another spelling. The game looks "
           "it up exactly, so the crop is left out of the map.",
           std::nullopt}}},
        {"a layer the fix renames",
         {meadow},
         {{meadow, "MEADOW"}},
         {{"meadowUS", "crops/meadow.xml"}},
         std::nullopt,
         {},
         {{"warning",
           named_otherwise("MEADOW", meadow, "meadowUS",
                           "The fix renames the layer, and what refers to it by name, to"),
           "foliage_names"}}},
        {"two layers from the crop's file: renamed by hand",
         {meadow},
         {{meadow, "MEADOW"}},
         {{"meadowUS", "crops/meadow.xml"}, {"meadowEU", "crops/meadow.xml"}},
         std::nullopt,
         {},
         {{"warning", named_otherwise("MEADOW", meadow, "meadowUS", "Rename the foliage type in GIANTS Editor to"),
           std::nullopt}}},
        {"a game crop the map does not plant",
         {oat},
         {{oat, "oat"}},
         {{"grass", std::nullopt}},
         {{"OAT"}},
         {},
         {{"info", no_layer("oat", oat), std::nullopt}}},
        {"a missing crop file",
         {"maps/crops/none.xml", wheat},
         {{wheat, "wheat"}},
         {{"wheat", std::nullopt}},
         std::nullopt,
         {},
         {{"error", "The crop file maps/crops/none.xml does not exist: the game leaves that crop out.", std::nullopt}}},
        {"a crop file there in another letter case",
         {"maps/crops/Wheat.xml"},
         {{wheat, "wheat"}},
         {{"wheat", std::nullopt}},
         std::nullopt,
         {},
         {{"error",
           "maps/crops/Wheat.xml names the file maps/crops/wheat.xml in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it.",
           std::nullopt}},
         true},
        {"an i3d without foliage types", {barley}, {{barley, "barley"}}, {}, std::nullopt, {}, {}},
    };
    for (const CropCase& c : cases) {
        std::vector<Expected> got;
        // Area and file are the same for the findings of every row, so they are checked here
        // rather than repeated in the table.
        for (const MapCheckFinding& f : run(c)) {
            got.emplace_back(f.severity, f.text, f.fix);
            EXPECT_EQ(f.area, "Crops") << c.label;
            EXPECT_EQ(f.file, "maps/fruitTypes.xml") << c.label;
        }
        // Both parts are needed: the row must be about letter case, and the file system the test
        // runs on must ignore it. The file system is probed instead of the platform being assumed.
        const bool found_as_is = c.same_name_on_disk && test::file_names_ignore_case();
        // Comparing whole vectors also catches an extra finding, a lost one or a changed order.
        EXPECT_EQ(got, found_as_is ? std::vector<Expected>{} : c.expected) << c.label;
        // The rows share one temporary directory, so a crop file or fill type list left behind
        // could be found by the next row. Rows without a game folder are fine here, as remove_all
        // on a path that does not exist just removes nothing.
        fs::remove_all(dir / "mod");
        fs::remove_all(dir / "game");
    }
}

// The i3d has only a grass layer, so barley serves as a probe: if the check reads a list that
// names it, a finding about its missing layer must follow. No findings means that no such crop was
// read.
class MapCheckCropList : public ::testing::Test {
protected:
    // Calls within a test write to the same folder without clearing it. That works because the
    // extra files are the same each time and only the map body differs. GameEnv{} sets no game
    // folder, so fill types play no part.
    std::vector<MapCheckFinding> run(std::string map_body) {
        test::CropMapFix map;
        map.map_body = std::move(map_body);
        map.i3d = test::foliage_i3d({{"grass", std::nullopt}});
        map.files.emplace_back("maps/crops/barley.xml", test::named_crop_xml("barley"));
        map.files.emplace_back("maps/crops/broken.xml", "<foliageType><fruitType name=\"broken\">");
        return check_map_crops(test::write_crop_map(dir.path(), map), GameEnv{});
    }
    test::TempDir dir;
};

TEST_F(MapCheckCropList, WhereTheMapsCropsAreListed) {
    // A list under $data cannot be looked up without a game folder, and a map without fruitTypes
    // lists no crops of its own. Neither is a fault of the map.
    EXPECT_TRUE(run("  <fruitTypes filename=\"$data/maps/maps_fruitTypes.xml\"/>\n").empty());
    EXPECT_TRUE(run("  <fillTypes/>\n").empty());

    auto findings = run("  <fruitTypes filename=\"maps/missing.xml\"/>\n");
    // ASSERT rather than EXPECT, since the lines below index findings[0] and must not run on an
    // empty vector.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, "error");
    EXPECT_EQ(findings[0].text,
              "The fruit types file maps/missing.xml does not exist: the map has only the game's crops.");
    // The finding belongs to the file that holds the wrong reference, not to the missing file it
    // names.
    EXPECT_EQ(findings[0].file, "maps/map.xml");

    // A file system that ignores case (Windows') finds the list, as the game there does.
    findings = run("  <fruitTypes filename=\"maps/Crops/Barley.xml\"/>\n");
    if (test::file_names_ignore_case()) {
        // The streamed part is evaluated only when the expectation fails, which means the vector
        // is not empty, so front() is valid there.
        EXPECT_EQ(findings.size(), 0u) << findings.front().text;
    } else {
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].severity, "error");
        EXPECT_EQ(
            findings[0].text,
            "maps/Crops/Barley.xml names the file maps/crops/barley.xml in another letter case: the game finds it on Windows, but not on a Linux server or a console, where letter case counts. Write the name as the file has it.");
    }

    // A list in map.xml itself, at any depth below its fruitTypes; a crop file that does not parse is passed over.
    findings =
        run("  <fruitTypes>\n    <group>\n      <fruitType filename=\"maps/crops/barley.xml\"/>\n    </group>\n"
            "    <fruitType filename=\"maps/crops/broken.xml\"/>\n  </fruitTypes>\n");
    // One finding proves two things: barley was reached inside the nested group, and broken.xml,
    // whose elements are never closed, added none.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].text, no_layer("barley", "maps/crops/barley.xml"));
    // With the list written in the map XML itself, findings point there, whereas the other
    // fixture's separate list gives maps/fruitTypes.xml.
    EXPECT_EQ(findings[0].file, "maps/map.xml");
}

}  // namespace
}  // namespace vrn
