// The collision commands called as the page calls them: where a finding's nodes stand, without the
// work lock, from the i3d and its shapes file as they are.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/bridge.hpp"
#include "core/base/datadir.hpp"
#include "support/appdata.hpp"
#include "support/libfix.hpp"
#include "support/mapfix.hpp"
#include "support/shapesfix.hpp"
#include "support/tempdir.hpp"
#include "support/unit_command_call.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

TEST(CollisionCommands, StatesAnswerEachItemInOrderWithItsNote) {
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    const fs::path map_dir = tmp / "maps/FS25_Yard";
    // The ids tie the records to the scene below: shapeId 1 is used by both wall and shed, shapeId
    // 2 by wall_collision, the shape the first note names.
    ShapeRecord wall = test::box_shape("wall");
    wall.id = 1;
    ShapeRecord plain = test::box_shape("wall_collision");
    plain.id = 2;
    test::write_tree(map_dir,
                     {{"modDesc.xml", "<modDesc/>\n"},
                      {"maps/yard.i3d",
                       "<i3D><Shapes externalShapesFile=\"yard.i3d.shapes\"/><Scene>"
                       "<Shape name=\"wall\" shapeId=\"1\" static=\"true\"/>"
                       "<Shape name=\"shed\" shapeId=\"1\"><Shape name=\"wall_collision\" shapeId=\"2\" "
                       "static=\"true\" nonRenderable=\"true\"/></Shape>"
                       "</Scene></i3D>\n"},
                      {"maps/yard.i3d.shapes", test::shapes_file_of(kShapesVersionFs25, 3, {wall, plain})}});
    ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("yard", map_dir, "folder")}));

    const Json args = {{"id", "yard"},
                       {"items",
                        {{{"file", "maps/yard.i3d"}, {"text", "node shed (-1|1) has a collision with 900 tris"}},
                         {{"file", "maps/yard.i3d"}, {"text", "node wall (-1|0) has a collision with 900 tris"}},
                         {{"file", "maps/gone.i3d"}, {"text", "node x (-1|0) has a collision with 9 tris"}}}}};
    const Answer answer = test::call("collision_states", args.dump());
    // This stops the test before the parse below, which would throw on a plain error text.
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    EXPECT_EQ(Json::parse(answer.text),
              Json::parse(R"([{"state": "unbaked", "note": "wall_collision (shape 2) needs its triangle mesh cooked"},
                              {"state": "todo", "note": null},
                              {"state": "blocked", "note": "the i3d is not where it was when the TestRunner ran"}])"));

    // An item with a file but no text gets the whole call rejected, unlike the missing i3d above,
    // which is only that item's blocked state.
    const Answer refused = test::call("collision_states", Json{{"id", "yard"}, {"items", {{{"file", "a"}}}}}.dump());
    EXPECT_EQ(refused.kind, Answer::Kind::Rejected);
}

}  // namespace
