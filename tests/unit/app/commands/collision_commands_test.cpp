// The collision commands called as the page calls them: where a finding's nodes stand, without the
// work lock, from the i3d and its shapes file as they are; and "Simplify…", a change of its own that
// one revert puts back byte for byte, in a map folder and in a zipped map.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/base/progress.hpp"
#include "core/formats/zipread.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/maps/map_tree.hpp"
#include "support/formats/shapes_files.hpp"
#include "core/store/settings.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/testrunner_results.hpp"
#include "support/app/command_call.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Covers three outcomes in one request: a collision that still needs cooking, one still to
// simplify, and a file that is missing. The answers must come back in the order of the items.
TEST(CollisionCommands, StatesAnswerEachItemInOrderWithItsNote) {
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    const fs::path map_dir = tmp / "maps/FS25_Yard";
    ShapeRecord wall = test::detailed_tube(1);
    wall.name = "wall";
    // A box has six faces of two triangles each, which gives the 12 triangles in the expected
    // answer.
    ShapeRecord plain = test::box_shape("wall_collision");
    // The id has to match shapeId="2" in the i3d below, because nodes find their geometry in the
    // shapes file by that number.
    plain.id = 2;
    test::write_tree(map_dir, {{"modDesc.xml", "<modDesc/>\n"},
                               {"maps/yard.i3d",
                                "<i3D><Shapes externalShapesFile=\"yard.i3d.shapes\"/><Scene>"
                                "<Shape name=\"wall\" shapeId=\"1\" static=\"true\"/>"
                                "<Shape name=\"shed\" shapeId=\"1\"><Shape name=\"wall_collision\" shapeId=\"2\" "
                                "static=\"true\" nonRenderable=\"true\"/></Shape>"
                                "</Scene></i3D>\n"},
                               {"maps/yard.i3d.shapes", test::shapes_file_of(kShapesVersionFs25, 3, {wall, plain})}});
    ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("yard", map_dir, "folder")}));

    // The finding on shed is answered through its child wall_collision, a static node that is not
    // rendered, while wall carries the detailed shape itself and so is still to do.
    const Json args = {{"id", "yard"},
                       {"items",
                        {{{"file", "maps/yard.i3d"}, {"text", "node shed (-1|1) has a collision with 900 tris"}},
                         {{"file", "maps/yard.i3d"}, {"text", "node wall (-1|0) has a collision with 900 tris"}},
                         {{"file", "maps/gone.i3d"}, {"text", "node x (-1|0) has a collision with 9 tris"}}}}};
    const Answer answer = test::call("collision_states", args.dump());
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    // Both sides are parsed before comparing, so the layout of the expected text does not matter.
    EXPECT_EQ(
        Json::parse(answer.text),
        Json::parse(
            R"([{"state": "unbaked", "note": "wall_collision (shape 2) needs its triangle mesh cooked", "triangles": 12},
                              {"state": "todo", "note": null, "triangles": null},
                              {"state": "blocked", "note": "the i3d is not where it was when the TestRunner ran", "triangles": null}])"));

    // An item without a text makes the whole request unreadable and it is rejected, whereas a
    // missing i3d above is an ordinary answer with a state and a note.
    const Answer refused = test::call("collision_states", Json{{"id", "yard"}, {"items", {{{"file", "a"}}}}}.dump());
    EXPECT_EQ(refused.kind, Answer::Kind::Rejected);
}

constexpr std::string_view kHallI3d =
    "<i3D name=\"hall\"><Shapes externalShapesFile=\"hall.i3d.shapes\"/><Scene>\n"
    "  <Shape name=\"hall\" shapeId=\"1\" nodeId=\"1\" static=\"true\" materialIds=\"1\"/>\n"
    "</Scene></i3D>\n";
// The finding as the commands receive it: the node's name, its path in brackets and the triangle
// count, all in one text that they have to take apart.
constexpr std::string_view kHallItem = "node hall (-1|0) has a collision with 5520 tris";

// Reports a refused call without ending the test and gives a null Json; indexing a const null then
// throws, so a failure does not pass as an empty result.
Json ok(std::string_view name, const Json& args) {
    const Answer answer = test::call(name, args.dump());
    EXPECT_EQ(answer.kind, Answer::Kind::Ok) << name << ": " << answer.text;
    return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text) : Json();
}

