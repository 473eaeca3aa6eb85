// Planning blank info layers on generated maps: the size each missing info layer gets from the
// ground, heap and terrain, and the field layers that share a file getting files of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/fixes/layers/plans.hpp"
#include "support/system/filecase.hpp"
#include "support/checks/layer_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/checks/check_helpers.hpp"

namespace vrn {

namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Takes a spec through the whole path: write the map, take its layer inventory, plan from that.
// The function returns a value, so it cannot use ASSERT; a failed inventory is reported by EXPECT
// and yields an empty plan.
InfoLayerPlan plan_of(const TempDir& tmp, const test::LayerMapSpec& spec) {
    const MapFiles files = test::write_layer_map(tmp.path(), spec);
    const auto inventory = map_layer_inventory(files, {}, tmp / "scratch");
    EXPECT_TRUE(inventory);
    return inventory ? collision_layer_sizes(files.mod_dir, *inventory) : InfoLayerPlan{};
}

// A layer element of the terrain naming maps/<file>; the file is written when `bytes` is given.
void add_terrain_layer(const TempDir& tmp, test::LayerMapSpec& spec, const std::string& element,
                       const std::string& file, std::optional<std::string> bytes = std::nullopt) {
    // The id comes from the file count before this file is added, and each call adds one file, so
    // successive calls get successive ids: with 3 files the id is 13, then 14.
    const std::string id = std::to_string(spec.files.size() + 10);
    if (bytes) tmp.write("maps/" + file, *bytes);
    spec.files.emplace_back(id, file);
    // `element` is an opening tag cut off after an attribute name, because the attribute differs
    // by kind of layer: fileId for an InfoLayer, densityMapId for a DetailLayer. `<InfoLayer
    // name="x" fileId` ends up as `<InfoLayer name="x" fileId="13"/>`.
    spec.terrain_body += "\n" + element + "=\"" + id + "\"/>";
}

// No bytes are passed, so the terrain names a file that does not exist. The name ends in .png,
// while a blank planned for it ends in .grle.
void add_missing_info(const TempDir& tmp, test::LayerMapSpec& spec, const std::string& name) {
    add_terrain_layer(tmp, spec, "<InfoLayer name=\"" + name + "\" fileId", "data/infoLayer_" + name + ".png");
}

using test::write_field_ground;

// One change to a sound map and what the plan must then say about one missing layer. A case gives
// either a size or a reason, and the test picks its checks by whether the size is set.
struct SizeCase {
    const char* name;
    std::function<void(const TempDir&, test::LayerMapSpec&)> change;
    std::string layer;                  // the missing info layer
    std::optional<std::uint32_t> size;  // the blank planned for it
    std::string reason;                 // else why it is skipped
};

// The cases cover each measure a size can come from (heap map, ground, terrain), and then the ways
// a size is refused or not known.
const SizeCase kSizeCases[] = {
    {"tip collision takes the heap map's size",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // The heap map is 2048 px and the ground 4096, so the result shows which of the two was
         // used.
         add_terrain_layer(t, s, "<DetailLayer name=\"terrainDetailHeight\" densityMapId", "data/heap.gdm",
                           test::gdm_head(2048, 32, 12));
     },
     "tipCollision", 2048, ""},
    {"tip collision without a heap map takes the ground's", [](const TempDir&, test::LayerMapSpec&) {}, "tipCollision",
     4096, ""},
    {"environment is a quarter of the terrain",
     [](const TempDir& t, test::LayerMapSpec&) {
         // A heightmap has one pixel more than the terrain's size: 2049 stands for 2048, and a
         // quarter of that is 512.
         t.write("maps/data/terrain.heightmap.png", test::png_head(2049, 2049, 16, 0));
     },
     "environment", 512, ""},
    {"environment is at least 256 px",
     [](const TempDir& t, test::LayerMapSpec&) {
         // 513 stands for 512, whose quarter is 128; the lower limit raises it to 256.
         t.write("maps/data/terrain.heightmap.png", test::png_head(513, 513, 16, 0));
     },
     "environment", 256, ""},
    {"navigation on a terrain that is no power of two",
     [](const TempDir& t, test::LayerMapSpec&) {
         // 3001 stands for 3000, which lies between the powers 2048 and 4096.
         t.write("maps/data/terrain.heightmap.png", test::png_head(3001, 3001, 16, 0));
     },
     "navigationCollision", std::nullopt, "the terrain's size is not known, or not a power of two"},
    {"a heap map of 1000 px makes no GRLE",
     [](const TempDir& t, test::LayerMapSpec& s) {
         // Here the size is known but cannot be written: 1000 is 3 * 256 + 232.
         add_terrain_layer(t, s, "<DetailLayer name=\"terrainDetailHeight\" densityMapId", "data/heap.png",
                           test::png_head(1000, 1000));
     },
     "tipCollisionGenerated", std::nullopt,
     "it would be 1,000 x 1,000 px, and a .grle layer is a multiple of 256 px a side"},
    {"a painted layer is never blank", [](const TempDir&, test::LayerMapSpec&) {}, "farmland", std::nullopt,
     "the info layer \"farmland\" holds what was painted into it for this map, so a blank one would be wrong: put the file back"},
    {"field type without a ground size",
     [](const TempDir& t, test::LayerMapSpec&) {
         // This replaces the ground's file with bytes from which the plan gets no ground size, so
         // a layer measured by the ground has nothing to go by.
         t.write("maps/data/terrainDetail_density.gdm", test::png_head(3000, 3000));
     },
     "fieldType", std::nullopt, "the ground density map's size is not known"},
};

