#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/resave_map.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

TEST(FileFix2ResaveTest, TheRunsI3dFilesInTheMapAreSavedOnceAndTheMapI3dIsToldApart) {
    test::TempDir dir;
    dir.write("m/modDesc.xml", "<modDesc><maps><map id=\"M\" configFilename=\"maps/map.xml\"/></maps></modDesc>");
    dir.write("m/maps/map.xml", "<map><filename>maps/map.i3d</filename></map>");
    dir.write("m/maps/map.i3d", "<i3D/>");
    dir.write("m/placeables/shed.i3d", "<i3D/>");
    IssueFacts facts;
    facts.resave_i3ds = {"placeables\\shed.i3d", "gone.i3d"};
    facts.editor_error_i3ds = {"maps/map.i3d", "../outside.i3d"};
    facts.parse_error_i3ds = {"PLACEABLES/shed.i3d"};
    const ResaveMapPlan plan = fix_resave_map(dir / "m", facts);
    EXPECT_EQ(plan.step.id, "resave_map");
    ASSERT_EQ(plan.step.items.size(), 2u);
    EXPECT_EQ(plan.step.items[0].path, "placeables/shed.i3d");
    EXPECT_EQ(plan.step.items[1].path, "maps/map.i3d");
    EXPECT_EQ(plan.map_i3d, "maps/map.i3d");
    EXPECT_EQ(plan.others, (std::vector<std::string>{"placeables/shed.i3d"}));
    ASSERT_EQ(plan.step.skipped.size(), 2u);
    EXPECT_EQ(plan.step.skipped[0].note, "it is not in the map any more");
    EXPECT_EQ(plan.step.skipped[1].note, "it lies outside the map folder");
    EXPECT_TRUE(fix_resave_map(dir / "m", {}).step.items.empty());
}

}  // namespace
}  // namespace vrn