// The same hall, a detailed collision of 5,520 triangles, as the folder "folded" and zipped as
// "zipped"; no GIANTS Editor is set.
class SimplifyCommand : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = app_data_dir().value();
        // Later checks use these bytes as the original state, and index 2 is the shapes file they
        // compare with by position.
        files_ = {{"modDesc.xml", test::lib_moddesc("Hall")},
                  {"maps/hall.i3d", std::string(kHallI3d)},
                  {"maps/hall.i3d.shapes", test::shapes_file_of(kShapesVersionFs25, 5, {test::detailed_tube(1)})},
                  {"maps/map.xml", "<map>\n    <filename>maps/hall.i3d</filename>\n</map>\n"}};
        // The entries are written out one by one here, while the zip takes the whole vector. A
        // file added to files_ needs a line here too, or the two copies of the map differ.
        test::write_tree(folder_, {{files_[0].first, files_[0].second},
                                   {files_[1].first, files_[1].second},
                                   {files_[2].first, files_[2].second},
                                   {files_[3].first, files_[3].second}});
        fs::create_directories(zip_.parent_path());
        test::make_zip(zip_, files_);
        ASSERT_TRUE(test::save_lib_maps(data_, {test::lib_entry("folded", folder_, "folder", "Hall"),
                                                test::lib_entry("zipped", zip_, "zip", "Hall")}));
    }
    // Reads the same path from either copy of the map: the id "folded" means the folder, and any
    // other id means the zip. The tests can then run the same checks on both.
    std::string map_file(std::string_view id, const std::string& path) const {
        if (id == "folded") return test::read_bytes(folder_ / path);
        return read_zip_entry(zip_, path).value().value_or("");
    }

    // Must stay above env_, folder_ and zip_, which are built from it in declaration order.
    test::TempDir tmp_;
    test::LocalAppData env_{tmp_ / "local"};
    fs::path data_;
    std::vector<std::pair<std::string, std::string>> files_;
    fs::path folder_ = tmp_ / "maps/FS25_Hall";
    fs::path zip_ = tmp_ / "mods/FS25_Hall.zip";
};

// Runs the full cycle for each copy of the map: simplify, check the states, the history and the
// job log, revert, and compare every file with the start.
TEST_F(SimplifyCommand, SimplifiesAsOneChangeLeftUnbakedWithoutTheEditorAndOneRevertPutsEveryByteBack) {
    for (const char* id : {"folded", "zipped"}) {
        SCOPED_TRACE(id);
        // Two findings of one node (its path counted from 0 and from 1): the history counts one.
        const Json items = {{{"file", "maps/hall.i3d"}, {"text", kHallItem}},
                            {{"file", "maps/hall.i3d"}, {"text", "node hall (-1|1) has a collision with 5520 tris"}}};
        const Json made = ok("collision_simplify", {{"id", id}, {"items", items}});
        // There is one state per item even though both items name the same node, while not_done
        // below has one line for that node.
        ASSERT_EQ(made["states"].size(), 2u) << made.dump();
        EXPECT_EQ(made["states"][0]["state"], "unbaked");
        EXPECT_EQ(made["states"][1]["state"], "unbaked");
        // The conversion throws if the count is null, so a state without triangles fails here.
        const std::uint64_t triangles = made["states"][0]["triangles"];
        // A range is checked rather than an exact count: the 5,520 triangles must come down to
        // between 100 and 1,000, which leaves the simplifying itself free to change in detail.
        EXPECT_GE(triangles, 100u);
        EXPECT_LE(triangles, 1000u);
        // Nothing counts as done without the editor, because the simplified mesh still has to be
        // cooked; the node is listed under not_done with the reason.
        EXPECT_EQ(made["done"], Json::array());
        ASSERT_EQ(made["not_done"].size(), 1u);
        EXPECT_NE(made["not_done"][0].get<std::string>().find("maps/hall.i3d: hall: simplified, still to cook"),
                  std::string::npos)
            << made["not_done"][0];
        EXPECT_NE(made["not_done"][0].get<std::string>().find("GIANTS Editor is not set"), std::string::npos);
        EXPECT_EQ(made["editor"], false);
        // The states the card reads next say the same, and the zip holds the change.
        EXPECT_EQ(ok("collision_states", {{"id", id}, {"items", items}})[0]["state"], "unbaked");
        EXPECT_NE(map_file(id, "maps/hall.i3d"), kHallI3d);
        EXPECT_NE(map_file(id, "maps/hall.i3d.shapes"), files_[2].second);

        // The list is copied out of the temporary answer within this statement, so history stays
        // valid afterwards.
        const Json history = ok("backups_list", {{"id", id}})["items"];
        ASSERT_EQ(history.size(), 1u) << history.dump();
        EXPECT_EQ(history[0]["action"], "Simplify 1 collision");
        const std::vector<JobLogEntry> logs = list_job_logs(job_logs_dir(data_, id));
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].title, "Simplifying collisions of Hall");
        // The job is logged as a success although the cooking is outstanding, since the
        // simplifying itself went through.
        EXPECT_TRUE(logs[0].ok);

        ok("backup_revert", {{"id", id}, {"backupId", history[0]["id"]}});
        for (const auto& [path, bytes] : files_) EXPECT_EQ(map_file(id, path), bytes) << path;
        EXPECT_EQ(ok("collision_states", {{"id", id}, {"items", items}})[0]["state"], "todo");
    }
}