TEST(InfoLayerPlan, EachMissingInfoLayerGetsTheSizeItsMeasureGives) {
    for (const SizeCase& c : kSizeCases) {
        // A fresh folder for each case keeps the files of one change from reaching the next.
        TempDir tmp;
        test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
        // The change and the missing layer must both be in the spec before plan_of writes the map
        // from it.
        c.change(tmp, spec);
        add_missing_info(tmp, spec, c.layer);
        const InfoLayerPlan plan = plan_of(tmp, spec);
        const std::string file = "maps/data/infoLayer_" + c.layer + ".grle";
        // The layer is known by the .png it names, while its blank goes to the .grle beside it, so
        // the checks below need both names.
        const std::string layer_file = "maps/data/infoLayer_" + c.layer + ".png";  // the missing file as named
        if (c.size) {
            // The count has to hold before blanks[0] is read.
            ASSERT_EQ(plan.blanks.size(), 1u) << c.name;
            EXPECT_EQ(plan.blanks[0].file, file) << c.name;
            EXPECT_EQ(plan.blanks[0].path, tmp / file) << c.name;
            EXPECT_EQ(plan.blanks[0].size, *c.size) << c.name;
            EXPECT_EQ(plan.blanks[0].names, "Info layer \"" + c.layer + "\"") << c.name;
            // A blank for a missing file takes the name the map already uses, so there is no
            // config entry to change, and the file still has to be written.
            EXPECT_FALSE(plan.blanks[0].config_path || plan.blanks[0].exists) << c.name;
            EXPECT_TRUE(plan.skipped.empty()) << c.name;
        } else {
            EXPECT_TRUE(plan.blanks.empty()) << c.name;
            // A refused size names the file that would have been written.
            const bool refused = c.reason.starts_with("it would be");
            // The other reasons are given before any output file is settled, and carry the name
            // the map uses.
            EXPECT_EQ(plan.skipped, (std::vector<SkippedLayer>{{refused ? file : layer_file, c.reason}})) << c.name;
        }
        // The key is the name as the map gives it, so a layer counts as creatable exactly when a
        // blank was planned for it.
        EXPECT_EQ(plan.creatable.contains(layer_file), c.size.has_value()) << c.name;
    }
}

