// The map's own field state layers: a map whose 512 px ground meets the game's 256 px layers
// gets its own copies (blank or scaled) and its entries, or a copy of the game's field-ground
// file, pointed at them; layers that cannot be handled are left with their reason.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/commands/tools.hpp"
#include "core/base/progress.hpp"
#include "core/fixes/layers/layerfixes.hpp"
#include "core/checks/layer/rules.hpp"
#include "core/formats/grle.hpp"
#include "support/formats/grle_files.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/checks/check_helpers.hpp"
#include "support/app/converter.hpp"

namespace vrn {

namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::HasSubstr;

using test::built_converter;

// `$data/` stands for the data folder under the game folder. OwnMap::game writes to the same place
// without the dollar sign, so an entry with this prefix finds the file written there.
constexpr std::string_view kGameData = "$data/maps/mapUS/data/";

// The last row is one run: a file may not end in a run of one pixel.
std::uint16_t game_value(std::uint32_t x, std::uint32_t y) {
    // Values run from 0 to 3. One step right changes the value by 1 and one step down by 7, which
    // is 3 modulo 4, so neighbours differ and a copy shifted by a pixel would show. At (3, 5) it
    // is 38 % 4 = 2.
    return static_cast<std::uint16_t>(y == 255 ? 0 : (x + 7 * y) % 4);
}

std::string game_lime_layer() {
    std::vector<std::uint16_t> pixels;
    // Rows are the outer loop, which gives the row by row order that pixels are indexed in after
    // decoding.
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) pixels.push_back(game_value(x, y));
    return test::grle_file_from_runs(256, 256, 1, test::runs_of(pixels));
}

std::string entry(std::string_view element, std::string_view file) {
    return fmt::format("<{} filename=\"{}{}\"/>", element, kGameData, file);
}

// A map of a 512 px ground whose own field-ground file names the game's 256 px lime level (with
// values), plow level (blank) and field type layers.
struct OwnMap {
    TempDir tmp;
    TempDir game_folder;
    // `spec` is initialised from tmp.path(), so it has to be declared after `tmp`: members are
    // built in the order of their declaration.
    test::LayerMapSpec spec;
    MapFiles files;

    OwnMap() : spec(test::sound_layer_map(tmp.path())) {
        // Terrain, ground and indoor mask are all brought to 512 px (the heightmap has one pixel
        // more), which leaves the game's 256 px layers as the ones out of step.
        tmp.write("maps/data/terrain.heightmap.png", test::png_head(513, 513, 16, 0));
        tmp.write("maps/data/terrainDetail_density.gdm", test::gdm_head(512, 32, 10));
        tmp.write("maps/data/infoLayer_indoorMask.grle", test::grle_head(512, 512));
        // Only the lime level holds values and has to be scaled; the plow level is blank, so a new
        // blank of the right size can stand in for it.
        game("infoLayer_limeLevel.grle", game_lime_layer());
        game("infoLayer_plowLevel.grle", blank_grle(256));
        // The field type layer is small too, but this fix does not handle it. Its entry is here to
        // show that it stays as it was.
        game("infoLayer_fieldType.grle", blank_grle(256));
        tmp.write("maps/config/fieldGround.xml",
                  "<fieldGround>\n  <densityMaps>\n    " + entry("limeLevel", "infoLayer_limeLevel.grle") + "\n    " +
                      entry("plowLevel", "infoLayer_plowLevel.grle") + "\n    " +
                      entry("fieldType", "infoLayer_fieldType.grle") + "\n  </densityMaps>\n</fieldGround>\n");
        spec.map_body = "<fieldGround filename=\"maps/config/fieldGround.xml\"/>";
        write();
    }
    // The file name is simply added to the folder, so a name that starts with ../ reaches the
    // folders beside it.
    void game(const std::string& file, std::string_view bytes) const {
        game_folder.write("data/maps/mapUS/data/" + file, bytes);
    }
    // Has to be called again after a change to `spec`. `files` is replaced as a whole each time,
    // so the game folder must be set again with it.
    void write() {
        files = test::write_layer_map(tmp.path(), spec);
        files.game_dir = game_folder.path();
    }
    // Takes a new inventory on each call, so files changed since the constructor are seen.
    OwnFieldLayers status() const {
        const auto inventory = map_layer_inventory(files, {}, tmp / "scratch");
        EXPECT_TRUE(inventory);
        return own_field_layers_status(files, inventory->layers);
    }
    Backup backup() const { return begin_backup(tmp / "backups", files.mod_dir, "Fix").value(); }
    // On success the value is the number of layers handled.
    Result<std::size_t> fix(Backup& backup) const {
        return apply_own_field_layers_fix(files, backup, built_converter(), tmp / "scratch");
    }
};

