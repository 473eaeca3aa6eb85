/*
 * Checks the rewriting of references that mean a file of the game but are spelled in a way that
 * does not lead to it: wrong case, absolute paths, or paths into another install. Each becomes a
 * $data path, provided the game folder really has that file. The main test plans, applies and
 * rolls back on one map full of cases to change and cases to leave, and the second shows that
 * nothing is touched when the game's data is not available.
 */
#include "core/fixes/steps/game_paths.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixes/text_fix_map.hpp"
#include "support/fixes/fix_notes.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// The game folder's path is derived from map, so map has to stay declared before it.
struct GamePathsMap {
    test::TextFixMap map;
    fs::path game = map.beside("game");

    GamePathsMap() {
        // The content does not matter here, as references are matched by path. grass exists only
        // as .dds, which the .png reference with id 4 relies on.
        for (const char* file :
             {"data/shaders/vehicleShader.xml", "data/maps/textures/grass.dds", "data/fillTypes/wheat.png"})
            test::write_bytes(game / file, "x");
    }
};

using test::path_colon_notes;

// Ids 1, 3, 4, 5 and 7 are to change. Id 6 is inside a comment, and 7 follows it on the same line,
// so the two must be told apart by position. Id 8 names a file the game does not have, 9 and 10
// are already right apart from their backslashes, and 11 starts with $moddir$.
constexpr std::string_view kGamePathsI3d =
    "<i3D>\r\n"
    "  <File fileId=\"1\" filename=\"$data/shaders/VehicleShader.xml\"/>\r\n"
    "  <File fileId=\"2\" filename=\"$data/shaders/vehicleShader.xml\"/>\r\n"
    "  <File fileId=\"3\" filename=\"C:\\Program Files\\Farming Simulator 2025\\data\\shaders\\vehicleShader.xml\"/>\r\n"
    "  <File fileId=\"4\" filename=\"../../../Farming Simulator 22/data/maps/textures/grass.png\"/>\r\n"
    "  <File fileId=\"5\" filename=\"$../Farming Simulator 19/data/fillTypes/wheat.png\"/>\r\n"
    "  <!-- <File fileId=\"6\" filename=\"$data/shaders/VehicleShader.xml\"/> --><File fileId=\"7\" filename=\"$data/shaders/VehicleShader.xml\"/>\r\n"
    "  <File fileId=\"8\" filename=\"/opt/Farming Simulator 2025/data/missing.xml\"/>\r\n"
    "  <File fileId=\"9\" filename=\"$data\\shaders\\vehicleShader.xml\"/><File fileId=\"10\" filename=\"$data/shaders\\vehicleShader.xml\"/>\r\n"
    "  <File fileId=\"11\" filename=\"$moddir$Farming Simulator 2025/data/fillTypes/wheat.png\"/>\r\n"
    "</i3D>\r\n";

// Id 4 keeps its .png extension although the game's file is a .dds. The CRLF line ends and the
// entries that were left alone must come back byte for byte.
constexpr std::string_view kI3dAfter =
    "<i3D>\r\n"
    "  <File fileId=\"1\" filename=\"$data/shaders/vehicleShader.xml\"/>\r\n"
    "  <File fileId=\"2\" filename=\"$data/shaders/vehicleShader.xml\"/>\r\n"
    "  <File fileId=\"3\" filename=\"$data/shaders/vehicleShader.xml\"/>\r\n"
    "  <File fileId=\"4\" filename=\"$data/maps/textures/grass.png\"/>\r\n"
    "  <File fileId=\"5\" filename=\"$data/fillTypes/wheat.png\"/>\r\n"
    "  <!-- <File fileId=\"6\" filename=\"$data/shaders/VehicleShader.xml\"/> --><File fileId=\"7\" filename=\"$data/shaders/vehicleShader.xml\"/>\r\n"
    "  <File fileId=\"8\" filename=\"/opt/Farming Simulator 2025/data/missing.xml\"/>\r\n"
    "  <File fileId=\"9\" filename=\"$data\\shaders\\vehicleShader.xml\"/><File fileId=\"10\" filename=\"$data/shaders\\vehicleShader.xml\"/>\r\n"
    "  <File fileId=\"11\" filename=\"$moddir$Farming Simulator 2025/data/fillTypes/wheat.png\"/>\r\n"
    "</i3D>\r\n";