// The collisions step of the plan for a stored run that lists the hall: its one item or skipped note.
Json planned_collisions(const fs::path& data) {
    // The name serves both as the folder of the stored run and as the run in the request, so the
    // two have to agree.
    const std::string run = "20260101-101500";
    const fs::path folder = data / "testrunner/folded" / run;
    test::write_bytes(folder / "report.json", R"({"finished": true, "seconds": 1, "output": ""})");
    test::write_bytes(
        folder / "hall_result.xml",
        test::test_result_xml(
            "", "FAIL",
            test::test_group_entry("I3D files", "False",
                                   "<faultyI3Ds><i3d file=\"maps/hall.i3d\"><physicsPropertyTest>" +
                                       std::string(kHallItem) + "</physicsPropertyTest></i3d></faultyI3Ds>")));
    const Json plan = ok("test_fix_plan", {{"id", "folded"}, {"run", run}});
    for (const Json& step : plan["fixes"])
        if (step["id"] == "collisions") return step;
    // Without such a step the result is null, and the callers' const lookups then throw instead of
    // comparing against nothing.
    return Json();
}

// The same stored run is planned twice with a settings change in between, so the difference
// between the two plans comes from the editor's location alone.
TEST_F(SimplifyCommand, ThePlanOffersTheCollisionWhenGiantsEditorIsSetAndAsksForItOnlyWhenNot) {
    const Json without = planned_collisions(data_);
    EXPECT_EQ(without["items"], Json::array()) << without.dump();
    EXPECT_EQ(without["skipped"],
              Json::parse(
                  R"([{"path": "maps/hall.i3d: hall", "note": "needs GIANTS Editor: set its location in Settings"}])"));

    // The file holds a few plain bytes and is no program; making the plan does not need to run it.
    test::write_bytes(tmp_ / "GIANTS Editor/editor.exe", "stand-in");
    Settings settings;
    settings.confirmed = true;
    settings.editor_exe = (tmp_ / "GIANTS Editor/editor.exe").string();
    ASSERT_TRUE(save_settings(settings, data_).has_value());
    const Json with = planned_collisions(data_);
    EXPECT_EQ(with["items"], Json::parse(R"([{"path": "maps/hall.i3d: hall", "note": "simplify its collision"}])"))
        << with.dump();
    EXPECT_EQ(with["skipped"], Json::array());
}

// The request names a node, shed, that the hall's i3d does not have. The command still answers Ok
// and explains itself per item, and because no file was changed the history stays empty.
TEST_F(SimplifyCommand, ANodeThatCannotBeSimplifiedIsSaidSoAndLeavesNoBackup) {
    const Json made =
        ok("collision_simplify",
           {{"id", "folded"},
            {"items", {{{"file", "maps/hall.i3d"}, {"text", "node shed (-1|4) has a collision with 9 tris"}}}}});
    EXPECT_EQ(made["states"][0]["state"], "gone");
    ASSERT_EQ(made["not_done"].size(), 1u);
    EXPECT_EQ(made["not_done"][0], "maps/hall.i3d: shed: the node is not there any more");
    EXPECT_TRUE(ok("backups_list", {{"id", "folded"}})["items"].empty());
    EXPECT_EQ(test::read_bytes(folder_ / "maps/hall.i3d"), kHallI3d);
}

}  // namespace