TEST(InfoLayerPlan, TwoLayersOfOneFileShareOneBlankAndLayersOutsideTheMapAreLeftAlone) {
    TempDir tmp;
    test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
    add_terrain_layer(tmp, spec, "<InfoLayer name=\"tipCollision\" fileId", "data/tip.png");
    // tip.png and tip.grle both lead to maps/data/tip.grle, so a second blank would write the same
    // file twice.
    add_terrain_layer(tmp, spec, "<InfoLayer name=\"tipCollisionGenerated\" fileId", "data/tip.grle");
    // Counted from maps/, two steps up leave the mod folder.
    add_terrain_layer(tmp, spec, "<InfoLayer name=\"placementCollision\" fileId", "../../outside/placement.png");
    const InfoLayerPlan plan = plan_of(tmp, spec);
    ASSERT_EQ(plan.blanks.size(), 1u);
    EXPECT_EQ(plan.blanks[0].names, "Info layer \"tipCollision\", Info layer \"tipCollisionGenerated\"");
    EXPECT_EQ(plan.blanks[0].file, "maps/data/tip.grle");
    // The layer outside the map gets neither a blank nor a reason.
    EXPECT_TRUE(plan.skipped.empty());
    // Both spellings are listed, so a lookup by either layer's own name finds the shared blank.
    EXPECT_EQ(plan.creatable, (std::set<std::string, std::less<>>{"maps/data/tip.grle", "maps/data/tip.png"}));
}

// limeLevel, plowLevel and sprayLevel name one file; rollerLevel already uses infoLayer_sprayLevel.
std::string shared_field_layers() {
    return "<limeLevel filename=\"maps/data/infoLayer_limeLevel.png\"/>"
           "<plowLevel filename=\"maps/data/infoLayer_limeLevel.png\"/>"
           "<sprayLevel filename=\"maps/data/infoLayer_limeLevel.png\"/>"
           "<rollerLevel filename=\"maps/data/infoLayer_sprayLevel.png\"/>";
}

TEST(InfoLayerPlan, FieldLayersSharingAFileGetFilesOfTheirOwn) {
    TempDir tmp;
    test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
    // Of the names the three sharing layers could take, limeLevel's and plowLevel's exist on disk;
    // sprayLevel's does not, but rollerLevel names it.
    tmp.write("maps/data/infoLayer_limeLevel.grle", test::grle_head(4096, 4096));
    tmp.write("maps/data/infoLayer_plowLevel.png", test::png_head(4096, 4096));
    write_field_ground(tmp, spec, shared_field_layers());
    const InfoLayerPlan plan = plan_of(tmp, spec);

    ASSERT_EQ(plan.shared.size(), 1u);
    // The group goes by the file found on disk, a .grle, and not by the .png in the entries.
    EXPECT_EQ(plan.shared[0].file, "maps/data/infoLayer_limeLevel.grle");
    EXPECT_EQ(plan.shared[0].names, "maps/config/fieldGround.xml");
    // rollerLevel is not in the group, since it is alone in naming its file.
    EXPECT_EQ(plan.shared[0].purposes, (std::vector<std::string>{"Lime level", "Plow level", "Spray level"}));

    // limeLevel, the first to name the shared file, keeps it. The three are plowLevel and
    // sprayLevel moving to other files, and rollerLevel's missing one.
    ASSERT_EQ(plan.blanks.size(), 3u);
    const BlankLayer& plow = plan.blanks[0];  // its own file is there already
    EXPECT_EQ(plow.file, "maps/data/infoLayer_plowLevel.png");
    // With `exists` set there is no file to write, only the entry to change.
    EXPECT_TRUE(plow.exists);
    EXPECT_EQ(plow.reference, "maps/data/infoLayer_plowLevel.png");
    // The element and the config path together say which entry gets the new reference.
    EXPECT_EQ(plow.element, "plowLevel");
    EXPECT_EQ(plow.config_path, tmp / "maps/config/fieldGround.xml");
    const BlankLayer& spray = plan.blanks[1];  // infoLayer_sprayLevel is rollerLevel's
    // A name counts as taken when another layer uses it, even with no file on disk. Without that,
    // sprayLevel and rollerLevel would end up sharing again.
    EXPECT_EQ(spray.file, "maps/data/infoLayer_sprayLevel_2.grle");
    // The entry goes on naming a .png, as it did before, though the file written is a .grle.
    EXPECT_EQ(spray.reference, "maps/data/infoLayer_sprayLevel_2.png");
    EXPECT_FALSE(spray.exists);
    EXPECT_EQ(spray.size, 4096u);
    const BlankLayer& roller = plan.blanks[2];  // rollerLevel's own file is missing
    EXPECT_EQ(roller.file, "maps/data/infoLayer_sprayLevel.grle");
    // rollerLevel's entry is right as it stands, so no config is set and only its file gets
    // written.
    EXPECT_FALSE(roller.config_path);
    EXPECT_TRUE(plan.skipped.empty());
    EXPECT_EQ(plan.creatable.size(), 2u);  // plowLevel's and sprayLevel's shared file, rollerLevel's missing one
}

