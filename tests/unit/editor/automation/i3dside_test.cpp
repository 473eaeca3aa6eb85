#include "core/editor/automation/i3dside.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// File names of the paths, sorted: the scans keep the listing's order, which the tests do not fix.
std::vector<std::string> sorted_names(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const fs::path& p : paths) names.push_back(p.filename().string());
    std::ranges::sort(names);
    return names;
}

std::string head_with_shapes(std::string_view value) {
    return "<?xml version=\"1.0\"?>\n<i3D name=\"x\">\n  <Asset/>\n  <Shapes externalShapesFile=\"" +
           std::string(value) + "\"/>\n  <Scene/>\n</i3D>\n";
}

TEST(I3dSiblingFiles, TakesFilesNamedAfterTheSceneWithADot) {
    TempDir dir;
    dir.write("maps/map.i3d", "<i3D/>");
    dir.write("maps/map.i3d.shapes", "s");
    dir.write("maps/MAP.I3D.BAK", "b");
    dir.write("maps/map.i3dx", "not a sibling: no dot after the name");
    dir.write("maps/other.i3d.shapes", "another scene's");
    fs::create_directories(dir / "maps/map.i3d.cache");         // folders are not files the editor rewrites
    VRN_LINK_OR_SKIP(dir / "gone", dir / "maps/map.i3d.link");  // metadata cannot be read

    const auto siblings = i3d_sibling_files(dir / "maps/map.i3d");
    EXPECT_EQ(sorted_names(siblings), (std::vector<std::string>{"MAP.I3D.BAK", "map.i3d.shapes"}));
    for (const fs::path& p : siblings) EXPECT_EQ(p.parent_path(), dir / "maps");
}

TEST(I3dSiblingFiles, LowerCasesBeyondAscii) {
    TempDir dir;
    dir.write("Ärger.i3d", "<i3D/>");
    dir.write("äRGER.I3D.shapes", "s");
    EXPECT_EQ(sorted_names(i3d_sibling_files(dir / "Ärger.i3d")), (std::vector<std::string>{"äRGER.I3D.shapes"}));
}

TEST(I3dSiblingFiles, FolderThatCannotBeListedGivesNothing) {
    TempDir dir;
    EXPECT_TRUE(i3d_sibling_files(dir / "missing/map.i3d").empty());
}

TEST(I3dsSharingShapes, FindsScenesNamingTheShapesFileInTheirHead) {
    TempDir dir;
    dir.write("a.i3d", head_with_shapes("elsewhere.shapes"));
    dir.write("b.i3d", head_with_shapes("a.i3d.shapes"));
    dir.write("c.I3D", head_with_shapes(".\\A.I3D.SHAPES"));
    dir.write("d.i3d", head_with_shapes("../other/a.i3d.shapes"));
    dir.write("e.i3d", head_with_shapes("././a.i3d.shapes"));
    dir.write("A.i3d", head_with_shapes("a.i3d.shapes"));  // the scene itself, in other letter case
    dir.write("f.xml", head_with_shapes("a.i3d.shapes"));  // not a scene
    dir.write(".i3d", head_with_shapes("a.i3d.shapes"));   // a leading dot is no extension
    dir.write("g.i3d", "<i3D><Scene/><Shapes externalShapesFile=\"a.i3d.shapes\"/></i3D>");  // after the head
    dir.write("h.i3d", "<i3D><Shapes/></i3D>");
    fs::create_directories(dir / "folder.i3d");

    EXPECT_EQ(sorted_names(i3ds_sharing_shapes(dir / "a.i3d")), (std::vector<std::string>{"b.i3d", "c.I3D", "e.i3d"}));
}

TEST(I3dsSharingShapes, ReadsAValueSplitAcrossBlocks) {
    TempDir dir;
    constexpr std::size_t block = 1048576;
    const std::string attribute = "<Shapes externalShapesFile=\"a.i3d.shapes\"/>";
    // The value begins 5 bytes before the first block ends.
    const std::string split = "<i3D>" + std::string(block - 38, ' ') + attribute + "<Scene/></i3D>";
    dir.write("a.i3d", "<i3D/>");
    dir.write("split.i3d", split);
    // The attribute name itself split across the blocks.
    dir.write("name.i3d", "<i3D>" + std::string(block - 23, ' ') + attribute + "<Scene/></i3D>");
    // A large scene whose head ends in the first block is not read further.
    dir.write("late.i3d", "<i3D><Scene>" + std::string(block, ' ') + attribute + "</Scene></i3D>");
    // No head end and no attribute at all: read to its end.
    dir.write("plain.i3d", std::string(block + 10, 'x'));

    EXPECT_EQ(sorted_names(i3ds_sharing_shapes(dir / "a.i3d")), (std::vector<std::string>{"name.i3d", "split.i3d"}));
}

TEST(I3dsSharingShapes, PathWithoutFolderScansTheCurrentFolder) {
    TempDir dir;
    dir.write("a.i3d", "<i3D/>");
    dir.write("b.i3d", head_with_shapes("a.i3d.shapes"));
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const auto sharing = i3ds_sharing_shapes("a.i3d");
    fs::current_path(before);
    EXPECT_EQ(sharing, (std::vector<fs::path>{"b.i3d"}));
    EXPECT_TRUE(i3ds_sharing_shapes(dir / "").empty());  // no file name
}

}  // namespace
}  // namespace vrn