using test::backed_up_paths;

TEST(OwnFieldLayers, TheMapGetsBlankAndScaledCopiesAndItsEntriesNameThem) {
    OwnMap map;
    // The check runs before the fix, while the map still names the game's small layers.
    const auto findings = check_map_layers(map.files, {}, map.tmp / "scratch", layer_fix_facts);
    const auto lime =
        std::ranges::find_if(findings, [](const MapCheckFinding& f) { return f.file.ends_with("limeLevel.grle"); });
    ASSERT_NE(lime, findings.end());
    // The finding must carry the id of this fix, and its text must promise what the rest of the
    // test then sees done.
    EXPECT_EQ(lime->fix, "own_field_layers");
    EXPECT_THAT(lime->text,
                ::testing::EndsWith("It is a base game file and is never changed: the fix below gives the map a "
                                    "copy of it scaled to 512 x 512 px and points the entry at it."));

    job_start("Fix");
    Backup backup = map.backup();
    auto handled = map.fix(backup);
    const std::string log = job_live_text().value_or("");
    job_close();
    ASSERT_TRUE(handled) << handled.error().message();
    // The lime and plow levels; field type is not counted.
    EXPECT_EQ(*handled, 2u);
    EXPECT_THAT(log, HasSubstr("  maps/data/infoLayer_limeLevel.grle: $data/maps/mapUS/data/infoLayer_limeLevel.grle "
                               "scaled from 256 px to 512 px (Lime level)"));
    EXPECT_THAT(log, HasSubstr("  maps/data/infoLayer_plowLevel.grle: blank, 512 x 512 px (Plow level)"));
    EXPECT_THAT(log,
                HasSubstr("  maps/config/fieldGround.xml: <plowLevel> now names maps/data/infoLayer_plowLevel.grle"));

    EXPECT_EQ(map.tmp.read("maps/data/infoLayer_plowLevel.grle"), blank_grle(512));
    const GrleImage own = decode_grle(map.tmp.read("maps/data/infoLayer_limeLevel.grle")).value();
    ASSERT_EQ(own.width, 512u);
    // 512 / 256 is 2, so each game pixel becomes a 2 x 2 block. Row 11 and column 7 come from row
    // 5 and column 3, whose value is 2. Both coordinates are odd, so this is the far corner of its
    // block, which must be filled like the near one.
    EXPECT_EQ(own.pixels[11 * 512 + 7], game_value(3, 5));  // every pixel repeated
    // The comparison covers the whole file: two entries changed, with field type and the spacing
    // left alone.
    EXPECT_EQ(map.tmp.read("maps/config/fieldGround.xml"),
              "<fieldGround>\n  <densityMaps>\n    <limeLevel filename=\"maps/data/infoLayer_limeLevel.grle\"/>\n    "
              "<plowLevel filename=\"maps/data/infoLayer_plowLevel.grle\"/>\n    " +
                  entry("fieldType", "infoLayer_fieldType.grle") + "\n  </densityMaps>\n</fieldGround>\n");
    // The layers are recorded before the config, so the files exist by the time an entry names
    // them.
    EXPECT_EQ(backed_up_paths(backup),
              (std::vector<std::string>{"maps/data/infoLayer_limeLevel.grle", "maps/data/infoLayer_plowLevel.grle",
                                        "maps/config/fieldGround.xml"}));
    ASSERT_TRUE(finish_backup(std::move(backup)));

    // Now of the ground's size, the layers are the map's own and nothing is left to do.
    Backup again = map.backup();
    // The 99 keeps a failed run from passing for one that found nothing to do.
    EXPECT_EQ(map.fix(again).value_or(99), 0u);
    EXPECT_TRUE(again.manifest.files.empty());
    ASSERT_TRUE(rollback_backup(std::move(again)));
}

// `change` is applied to a complete OwnMap before its status is read. Entries are compared as text
// with their flags, so a failing case prints them in readable form.
struct StatusCase {
    const char* name;
    std::function<void(OwnMap&)> change;
    std::vector<std::string> entries;  // element: target_file, flags
    std::vector<SkippedLayer> skipped;
};

