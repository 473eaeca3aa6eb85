/*
 * Checks what read_collision_states reports for findings about heavy collisions, each finding
 * being a pair of an i3d path and the text that names a node. A test writes an i3d and, where the
 * case calls for one, a shapes file into a temporary map, builds the findings, and passes them in
 * as one batch. Results come back in the order of the findings, so they are matched by index. The
 * batch matters: repeated findings point back to an earlier one, and the findings together settle
 * how index paths are counted. The yard scene and its shapes file are shared by most tests, so a
 * change to either shifts expectations in several places.
 */
#include "core/fixes/collisions/collisions.hpp"

#include <gtest/gtest.h>

#include "support/fixes/file_fix_maps.hpp"
#include "support/formats/shapes_files.hpp"

namespace vrn {
namespace {

// A yard whose shapes file holds: 1 the detailed wall, 2 a cooked triangle mesh, 3 an uncooked
// collision, 4 a collision cooked as a triangle mesh only, 5 a skinned mesh.
constexpr std::string_view kYardI3d =
    "<i3D name=\"yard\"><Shapes externalShapesFile=\"yard.i3d.shapes\"/><Scene>\n"
    "  <TransformGroup name=\"yard\">\n"
    "    <Shape name=\"wall\" shapeId=\"1\" static=\"true\"/>\n"
    "    <Shape name=\"shed\" shapeId=\"1\">\n"
    "      <Shape name=\"shed_collision\" shapeId=\"2\" static=\"true\" nonRenderable=\"true\"/>\n"
    "    </Shape>\n"
    "    <Shape name=\"barn\" shapeId=\"1\">\n"
    "      <Shape name=\"barn_collision\" shapeId=\"3\" static=\"true\" nonRenderable=\"true\"/>\n"
    "    </Shape>\n"
    "    <Shape name=\"gate\" shapeId=\"1\">\n"
    "      <Shape name=\"gate_collision\" shapeId=\"4\" kinematic=\"true\" nonRenderable=\"true\"/>\n"
    "    </Shape>\n"
    "    <Shape name=\"deco\" shapeId=\"1\"/>\n"
    "    <Shape name=\"cart\" shapeId=\"1\" dynamic=\"true\"/>\n"
    "    <Shape name=\"crate\" shapeId=\"1\" dynamic=\"true\" compound=\"true\"/>\n"
    "    <Shape name=\"lost\" shapeId=\"9\" static=\"true\"/>\n"
    "    <TransformGroup name=\"trigger\" static=\"true\"/>\n"
    "    <Shape name=\"arm\" shapeId=\"1\" static=\"true\" skinBindNodeIds=\"8 9\"/>\n"
    "    <Shape name=\"crane\" shapeId=\"5\" static=\"true\"/>\n"
    "    <Shape name=\"silo\" shapeId=\"1\">\n"
    "      <Shape name=\"ladder\" shapeId=\"2\" static=\"true\" nonRenderable=\"true\"/>\n"
    "      <Shape name=\"silo_collision\" shapeId=\"3\" static=\"true\" nonRenderable=\"true\"/>\n"
    "    </Shape>\n"
    "    <Shape name=\"fence\" shapeId=\"1\" static=\"true\" collision=\"false\"/>\n"
    "  </TransformGroup>\n"
    "</Scene></i3D>\n";

// Builds the finding text that the reader has to parse: node name, then index path in parentheses.
// The 5000 is the same whatever the node, so an expected state or triangle count never comes from
// this number but from the i3d and the shapes file.
std::string collision_item(std::string_view node, std::string_view path) {
    return "node " + std::string(node) + " (" + std::string(path) + ") has a collision with 5000 tris";
}

// Shared by two cases that reach the same verdict by different routes: arm is skinned through
// skinBindNodeIds in the i3d, crane through the blend weights of shape 5.
constexpr std::string_view kSkinned =
    "it is skinned (its mesh bends with bones), so a fixed simple collision would not follow it: give it a collision "
    "in GIANTS Editor";

// Shape ids must stay in step with the shapeId values in the yard scene. Id 9, used by the node
// lost, is left out on purpose so that its mesh cannot be found.
std::string yard_shapes() {
    std::vector<ShapeRecord> shapes;
    for (std::uint32_t id = 1; id <= 5; ++id) {
        // The detailed meshes (1, 5) have more triangles than a simple collision (a box of 12 would
        // be kept as it is); the others are simple collisions.
        ShapeRecord r = id == 1 || id == 5 ? test::detailed_tube(id) : test::box_shape({});
        // The record names s1 to s5 differ from the node names, so an expected note such as
        // "barn_collision (shape 3)" shows that the node's name is reported, not the shape's.
        r.name = "s" + std::to_string(id);
        r.id = id;
        // Shapes 2 and 4 get the same attachment, yet end in different states: a triangle mesh is
        // enough for the static shed_collision, while the kinematic gate_collision still needs a
        // convex hull. Shape 3 gets none and stands for the uncooked case.
        if (id == 2 || id == 4) r.attachments.push_back(test::triangle_mesh_attachment());
        if (id == 5) {  // bent by two bones
            r.options |= shape_options::kSkinning;
            // Four weights and four bone indices per vertex; 4 x 0.25 gives each vertex a total
            // weight of 1.
            r.blend_weights.assign(r.vertex_count() * 4, 0.25f);
            r.blend_indices.assign(r.vertex_count() * 4, 1);
        }
        shapes.push_back(std::move(r));
    }
    return test::shapes_file_of(kShapesVersionFs25, 12, shapes);
}

// One row of the table below. The note is compared in full, so an empty one asserts that the
// reader adds no note.
struct StateCase {
    const char* what;
    std::string text;
    CollisionState state;
    std::string note;
};

TEST(CollisionStates, EachNodeReadsFromTheI3dAndItsShapesFile) {
    test::FileFixMap map;
    map.write("maps/yard.i3d", kYardI3d);
    map.write("maps/yard.i3d.shapes", yard_shapes());
    // In a path such as "-1|0|2" the last number is the position among the direct children of the
    // yard group, from 0; nested collision nodes do not count, so barn is 2 even though
    // shed_collision comes before it. Inserting a node in the scene shifts the paths after it. The
    // children run from 0 to 12, which makes 19 a position past the end. A position alone is not
    // enough: noSuchNode points at wall's place and is reported as gone because the names differ.
    const std::vector<StateCase> cases = {
        {"detailed static body", collision_item("wall", "-1|0|0"), CollisionState::Todo, ""},
        {"the path counted from 1", collision_item("wall", "-1|1|0"), CollisionState::Todo, ""},
        {"a cooked simple collision", collision_item("shed", "-1|0|1"), CollisionState::Done, ""},
        {"a simple collision not cooked", collision_item("barn", "-1|0|2"), CollisionState::Unbaked,
         "barn_collision (shape 3) needs its triangle mesh cooked"},
        {"a moving collision cooked as a mesh", collision_item("gate", "-1|0|3"), CollisionState::Unbaked,
         "gate_collision (shape 4) needs its convex hull cooked"},
        {"no body", collision_item("deco", "-1|0|4"), CollisionState::NoBody, ""},
        {"a dynamic body that is drawn", collision_item("cart", "-1|0|5"), CollisionState::Blocked,
         "a dynamic body that is drawn: its body cannot move to a simple collision below it without changing the "
         "hierarchy"},
        {"a compound", collision_item("crate", "-1|0|6"), CollisionState::Blocked,
         "part of a compound body: its collision cannot be replaced without changing the hierarchy"},
        {"its mesh not in the shapes file", collision_item("lost", "-1|0|7"), CollisionState::Blocked,
         "its mesh (shape 9) is not in maps/yard.i3d.shapes"},
        {"not a mesh", collision_item("trigger", "-1|0|8"), CollisionState::Blocked,
         "it is a TransformGroup with no mesh of its own, so there is nothing to simplify"},
        {"skinned by its bones", collision_item("arm", "-1|0|9"), CollisionState::Blocked, std::string(kSkinned)},
        {"skinned by its mesh's blend weights", collision_item("crane", "-1|0|10"), CollisionState::Blocked,
         std::string(kSkinned)},
        {"a body that takes no part in collisions", collision_item("fence", "-1|0|12"), CollisionState::NoBody,
         "it has no collision to simplify (collision=\"false\")"},
        {"past the last node", collision_item("ghost", "-1|0|19"), CollisionState::Gone,
         "the node is not there any more"},
        {"another node at the path", collision_item("noSuchNode", "-1|0|0"), CollisionState::Gone,
         "another node (wall) is at its place in the i3d now"},
        {"no index path", "node wall has a collision with 5000 tris", CollisionState::Gone,
         "the TestRunner gave no index path for it, so it cannot be found in the i3d"},
    };
    std::vector<FilePair> findings;
    for (const StateCase& c : cases) findings.emplace_back("maps/yard.i3d", c.text);
    const std::vector<CollisionStateRead> states = read_collision_states(map.dir(), findings);
    // Must stop the test on a mismatch, since the loop below indexes states by the position of the
    // case.
    ASSERT_EQ(states.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Compared by name so that a failure shows a readable state; the case label tells which
        // row failed.
        EXPECT_EQ(collision_state_name(states[i].state), collision_state_name(cases[i].state)) << cases[i].what;
        EXPECT_EQ(states[i].note, cases[i].note) << cases[i].what;
    }
}

// A node that had a collision child of its own beside its body counts only the one made for it.
TEST(CollisionStates, TheTrianglesAreThoseOfTheCollisionMadeForTheNode) {
    test::FileFixMap map;
    map.write("maps/yard.i3d", kYardI3d);
    map.write("maps/yard.i3d.shapes", yard_shapes());
    // silo has two collision children: ladder, which is cooked, and silo_collision, which is not.
    // If ladder were taken for the node's collision, silo would read as done.
    const std::vector<FilePair> findings = {{"maps/yard.i3d", collision_item("silo", "-1|0|11")},
                                            {"maps/yard.i3d", collision_item("shed", "-1|0|1")}};
    const auto states = read_collision_states(map.dir(), findings);
    EXPECT_EQ(states[0].state, CollisionState::Unbaked);
    EXPECT_EQ(states[0].note, "silo_collision (shape 3) needs its triangle mesh cooked");
    // One box has 12 triangles; adding ladder's box as well would give 24.
    EXPECT_EQ(states[0].triangles, 12u);
    EXPECT_EQ(states[1].state, CollisionState::Done);
    EXPECT_EQ(states[1].triangles, 12u);
}

// The same text twice, the path counted from 0 and from 1, another triangle count: one node.
TEST(CollisionStates, FindingsThatNameOneNodePointToTheFirst) {
    test::FileFixMap map;
    map.write("maps/yard.i3d", kYardI3d);
    map.write("maps/yard.i3d.shapes", yard_shapes());
    const std::vector<FilePair> findings = {{"maps/yard.i3d", collision_item("wall", "-1|0|0")},
                                            {"maps/yard.i3d", collision_item("deco", "-1|0|4")},
                                            {"maps/yard.i3d", collision_item("wall", "-1|0|0")},
                                            {"maps/yard.i3d", collision_item("wall", "-1|1|0")},
                                            {"maps/yard.i3d", "node wall (-1|0|0) has a collision with 12 tris"},
                                            {"maps/yard.i3d", collision_item("deco", "-1|1|4")}};
    const auto states = read_collision_states(map.dir(), findings);
    // Each entry is the index of the first finding for that node, or nothing for the first itself.
    // Repeats point straight to the first and not to the one before: finding 4 gives 0, not 3, and
    // the second deco finding, 5, gives 1.
    const std::vector<std::optional<std::size_t>> expected = {std::nullopt, std::nullopt, 0u, 0u, 0u, 1u};
    for (std::size_t i = 0; i < findings.size(); ++i) {
        EXPECT_EQ(states[i].same_node_as, expected[i]) << i;
        // A repeated finding still carries the full state of its node, so callers need not follow
        // same_node_as to get it.
        EXPECT_EQ(states[i].state, i == 1 || i == 5 ? CollisionState::NoBody : CollisionState::Todo) << i;
    }
}

// Two top-level copies of one object, their nodes named alike: the run's findings tell how it counts
// the first level (a 0 exists only counted from 0, a position just past the last only counted from
// 1), so findings for both copies are two nodes; a finding that cannot tell takes the copy counted
// from 1 and says another matches.
TEST(CollisionStates, FindingsForTwoCopiesReachEachCopyAsTheRunCounts) {
    test::FileFixMap map;
    map.write(
        "maps/green.i3d",
        "<i3D><Shapes externalShapesFile=\"green.i3d.shapes\"/><Scene>\n"
        "  <TransformGroup name=\"greenhouse\"><Shape name=\"body\" shapeId=\"1\" static=\"true\"/></TransformGroup>\n"
        "  <TransformGroup name=\"greenhouse\"><Shape name=\"body\" shapeId=\"1\" static=\"true\"/></TransformGroup>\n"
        "</Scene></i3D>\n");
    ShapeRecord body = test::detailed_tube(1);
    body.name = "body";
    map.write("maps/green.i3d.shapes", test::shapes_file_of(kShapesVersionFs25, 3, {body}));
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::string other_copy;  // of the first finding
    };
    // With two top-level nodes, "-1|1|0" is ambiguous: the first copy counted from 1, or the
    // second counted from 0. A "-1|0|0" in the batch settles it for counting from 0, a "-1|2|0"
    // for counting from 1. In the second row the telling path comes last, so the whole batch has
    // to be looked at before the first finding is resolved.
    const Case cases[] = {
        {"counted from 0", {"-1|0|0", "-1|1|0"}, ""},
        {"counted from 1", {"-1|1|0", "-1|2|0"}, ""},
        {"counted from 1, in the other order", {"-1|2|0", "-1|1|0"}, ""},
        {"a run that does not tell",
         {"-1|1|0"},
         "two copies match its index path: top-level node 1 of the Scene was taken (its first position counted from "
         "1); top-level node 2 (counted from 0) matches as well"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FilePair> findings;
        for (const std::string& path : c.paths) findings.emplace_back("maps/green.i3d", collision_item("body", path));
        const auto states = read_collision_states(map.dir(), findings);
        for (const CollisionStateRead& state : states) {
            EXPECT_EQ(state.state, CollisionState::Todo);
            // Tests whether the optional is set, so a link to finding 0 fails here too.
            EXPECT_FALSE(state.same_node_as) << "two findings that reach two copies are two nodes";
        }
        EXPECT_EQ(states[0].other_copy, c.other_copy);
    }
}

TEST(CollisionStates, AShapesFileThatCannotBeReadBlocksWithItsReason) {
    const std::string lfs = "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 12\n";
    // 40 bytes keep the entity count of 5 readable but cut off the entities; the 36 in the
    // expected reason is 40 less the 4 bytes ahead of the data.
    const std::string cut = yard_shapes().substr(0, 40);
    std::string outside(kYardI3d);
    // The 15 is the length of "yard.i3d.shapes". The new path is relative to the i3d's folder: the
    // first ".." leaves maps, the second leaves the map itself.
    outside.replace(outside.find("yard.i3d.shapes"), 15, "../../elsewhere.i3d.shapes");
    struct Case {
        std::string i3d;
        std::optional<std::string> shapes;
        std::string reason;
    };
    const Case cases[] = {
        {std::string(kYardI3d), lfs,
         "maps/yard.i3d.shapes is a Git LFS pointer, not the shapes file itself: fetch the file with Git LFS first"},
        {std::string(kYardI3d), cut,
         "maps/yard.i3d.shapes is cut short: it names 5 entities, more than its 36 bytes can hold"},
        {std::string(kYardI3d), std::nullopt, "its shapes file maps/yard.i3d.shapes is not in the map"},
        {outside, yard_shapes(), "its shapes file ../../elsewhere.i3d.shapes lies outside the map folder"},
    };
    // Each case gets a new map, so that the row without a shapes file cannot pick up one written
    // by an earlier row.
    for (const auto& [i3d, shapes, reason] : cases) {
        test::FileFixMap map;
        map.write("maps/yard.i3d", i3d);
        if (shapes) map.write("maps/yard.i3d.shapes", *shapes);
        const std::vector<FilePair> findings = {{"maps/yard.i3d", collision_item("wall", "-1|0|0")},
                                                {"maps/yard.i3d", collision_item("shed", "-1|0|1")},
                                                {"maps/yard.i3d", collision_item("deco", "-1|0|4")}};
        const auto states = read_collision_states(map.dir(), findings);
        // wall needs the file for its own mesh and shed for the collision below it, so both are
        // blocked with the same reason.
        for (std::size_t i : {0u, 1u}) {
            EXPECT_EQ(states[i].state, CollisionState::Blocked) << reason;
            EXPECT_EQ(states[i].note, reason);
        }
        EXPECT_EQ(states[2].state, CollisionState::NoBody) << "a node without a body needs no shapes file";
    }
}

}  // namespace
}  // namespace vrn