TEST(TextFixGamePaths, ReferencesIntoTheGameBecomeDataPaths) {
    GamePathsMap m;
    m.map.write("maps/map.i3d", kGamePathsI3d);
    // This makes the first reference in items.xml a working path to the map's own file, so it
    // stays although its folder is named like a game install. The second has the same form but no
    // file in the map, so it becomes a $data path.
    m.map.write("maps/FarmingSimulator2022/data/x.dds", "x");
    // The web address stays although its end matches a game path, and so does filenamePrefix,
    // despite its wrong case.
    m.map.write("maps/items.xml",
                "<items>\n<a file=\"FarmingSimulator2022/data/x.dds\"/>\n"
                "<b file=\"FarmingSimulator2022/data/shaders/vehicleShader.xml\"/>\n"
                "<c file=\"http://farmingsimulator.com/data/shaders/vehicleShader.xml\"/>\n"
                "<l10n filenamePrefix=\"$data/Shaders/vehicleShader.xml\"/>\n</items>\n");
    // The tag is never closed. A file that does not parse is passed over without a note and must
    // stay unchanged.
    m.map.write("maps/broken.xml", "<a file=\"$data/shaders/VehicleShader.xml\">");

    const FixPlanStep step = plan_game_paths(m.map.dir(), m.game);
    EXPECT_TRUE(step.skipped.empty());
    // The notes are ordered by file and then by old path, not by position in the file. Equal
    // references share one note, so ids 1 and 7 appear together as "2 references".
    EXPECT_EQ(
        path_colon_notes(step.items),
        (std::vector<std::string>{
            "maps/items.xml: FarmingSimulator2022/data/shaders/vehicleShader.xml → $data/shaders/vehicleShader.xml "
            "(copy of a game file the map does not have)",
            "maps/map.i3d: $../Farming Simulator 19/data/fillTypes/wheat.png → $data/fillTypes/wheat.png (path from "
            "the game folder into another game install)",
            "maps/map.i3d: $data/shaders/VehicleShader.xml → $data/shaders/vehicleShader.xml (upper/lower case as "
            "the game's file, 2 references)",
            "maps/map.i3d: ../../../Farming Simulator 22/data/maps/textures/grass.png → $data/maps/textures/grass.png "
            "(path that leaves the map into a game install)",
            "maps/map.i3d: C:\\Program Files\\Farming Simulator 2025\\data\\shaders\\vehicleShader.xml → "
            "$data/shaders/vehicleShader.xml (absolute path into a game install)"}));

    const auto before = m.map.snapshot();
    Backup backup = m.map.open_backup();
    const auto count = apply_game_paths(m.map.dir(), m.game, backup);
    ASSERT_TRUE(count) << count.error().message();
    // Five in map.i3d and one in items.xml. This counts references, so it is one more than the
    // five notes.
    EXPECT_EQ(*count, 6u);
    EXPECT_EQ(m.map.read("maps/map.i3d"), kI3dAfter);
    EXPECT_EQ(m.map.read("maps/items.xml"),
              "<items>\n<a file=\"FarmingSimulator2022/data/x.dds\"/>\n<b file=\"$data/shaders/vehicleShader.xml\"/>\n"
              "<c file=\"http://farmingsimulator.com/data/shaders/vehicleShader.xml\"/>\n"
              "<l10n filenamePrefix=\"$data/Shaders/vehicleShader.xml\"/>\n</items>\n");
    EXPECT_EQ(m.map.read("maps/broken.xml"), before.at("maps/broken.xml"));
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(m.map.snapshot(), before);
}

TEST(TextFixGamePaths, WithoutTheGamesDataNothingIsFound) {
    test::TextFixMap map;
    map.write("a.xml", "<a f=\"$data/shaders/VehicleShader.xml\"/>");
    const FixPlanStep step = plan_game_paths(map.dir(), std::nullopt);
    EXPECT_TRUE(step.items.empty());
    // A folder that is not set gives a reason the user can act on.
    EXPECT_EQ(path_colon_notes(step.skipped),
              (std::vector<std::string>{
                  "game folder: set the game folder in Settings so the app can find the game's files"}));
    // A folder without the game's data gives no fixes, just like no folder at all.
    EXPECT_TRUE(fix_game_paths(map.dir(), map.beside("game without data")).empty());
    Backup backup = map.open_backup();
    EXPECT_EQ(apply_game_paths(map.dir(), std::nullopt, backup).value_or(9), 0u);
    // With nothing to change, no file may be recorded in the backup either.
    EXPECT_TRUE(backup.manifest.files.empty());
}

}  // namespace
}  // namespace vrn