// On Windows and in a zip two names that differ only in letter case are one file: a blank layer
// beside a painted one would replace it.
TEST(InfoLayerPlan, ANameTakenInAnotherLetterCaseIsNotWrittenBeside) {
    // The setup needs both spellings to be separate names, which such a file system cannot give.
    if (test::file_names_ignore_case()) GTEST_SKIP() << "this file system holds one of the two names";
    TempDir tmp;
    test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
    add_terrain_layer(tmp, spec, "<InfoLayer name=\"navigationCollision\" fileId",
                      "data/infoLayer_navigationCollision.grle");
    tmp.write("maps/data/infoLayer_NavigationCollision.grle", test::grle_head(2048, 2048));
    add_terrain_layer(tmp, spec, "<InfoLayer name=\"indoorMask\" fileId", "data/indoor.png");
    // The match also reaches across the ending: the layer names indoor.png, and Indoor.GRLE takes
    // the name its blank would get.
    tmp.write("maps/data/Indoor.GRLE", test::grle_head(4096, 4096));
    // plowLevel's own name is taken in another letter case, so it gets the next one.
    tmp.write("maps/data/infoLayer_limeLevel.grle", test::grle_head(4096, 4096));
    // A field layer's entry is changed anyway, so it can move on to a free name. An info layer
    // keeps the name the terrain gives it, so the two above can only be skipped.
    tmp.write("maps/data/InfoLayer_PlowLevel.grle", test::grle_head(4096, 4096));
    write_field_ground(tmp, spec,
                       "<limeLevel filename=\"maps/data/infoLayer_limeLevel.png\"/>"
                       "<plowLevel filename=\"maps/data/infoLayer_limeLevel.png\"/>");
    const InfoLayerPlan plan = plan_of(tmp, spec);

    ASSERT_EQ(plan.blanks.size(), 1u);
    EXPECT_EQ(plan.blanks[0].file, "maps/data/infoLayer_plowLevel_2.grle");
    EXPECT_EQ(plan.blanks[0].reference, "maps/data/infoLayer_plowLevel_2.png");
    const std::string tail =
        " in another letter case: point the layer at that file, since on Windows or in a zip a "
        "blank file beside it would replace it";
    // The reasons follow the order in which the layers were added to the terrain.
    EXPECT_EQ(plan.skipped,
              (std::vector<SkippedLayer>{{"maps/data/infoLayer_navigationCollision.grle",
                                          "the map has maps/data/infoLayer_NavigationCollision.grle" + tail},
                                         {"maps/data/indoor.png", "the map has maps/data/Indoor.GRLE" + tail}}));
    // A layer that was skipped must not be reported as one the fix can create.
    EXPECT_FALSE(plan.creatable.contains("maps/data/infoLayer_navigationCollision.grle"));
}