// A target is judged by the size of the file there: at the ground's size it is used as it is, at
// another it is kept and the layer skipped, even when it is a .png and the copy would be a .grle.
// One layer being skipped does not hold up the others.
const StatusCase kStatusCases[] = {
    {"a file of the ground's size is the map's own already",
     [](OwnMap& m) { m.tmp.write("maps/data/infoLayer_limeLevel.grle", test::grle_head(512, 512)); },
     {"limeLevel: maps/data/infoLayer_limeLevel.grle own", "plowLevel: maps/data/infoLayer_plowLevel.grle blank"},
     {}},
    {"a file of another size is left alone",
     [](OwnMap& m) { m.tmp.write("maps/data/infoLayer_limeLevel.png", test::png_head(1024, 1024)); },
     {"plowLevel: maps/data/infoLayer_plowLevel.grle blank"},
     {{"$data/maps/mapUS/data/infoLayer_limeLevel.grle",
       "the map has a maps/data/infoLayer_limeLevel.png of another size already, which the layer's own file would replace"}}},
    {"a game PNG holds values that cannot be scaled",
     [](OwnMap& m) { m.game("infoLayer_limeLevel.grle", test::png_head(256, 256)); },
     {"plowLevel: maps/data/infoLayer_plowLevel.grle blank"},
     {{"$data/maps/mapUS/data/infoLayer_limeLevel.grle",
       "the game's layer holds values and is 256 x 256 px, which cannot be scaled to 512 x 512 px"}}},
    {"a game layer sixteen times smaller than the ground",
     [](OwnMap& m) {
         // 4096 / 256 is 16, which is refused, where the 2 of the default map is accepted.
         m.tmp.write("maps/data/terrainDetail_density.gdm", test::gdm_head(4096, 32, 10));
         // The plow level gets values here, since a blank one would need no scaling and would
         // still be handled.
         m.game("infoLayer_plowLevel.grle", game_lime_layer());
     },
     {},
     {{"$data/maps/mapUS/data/infoLayer_limeLevel.grle",
       "the game's layer holds values and is 256 x 256 px, which cannot be scaled to 4,096 x 4,096 px"},
      {"$data/maps/mapUS/data/infoLayer_plowLevel.grle",
       "the game's layer holds values and is 256 x 256 px, which cannot be scaled to 4,096 x 4,096 px"}}},
    {"a ground that is no multiple of 256",
     [](OwnMap& m) { m.tmp.write("maps/data/terrainDetail_density.gdm", test::gdm_head(128, 32, 10)); },
     {},
     {}},
};

TEST(OwnFieldLayers, EachGameLayerGetsItsOwnFileOrItsReason) {
    for (const StatusCase& c : kStatusCases) {
        OwnMap map;
        c.change(map);
        const OwnFieldLayers status = map.status();
        std::vector<std::string> entries;
        for (const OwnFieldLayer& e : status.entries)
            entries.push_back(e.element + ": " + e.target_file + (e.has_own ? " own" : "") + (e.blank ? " blank" : ""));
        // For the 128 px ground both lists are empty: half of 256 is no size a .grle can have, so
        // the layers are passed over without a reason.
        EXPECT_EQ(entries, c.entries) << c.name;
        EXPECT_EQ(status.skipped, c.skipped) << c.name;
        // The config to edit is only named when at least one entry has to be changed.
        EXPECT_EQ(status.source_config.has_value(), !c.entries.empty()) << c.name;
        // The field-ground file is the map's own in each of these cases, so it is edited in place
        // and needs no copy.
        EXPECT_FALSE(status.config_copy) << c.name;
    }
}

// map.xml names the game's own field-ground file.
void use_game_config(OwnMap& map) {
    // The step up leads from the game map's data folder to the config folder beside it. The file
    // has the lime level alone, so one layer is handled and not two.
    map.game(
        "../config/fieldGround.xml",
        "<fieldGround><densityMaps>" + entry("limeLevel", "infoLayer_limeLevel.grle") + "</densityMaps></fieldGround>");
    map.spec.map_body = "<fieldGround filename=\"$data/maps/mapUS/config/fieldGround.xml\"/>";
    // map.xml has to be written again to name the game's file.
    map.write();
}

