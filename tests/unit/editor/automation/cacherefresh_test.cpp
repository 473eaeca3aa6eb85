/*
 * Checks which files a cache refresh counts as the editor's output, and that a refresh is refused
 * before an editor starts. The scene and its neighbours are real files in a temporary folder, so
 * the answers depend on what exists there as well as on the scene's text. The refusal test hands
 * over a driver that does nothing but record whether it was called.
 */
#include "core/editor/automation/cacherefresh.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> relative(const fs::path& base, const std::vector<fs::path>& paths) {
    return rel_paths(base, paths);
}

TEST(RefreshExpectedFiles, TheSceneItsSiblingsAndEveryFormOfItsPngLayers) {
    TempDir dir;
    // Entry 3 uses a backslash and an upper-case ending, yet must lead to infoLayer_field.png and
    // its .grle.
    const fs::path i3d = dir.write("maps/map.i3d", R"(<?xml version="1.0"?>
<i3D name="map">
  <Files>
    <File fileId="1" filename="data/densityMap_fruits.png"/>
    <File fileId="2" filename="$data/shared/x.png"/>
    <File fileId="3" filename="data\infoLayer_field.PNG"/>
    <File fileId="4" filename="textures/x.dds"/>
    <File fileId="5" filename="data/densityMap_fruits.png"/>
    <File fileId="6" filename="data/missing.png"/>
    <File fileId="7"/>
  </Files>
  <Scene/>
</i3D>)");
    dir.write("maps/map.i3d.shapes", "s");
    dir.write("maps/data/densityMap_fruits.gdm", "g");
    dir.write("maps/data/infoLayer_field.png", "p");
    dir.write("maps/data/infoLayer_field.grle", "r");
    dir.write("maps/textures/x.png", "not named as a PNG");
    fs::create_directories(dir / "maps/data/densityMap_fruits.png");  // a folder is no file

    auto expected = refresh_expected_files(i3d);
    ASSERT_TRUE(expected.has_value()) << expected.error().message();
    EXPECT_EQ(relative(dir / "maps", *expected),
              (std::vector<std::string>{"map.i3d", "map.i3d.shapes", "data/densityMap_fruits.gdm",
                                        "data/infoLayer_field.png", "data/infoLayer_field.grle"}));
}

TEST(RefreshExpectedFiles, AnUnreadableSceneStopsBeforeAnything) {
    TempDir dir;
    const fs::path broken = dir.write("map.i3d", "<i3D><Files></i3D>");
    auto bad = refresh_expected_files(broken);
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().message().starts_with("XML: map i3d")) << bad.error().message();
    EXPECT_FALSE(refresh_expected_files(dir / "gone.i3d").has_value());
}

TEST(RefreshMapCaches, RefusesAnI3dOutsideTheMapFolder) {
    TempDir dir;
    MapFiles files;
    files.mod_dir = dir / "map";
    files.map_i3d = dir.write("elsewhere/map.i3d", "<i3D/>");
    files.map_i3d_inside = false;
    auto backup = begin_backup(dir / "backups", files.mod_dir, "Refresh");
    ASSERT_TRUE(backup.has_value());
    bool ran = false;
    const EditorDriver process{[&](auto&&...) {
                                   ran = true;
                                   // One handled scene is what a working editor would report, so a
                                   // wrongly started run would not fail for lack of progress.
                                   return std::size_t{1};
                               },
                               {}};
    auto report =
        refresh_map_caches(files, *backup, EditorRun{dir / "editor.exe", dir / "scratch", 60, false}, process);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().message(),
              "The map i3d " + files.map_i3d.string() + " lies outside the map folder, so the app does not change it.");
    EXPECT_FALSE(ran);
    // An empty manifest shows that the refusal came before a file was copied into the backup.
    EXPECT_TRUE(backup->manifest.files.empty());
}

}  // namespace
}  // namespace vrn