TEST(InfoLayerPlan, GameFilesAndAnUnknownGroundLeaveLayersWithTheirReason) {
    TempDir tmp, game;
    game.write("data/maps/infoLayer_limeLevel.grle", test::grle_head(1024, 1024));
    test::LayerMapSpec spec = test::sound_layer_map(tmp.path());
    write_field_ground(tmp, spec,
                       "<limeLevel filename=\"$data/maps/infoLayer_limeLevel.grle\"/>"   // the game's, kept
                       "<plowLevel filename=\"$data/maps/infoLayer_limeLevel.grle\"/>"   // the game's, not the map's
                       "<sprayLevel filename=\"maps/data/infoLayer_limeLevel.png\"/>");  // the map's, re-pointed
    MapFiles files = test::write_layer_map(tmp.path(), spec);
    // The game folder is set after the map is written, as write_layer_map returns a new MapFiles,
    // and before the inventory, which needs it to find the $data files.
    files.game_dir = game.path();
    auto inventory = map_layer_inventory(files, {}, tmp / "scratch");
    ASSERT_TRUE(inventory);
    InfoLayerPlan plan = collision_layer_sizes(files.mod_dir, *inventory);
    // limeLevel is the first to use the game's file and keeps it without a remark. plowLevel
    // shares it and gets a reason instead of a blank.
    EXPECT_EQ(
        plan.skipped,
        (std::vector<SkippedLayer>{{"$data/maps/infoLayer_limeLevel.grle",
                                    "Plow level is not a file of the map: maps/config/fieldGround.xml names it"}}));
    ASSERT_EQ(plan.blanks.size(), 1u);
    // The blank takes sprayLevel's own name and not the limeLevel one its entry gives.
    EXPECT_EQ(plan.blanks[0].file, "maps/data/infoLayer_sprayLevel.grle");

    tmp.write("maps/data/terrainDetail_density.gdm", "not a density map");
    // The inventory holds what was read from the files earlier, so it has to be taken again to see
    // the changed ground.
    inventory = map_layer_inventory(files, {}, tmp / "scratch");
    plan = collision_layer_sizes(files.mod_dir, *inventory);
    EXPECT_TRUE(plan.blanks.empty());
    const std::string unknown = "the ground density map's size is not known, so the size the layer needs is not either";
    // plowLevel's reason does not depend on the ground and stays the same, while sprayLevel moves
    // from the blanks to the skipped layers.
    EXPECT_EQ(plan.skipped,
              (std::vector<SkippedLayer>{{"$data/maps/infoLayer_limeLevel.grle",
                                          "Plow level is not a file of the map: maps/config/fieldGround.xml names it"},
                                         {"maps/data/infoLayer_limeLevel.png", unknown}}));
}

TEST(InfoLayerPlan, AnEntryOfAConfigOutsideTheMapIsNotChanged) {
    TempDir tmp;
    // The map sits one folder down so that `outside` is beyond it and still inside the temporary
    // folder.
    test::LayerMapSpec spec = test::sound_layer_map(tmp.path() / "mod");
    tmp.write("mod/maps/data/infoLayer_limeLevel.grle", test::grle_head(4096, 4096));
    tmp.write("outside/fieldGround.xml",
              "<fieldGround><densityMaps><limeLevel filename=\"maps/data/infoLayer_limeLevel.png\"/>"
              "<plowLevel filename=\"maps/data/infoLayer_limeLevel.png\"/></densityMaps></fieldGround>");
    // The path counts from the mod folder, so one step up already leaves the map.
    spec.map_body += "<fieldGround filename=\"../outside/fieldGround.xml\"/>";
    const MapFiles files = test::write_layer_map(tmp.path() / "mod", spec);
    const auto inventory = map_layer_inventory(files, {}, tmp / "scratch");
    ASSERT_TRUE(inventory);
    const InfoLayerPlan plan = collision_layer_sizes(files.mod_dir, *inventory);
    // A blank for plowLevel would serve nothing while its entry still names the shared file, so
    // none is planned.
    EXPECT_TRUE(plan.blanks.empty());
    EXPECT_EQ(plan.skipped, (std::vector<SkippedLayer>{
                                {"maps/data/infoLayer_limeLevel.grle",
                                 "../outside/fieldGround.xml is not a file of the map, so its entry is not changed"}}));
}

}  // namespace
}  // namespace vrn
