/*
 * Checks the step that replaces a map's copies of the game's shaders with the game's own and
 * removes custom shaders nothing uses. A copy is matched by its file name, and it may go only if
 * the game's shader has each variation that the map's materials ask for. The fixture sets up one
 * shader for each outcome, and the tests check the plan, then the plan with a claimed file or no
 * game folder, and finally the files on disk.
 */
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/game_shaders.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixremove.hpp"
#include "core/store/backup.hpp"
#include "support/fixes/fix_audit_map.hpp"

namespace vrn {
namespace {

using test::Notes;
using test::notes_of;

namespace fs = std::filesystem;
using F = FileFate::Kind;
// One listed file with id 5 and one material per variation. The materials point at the shader by
// that id, so its path appears in a single place.
std::string i3d_using(std::string_view shader, std::vector<std::string_view> variations) {
    std::string text = "<i3D>\n  <Files>\n    <File fileId=\"5\" filename=\"" + std::string(shader) +
                       "\"/>\n  </Files>\n  <Materials>\n";
    for (const auto variation : variations)
        text += "    <Material customShaderId=\"5\" customShaderVariation=\"" + std::string(variation) + "\"/>\n";
    return text + "  </Materials>\n</i3D>\n";
}

// Copies of the game's vehicle shader (variations the game has, in another case) and building
// shader (variations it lacks, asked by two i3d files), a shader the game lacks, and two unused
// XML files of which one is a custom shader.
struct FileFix2ShadersTest : ::testing::Test {
    test::FixAuditMap map;

    FileFix2ShadersTest() {
        // The map's copy below has no variations and so differs from this file. It is still
        // replaced, which shows that the variations decide and not the bytes.
        map.dir.write("game/data/shaders/vehicleShader.xml",
                      "<CustomShader><Variations><Variation name=\"colorMask\"/></Variations></CustomShader>");
        map.dir.write("game/data/shaders/buildingShader.xml", "<CustomShader/>");
        map.write("textures/vehicleShader.xml", "<CustomShader/>");
        map.write("textures/buildingShader.xml", "<CustomShader/>");
        map.write("textures/myShader.xml", "<CustomShader/>");
        map.write("maps/a.i3d", i3d_using("../textures/vehicleShader.xml", {"COLORMASK", ""}));
        // The backslashes must lead to the same shader as the path in c.i3d, so that the demands
        // of both files are collected together.
        map.write("maps/b.i3d", i3d_using("..\\textures\\buildingShader.xml", {"wet", "dry"}));
        map.write("maps/c.i3d", i3d_using("../textures/buildingShader.xml", {"wet"}));
        // Used by an i3d but unknown to the game, so it stays without a note.
        map.write("maps/d.i3d", i3d_using("../textures/myShader.xml", {"x"}));
        map.write("shaders/unusedShader.xml", "<CustomShader/>");
        // The root element is not CustomShader, so this file does not count as a shader, although
        // it is unused and named like one.
        map.write("shaders/notShader.xml", "<other/>");
    }
    FixAudit audit() const { return map.audit(); }
};

TEST_F(FileFix2ShadersTest, GameShaderCopiesAreReplacedUnlessAVariationIsMissingAndUnusedShadersGo) {
    const FixAudit a = audit();
    const FixPlanStep step = fix_game_shaders(a, {});
    EXPECT_EQ(step.id, "game_shaders");
    // COLORMASK is met by the game's colorMask, as case does not matter for variations.
    EXPECT_EQ(notes_of(step.items),
              (Notes{{"shaders/unusedShader.xml", "removed: nothing in the map uses this shader"},
                     {"textures/vehicleShader.xml", "$data/shaders/vehicleShader.xml · 1 reference"}}));
    // Two i3d files ask for wet and one for dry; the reason names each variation once, in
    // alphabetical order.
    EXPECT_EQ(
        notes_of(step.skipped),
        (Notes{{"textures/buildingShader.xml",
                "a material uses the variation dry, wet, which the game's shaders/buildingShader.xml does not have"}}));
    // A removed file has no target, while a replaced one has its path below the game's data
    // folder.
    EXPECT_EQ(step.fix_plan_step_files,
              (FilePlan{{test::file_number(a, "shaders/unusedShader.xml"), {F::Removed, {}}},
                        {test::file_number(a, "textures/vehicleShader.xml"), {F::Game, "shaders/vehicleShader.xml"}}}));
    EXPECT_EQ(step.bytes, 2 * std::string_view("<CustomShader/>").size());
}

TEST_F(FileFix2ShadersTest, ClaimedShadersAreLeftOutAndWithoutAGameFolderOnlyUnusedOnesGo) {
    FixAudit a = audit();
    // With the unused shader claimed, only the vehicle shader is left to replace.
    EXPECT_EQ(fix_game_shaders(a, {test::file_number(a, "shaders/unusedShader.xml")}).items.size(), 1u);
    a.env.game_dir.reset();
    const FixPlanStep step = fix_game_shaders(a, {});
    EXPECT_EQ(notes_of(step.items),
              (Notes{{"shaders/unusedShader.xml", "removed: nothing in the map uses this shader"}}));
    // Without a game folder, copies of its shaders cannot be recognised, so they give no reason
    // either. Removing an unused shader needs only the map.
    EXPECT_TRUE(step.skipped.empty());
}

TEST_F(FileFix2ShadersTest, CarryingOutThePlanPointsTheI3dAtTheGameShader) {
    const FixAudit a = audit();
    const auto done = map.carry_out(a, fix_game_shaders(a, {}));
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->summary, "2 files removed, 1 reference rewritten");
    // Only the path in the file list changes. The two materials still use id 5, so building the
    // expected text with the same function covers the rest of the file.
    EXPECT_EQ(map.read("maps/a.i3d"), i3d_using("$data/shaders/vehicleShader.xml", {"COLORMASK", ""}));
    EXPECT_FALSE(fs::exists(map.map_dir / "shaders/unusedShader.xml"));
    EXPECT_EQ(map.read("shaders/notShader.xml"), "<other/>");
}

}  // namespace
}  // namespace vrn