TEST(OwnFieldLayers, AGameConfigIsCopiedIntoTheMapAndMapXmlPointedAtTheCopy) {
    OwnMap map;
    use_game_config(map);
    // This takes the name the copy would get, so the fix must choose the next one and leave this
    // file alone.
    map.tmp.write("maps/config/fieldGround.xml", "<taken/>");
    const OwnFieldLayers status = map.status();
    ASSERT_EQ(status.entries.size(), 1u);
    EXPECT_EQ(status.config_copy, "maps/config/fieldGround_2.xml");

    Backup backup = map.backup();
    auto handled = map.fix(backup);
    ASSERT_TRUE(handled) << handled.error().message();
    EXPECT_EQ(*handled, 1u);
    EXPECT_EQ(
        map.tmp.read("maps/config/fieldGround_2.xml"),
        "<fieldGround><densityMaps><limeLevel filename=\"maps/data/infoLayer_limeLevel.grle\"/></densityMaps></fieldGround>");
    EXPECT_THAT(map.tmp.read("maps/map.xml"), HasSubstr("<fieldGround filename=\"maps/config/fieldGround_2.xml\"/>"));
    // The game's own paths read maps/mapUS/data/, which does not contain maps/data/, so a match
    // could only come from an edit to the game's file.
    EXPECT_EQ(map.game_folder.read("data/maps/mapUS/config/fieldGround.xml").find("maps/data/"), std::string::npos);
    // Each file is recorded before the one that refers to it: the layer, then the config copy,
    // then map.xml.
    EXPECT_EQ(backed_up_paths(backup), (std::vector<std::string>{"maps/data/infoLayer_limeLevel.grle",
                                                                 "maps/config/fieldGround_2.xml", "maps/map.xml"}));
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_FALSE(fs::exists(map.tmp / "maps/config/fieldGround_2.xml"));
}

TEST(OwnFieldLayers, ACopyThatWouldLandOutsideTheMapIsRefusedBeforeAnyWrite) {
    OwnMap map;
    use_game_config(map);
    // map.xml lies beside the map folder, so the copy of the game's file would too.
    test::write_bytes(map.tmp / "../" / (map.tmp.path().filename().string() + "-map.xml"),
                      map.tmp.read("maps/map.xml"));
    // Only this path changes; the map folder stays the same, so map.xml now counts as outside it.
    map.files.map_xml = map.tmp / "../" / (map.tmp.path().filename().string() + "-map.xml");
    Backup backup = map.backup();
    auto handled = map.fix(backup);
    // The file lies beside the temporary folder and not in it. It is removed before the
    // assertions, as a failed ASSERT would leave the test at once.
    fs::remove(map.files.map_xml);
    ASSERT_FALSE(handled);
    EXPECT_THAT(handled.error().message(), HasSubstr("lies outside the map folder"));
    // With no record and no layer file, the refusal came before the first write, although the
    // layer itself would have had a valid place.
    EXPECT_TRUE(backup.manifest.files.empty());
    EXPECT_FALSE(fs::exists(map.tmp / "maps/data/infoLayer_limeLevel.grle"));
    ASSERT_TRUE(rollback_backup(std::move(backup)));
}

TEST(OwnFieldLayers, LayersWhoseConfigCannotBeFoundAreSkipped) {
    OwnMap map;
    // Taken while map.xml still names the config, so the layers are found and only their link to
    // it is cut afterwards.
    auto inventory = map_layer_inventory(map.files, {}, map.tmp / "scratch");
    ASSERT_TRUE(inventory);
    for (InventoryLayer& layer : inventory->layers) layer.config_path.reset();  // as if the config were the game's
    // map.xml no longer names a field-ground file either, which closes the other way to find the
    // config.
    map.spec.map_body.clear();
    map.write();
    // The earlier inventory is passed on purpose: a new one would not list these field layers as
    // coming from the config.
    const OwnFieldLayers status = own_field_layers_status(map.files, inventory->layers);
    EXPECT_TRUE(status.entries.empty());
    EXPECT_FALSE(status.source_config);
    // Each layer still carries the name of the config it came from, so the reason can give it
    // although no path is left.
    EXPECT_EQ(
        status.skipped,
        (std::vector<SkippedLayer>{
            {"$data/maps/mapUS/data/infoLayer_limeLevel.grle", "maps/config/fieldGround.xml could not be read"},
            {"$data/maps/mapUS/data/infoLayer_plowLevel.grle", "maps/config/fieldGround.xml could not be read"}}));
}

}  // namespace
}  // namespace vrn
