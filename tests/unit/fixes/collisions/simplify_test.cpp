#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <map>

#include "core/base/fileops.hpp"
#include "core/fixes/collisions/mesh.hpp"
#include "core/fixes/collisions/collisions.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/backup.hpp"
#include "support/app/editormenu.hpp"
#include "support/app/appdata.hpp"
#include "support/system/scopedenv.hpp"
#include "core/base/progress.hpp"
#include "support/fixes/file_fix_maps.hpp"
#include "support/formats/shapes_files.hpp"
#include "support/system/tempdir.hpp"
#include "support/world/thin_meshes.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// Counts the edges used by exactly one triangle, which is where a mesh is open. Corners are
// compared by index, not by position, so two vertices at the same place that were not welded make
// the edge between them count as open on both sides.
std::size_t border_edges(const std::vector<std::uint32_t>& indices) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = indices[t + e], b = indices[t + (e + 1) % 3];
            // The smaller index goes first, so that two neighbours running along the edge in
            // opposite directions add to the same entry.
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    return static_cast<std::size_t>(std::ranges::count_if(uses, [](const auto& u) { return u.second == 1; }));
}

// Compares against the axis-aligned box around outer, not against its surface. The margin of 1e-4
// allows for float rounding. outer must hold at least one point, because its first three values
// are read as the starting limits; an empty inner counts as inside.
bool inside_box_of(const std::vector<float>& inner, const std::vector<float>& outer) {
    for (int c = 0; c < 3; ++c) {
        float lo = outer[c], hi = outer[c];
        for (std::size_t i = c; i < outer.size(); i += 3) lo = std::min(lo, outer[i]), hi = std::max(hi, outer[i]);
        for (std::size_t i = c; i < inner.size(); i += 3)
            if (inner[i] < lo - 1e-4f || inner[i] > hi + 1e-4f) return false;
    }
    return true;
}

TEST(CollisionMesh, TheDecimatedCopyHasFewTrianglesInsideTheMeshAndKeepsItsOpenings) {
    const ShapeRecord tube = test::detailed_tube(1);
    const CollisionMesh simple = simplified_collision_mesh(tube.positions, tube.indices);
    EXPECT_GE(simple.triangle_count(), kCollisionMinTriangles);
    EXPECT_LE(simple.triangle_count(), kCollisionMaxTriangles);
    EXPECT_TRUE(inside_box_of(simple.positions, tube.positions));
    // The seam is welded (no border along it) while both open ends stay open.
    EXPECT_GT(border_edges(simple.indices), 0u);
    // At most 120 open edges may remain. A seam that was not welded would add its edges twice,
    // once for each side, because border_edges goes by index.
    EXPECT_LT(border_edges(simple.indices), 2u * 60u + 1u);
}

TEST(CollisionMesh, TheHullKeepsOnlyTheMeshsOwnPointsFacingOutAndAFlatMeshHasNone) {
    ShapeRecord box = test::box_shape("box", 2.0f);
    const auto hull = convex_hull_mesh(box.positions);
    ASSERT_TRUE(hull);
    // A box has six faces of two triangles each, so a hull of 12 has no spare triangles or points.
    EXPECT_EQ(hull->triangle_count(), 12u);
    double volume = 0;  // positive for outward-facing triangles
    for (std::size_t t = 0; t < hull->indices.size(); t += 3) {
        const float* a = &hull->positions[3 * hull->indices[t]];
        const float* b = &hull->positions[3 * hull->indices[t + 1]];
        const float* c = &hull->positions[3 * hull->indices[t + 2]];
        // Adds the signed volume of the tetrahedron between the origin and each triangle, a · (b ×
        // c) / 6. A triangle facing inwards would subtract its share, so the full 64 is reached
        // only when all of them face out; with every winding reversed the sum would be -64.
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6.0;
    }
    EXPECT_NEAR(volume, 64.0, 1e-3);
    // All five points have y = 0, so they enclose no volume and no hull is expected.
    const std::vector<float> flat = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0.5f, 0, 0.5f};
    EXPECT_FALSE(convex_hull_mesh(flat));
}

// The static structure and the kinematic door take different ways: a cooked triangle mesh for the
// first, a convex hull for the second. The handle's nodeId, 12abc, is not a number and must not
// affect the choice of the next free id.
constexpr std::string_view kFarmI3d =
    "<i3D name=\"farm\"><Shapes externalShapesFile=\"farm.i3d.shapes\"/><Scene>\n"
    "  <TransformGroup name=\"farm\" nodeId=\"1\">\n"
    "    <Shape name=\"structure\" shapeId=\"1\" nodeId=\"2\" static=\"true\" collisionFilterGroup=\"0xff\" density=\"2\" materialIds=\"5, 6\"/>\n"
    "    <Shape name=\"door\" shapeId=\"2\" nodeId=\"7\" kinematic=\"true\" materialIds=\"8\">\n"
    "      <TransformGroup name=\"handle\" nodeId=\"12abc\"/>\n"
    "    </Shape>\n"
    "  </TransformGroup>\n"
    "</Scene></i3D>\n";

std::string farm_item(std::string_view node, std::string_view path) {
    return "node " + std::string(node) + " (" + std::string(path) + ") has a collision with 5520 tris";
}

// A map with one i3d, two tube shapes and one finding for each of its two bodies. shapes keeps the
// bytes as first written, to compare with after a rollback. A test may replace texts before it
// calls simplify, and both simplify and states work from the list as it is then.
struct FarmMap {
    test::FileFixMap map;
    std::string shapes;
    std::vector<std::string> texts{farm_item("structure", "-1|0|0"), farm_item("door", "-1|0|1")};

    FarmMap() {
        map.write("maps/farm.i3d", kFarmI3d);
        shapes = test::shapes_file_of(kShapesVersionFs25, 7, {test::detailed_tube(1), test::detailed_tube(2)});
        map.write("maps/farm.i3d.shapes", shapes);
    }
    // Reads the files from disk again on each call, so it shows what a simplification or a
    // rollback left there. The states come in the order of texts.
    std::vector<CollisionState> states() const {
        std::vector<FilePair> findings;
        for (const std::string& t : texts) findings.emplace_back("maps/farm.i3d", t);
        std::vector<CollisionState> out;
        for (const auto& s : read_collision_states(map.dir(), findings)) out.push_back(s.state);
        return out;
    }
    // All findings go in as still to simplify; the empty last list means that none is passed as
    // simplified but unbaked.
    Result<SimplifiedCollisions> simplify(Backup& backup, const std::optional<EditorRun>& editor) const {
        return simplify_reported_collisions(map.dir(), backup, editor, "maps/farm.i3d", texts, {});
    }
};

Result<Backup> open_backup(const test::FileFixMap& map, const fs::path& backups) {
    return begin_backup(backups, map.dir(), "Simplify collisions");
}

TEST(CollisionSimplify, EachNodeGetsANewShapeAndACollisionChildWithItsBodyAndReadsUnbakedUntilCooked) {
    FarmMap farm;
    test::TempDir backups;
    auto backup = open_backup(farm.map, backups.path());
    ASSERT_TRUE(backup);
    const auto result = farm.simplify(*backup, std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    // Without an editor nothing can be cooked, so both findings are reported as not done although
    // both files were changed.
    EXPECT_TRUE(result->done.empty());
    ASSERT_EQ(result->not_done.size(), 2u);
    EXPECT_NE(result->not_done[0].find(
                  "structure: simplified, still to cook: structure_collision (shape 3) needs its triangle mesh cooked"),
              std::string::npos)
        << result->not_done[0];
    EXPECT_NE(result->not_done[1].find("convex hull"), std::string::npos) << result->not_done[1];
    EXPECT_EQ(farm.states(), (std::vector{CollisionState::Unbaked, CollisionState::Unbaked}));

    // The old records are as they were; the new ones are small and inside the mesh.
    const auto before = decode_shapes_file(farm.shapes, "before").value();
    const auto after = decode_shapes_file(farm.map.read("maps/farm.i3d.shapes"), "after");
    ASSERT_TRUE(after) << after.error().message();
    // Two old records and two new ones. The new ones are appended, so the structure's simple mesh
    // is entity 2 with shape id 3, and the door's hull is entity 3.
    ASSERT_EQ(after->entities.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(after->entities[i].data, before.entities[i].data);
    const ShapeRecord tube = test::detailed_tube(1);
    const ShapeRecord simple = parse_shape_record(after->entities[2].data, after->version).value();
    EXPECT_GE(simple.triangle_count(), 100u);
    EXPECT_LE(simple.triangle_count(), 1000u);
    EXPECT_TRUE(inside_box_of(simple.positions, tube.positions));
    const ShapeRecord hull = parse_shape_record(after->entities[3].data, after->version).value();
    // Only the upper limit holds for the hull; the minimum of 100 is checked for the decimated
    // mesh alone.
    EXPECT_LE(hull.triangle_count(), 1000u);
    EXPECT_TRUE(inside_box_of(hull.positions, tube.positions));

    const std::string i3d = farm.map.read("maps/farm.i3d");
    const auto xml = parse_xml(i3d, "farm").value();
    const XmlNode structure = xml.root().child("Scene").child("TransformGroup").child("Shape");
    // The body's attributes must leave the visible shape. If static stayed there, the detailed
    // mesh would still be a body of its own beside the new child.
    EXPECT_FALSE(structure.attribute("static"));
    EXPECT_FALSE(structure.attribute("density"));
    // The visible shape keeps both of its materials, while the collision child below gets only the
    // first, 5.
    EXPECT_EQ(structure.attribute("materialIds"), "5, 6");
    const XmlNode collision = structure.child("Shape");
    ASSERT_TRUE(collision);
    EXPECT_EQ(collision.attribute("name"), "structure_collision");
    EXPECT_EQ(collision.attribute("shapeId"), "3");
    // The highest numeric nodeId in the file is 7, so the new node gets 8; 12abc is not read as
    // 12.
    EXPECT_EQ(collision.attribute("nodeId"), "8");
    EXPECT_EQ(collision.attribute("nonRenderable"), "true");
    EXPECT_EQ(collision.attribute("static"), "true");
    EXPECT_EQ(collision.attribute("collisionFilterGroup"), "0xff");
    EXPECT_EQ(collision.attribute("density"), "2");
    EXPECT_EQ(collision.attribute("materialIds"), "5");
    // The door's collision comes after its own child, so the handle keeps its index path.
    std::vector<std::string> door_children;
    for (const XmlNode child : structure.next_sibling_element().child_elements())
        door_children.emplace_back(child.attribute("name").value_or(""));
    EXPECT_EQ(door_children, (std::vector<std::string>{"handle", "door_collision"}));

    EXPECT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(farm.map.read("maps/farm.i3d"), kFarmI3d);
    EXPECT_EQ(farm.map.read("maps/farm.i3d.shapes"), farm.shapes);
}

// Findings that name one node make one record and one child; a name that is not the node's at its
// path changes nothing.
TEST(CollisionSimplify, ANodeNamedTwiceIsSimplifiedOnceAndAWrongNameLeavesTheNodeAlone) {
    FarmMap farm;
    // Four of the five findings mean structure: one is an exact repeat, one has another triangle
    // count and one another first number in its path. The fifth gives a wrong name at the door's
    // path.
    farm.texts = {farm_item("structure", "-1|0|0"), farm_item("structure", "-1|1|0"), farm_item("structure", "-1|0|0"),
                  "node structure (-1|0|0) has a collision with 310 tris", farm_item("noSuchNode", "-1|0|1")};
    test::TempDir backups;
    auto backup = open_backup(farm.map, backups.path());
    ASSERT_TRUE(backup);
    const auto result = farm.simplify(*backup, std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->not_done.size(), 2u);
    // The finding that was refused comes first in the answer, although it was the last one in the
    // list.
    EXPECT_EQ(result->not_done[0], "noSuchNode: another node (door) is at its place in the i3d now");
    EXPECT_TRUE(result->not_done[1].starts_with("structure: simplified, still to cook")) << result->not_done[1];
    const auto after = decode_shapes_file(farm.map.read("maps/farm.i3d.shapes"), "after");
    ASSERT_TRUE(after) << after.error().message();
    // The two old records and a single new one, however many findings named the structure.
    EXPECT_EQ(after->entities.size(), 3u);
    const std::string i3d = farm.map.read("maps/farm.i3d");
    const auto xml = parse_xml(i3d, "farm").value();
    const XmlNode structure = xml.root().child("Scene").child("TransformGroup").child("Shape");
    const auto children = [](const XmlNode& node) {
        std::size_t count = 0;
        for (const XmlNode child : node.child_elements()) count += child.is_element();
        return count;
    };
    EXPECT_EQ(children(structure), 1u);
    const XmlNode door = structure.next_sibling_element();
    // The door still has its own body and its handle as only child, so the refused finding left no
    // trace on it.
    EXPECT_EQ(door.attribute("kinematic"), "true");
    EXPECT_EQ(children(door), 1u);
    EXPECT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(farm.map.read("maps/farm.i3d"), kFarmI3d);
    EXPECT_EQ(farm.map.read("maps/farm.i3d.shapes"), farm.shapes);
}

// A mesh that gives no simple collision with fewer triangles (a box), and a body that takes no part
// in collisions, are said so and change nothing.
TEST(CollisionSimplify, ANodeThatCannotBeSimplerOrHasNoCollisionChangesNothing) {
    constexpr std::string_view kShedI3d =
        "<i3D name=\"shed\"><Shapes externalShapesFile=\"shed.i3d.shapes\"/><Scene>\n"
        "  <Shape name=\"crate\" shapeId=\"1\" nodeId=\"1\" static=\"true\" materialIds=\"1\"/>\n"
        "  <Shape name=\"hall\" shapeId=\"2\" nodeId=\"2\" static=\"true\" collision=\"false\" materialIds=\"1\"/>\n"
        "</Scene></i3D>\n";
    test::FileFixMap map;
    map.write("maps/shed.i3d", kShedI3d);
    ShapeRecord crate = test::box_shape("crate");
    // The id must equal the crate's shapeId in the i3d, or the node would not find its mesh.
    crate.id = 1;
    const std::string shapes = test::shapes_file_of(kShapesVersionFs25, 7, {crate, test::detailed_tube(2)});
    map.write("maps/shed.i3d.shapes", shapes);
    test::TempDir backups;
    auto backup = begin_backup(backups.path(), map.dir(), "Simplify collisions");
    ASSERT_TRUE(backup);
    const std::vector<std::string> texts = {farm_item("crate", "-1|0"), farm_item("hall", "-1|1")};
    const auto result = simplify_reported_collisions(map.dir(), *backup, std::nullopt, "maps/shed.i3d", texts, {});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->done.empty());
    // The two refusals have different reasons. The crate's 12 triangles are below the lower bound
    // of 100, so a simple copy could not have fewer; the hall has a detailed mesh but
    // collision="false" takes it out of collisions altogether.
    EXPECT_EQ(result->not_done,
              (std::vector<std::string>{"crate: its mesh of 12 triangles is no more than a simple collision has, so "
                                        "it is kept as it is",
                                        "hall: it has no collision to simplify (collision=\"false\")"}));
    const std::vector<CollisionStateRead> states =
        read_collision_states(map.dir(), std::vector<FilePair>{{"maps/shed.i3d", texts[0]}});
    // Kept is a state of its own, so a mesh that can never be simpler is not read as still waiting
    // for work.
    EXPECT_EQ(states.at(0).state, CollisionState::Kept);
    EXPECT_EQ(result->changed, 0u);
    // An empty manifest shows that no file was even recorded for a change, which is stronger than
    // finding the same bytes afterwards.
    EXPECT_TRUE(backup->manifest.files.empty());
    EXPECT_EQ(map.read("maps/shed.i3d"), kShedI3d);
    EXPECT_EQ(map.read("maps/shed.i3d.shapes"), shapes);
    EXPECT_TRUE(rollback_backup(std::move(*backup)));
}

// A bumpy field whose shape needs more triangles than the cap at the bound: the answer says how far
// its simple collision may stray.
TEST(CollisionSimplify, TheAnswerSaysWhenTheCapNeededAWiderBound) {
    test::Built bumps;
    bumps.sheet({0, 0, 0}, {20, 0, 0}, {0, 0, 20}, 80);
    // Only the y value of each point is changed, which turns the flat sheet into waves up to 0.6
    // high.
    for (std::size_t i = 0; i < bumps.positions.size(); i += 3)
        bumps.positions[i + 1] =
            static_cast<float>(0.6 * std::sin(3.5 * bumps.positions[i]) * std::sin(3.5 * bumps.positions[i + 2]));
    ShapeRecord field;
    field.name = "field";
    field.id = 1;
    field.options = 0;  // positions only
    field.positions = bumps.positions;
    field.indices = bumps.indices;
    // One subset spans all vertices and all indices, so the whole field belongs to a single
    // material.
    field.subsets.push_back({0,
                             static_cast<std::uint32_t>(field.vertex_count()),
                             0,
                             static_cast<std::uint32_t>(field.indices.size()),
                             {},
                             {}});
    // This has to come after the positions are final, since the sphere is worked out from them.
    field.bounding_sphere = enclosing_sphere(field.positions);
    test::FileFixMap map;
    map.write("maps/field.i3d",
              "<i3D name=\"field\"><Shapes externalShapesFile=\"field.i3d.shapes\"/><Scene>\n"
              "  <Shape name=\"field\" shapeId=\"1\" nodeId=\"1\" static=\"true\" materialIds=\"1\"/>\n"
              "</Scene></i3D>\n");
    map.write("maps/field.i3d.shapes", test::shapes_file_of(kShapesVersionFs25, 9, {field}));
    test::TempDir backups;
    auto backup = begin_backup(backups.path(), map.dir(), "Simplify collisions");
    ASSERT_TRUE(backup);
    const std::vector<std::string> texts = {farm_item("field", "-1|0")};
    const auto result = simplify_reported_collisions(map.dir(), *backup, std::nullopt, "maps/field.i3d", texts, {});
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->not_done.size(), 1u);
    const std::string& entry = result->not_done[0];
    // The text is checked on both sides of the percentage, not at the number itself, so a small
    // change in the decimation does not break the test.
    EXPECT_TRUE(entry.starts_with("field (kept within ")) << entry;
    EXPECT_NE(entry.find("% of its size: the game's triangle limit needs a wider bound): simplified, still to cook"),
              std::string::npos)
        << entry;
    EXPECT_TRUE(rollback_backup(std::move(*backup)));
}

// Findings for two top-level copies, counted from 0: each copy gets its own simple collision.
TEST(CollisionSimplify, FindingsForTwoCopiesSimplifyBoth) {
    // Both bodies use shapeId 1 and have the same names; only the first number of the path, 0 or
    // 1, tells the copies apart.
    constexpr std::string_view kGreenI3d =
        "<i3D name=\"green\"><Shapes externalShapesFile=\"green.i3d.shapes\"/><Scene>\n"
        "  <TransformGroup name=\"greenhouse\" nodeId=\"1\"><Shape name=\"body\" shapeId=\"1\" nodeId=\"2\" "
        "static=\"true\" materialIds=\"1\"/></TransformGroup>\n"
        "  <TransformGroup name=\"greenhouse\" nodeId=\"3\"><Shape name=\"body\" shapeId=\"1\" nodeId=\"4\" "
        "static=\"true\" materialIds=\"1\"/></TransformGroup>\n"
        "</Scene></i3D>\n";
    test::FileFixMap map;
    map.write("maps/green.i3d", kGreenI3d);
    map.write("maps/green.i3d.shapes", test::shapes_file_of(kShapesVersionFs25, 7, {test::detailed_tube(1)}));
    test::TempDir backups;
    auto backup = begin_backup(backups.path(), map.dir(), "Simplify collisions");
    ASSERT_TRUE(backup);
    // The second copy is named first, so the result may not depend on findings coming in file
    // order.
    const std::vector<std::string> texts = {farm_item("body", "-1|1|0"), farm_item("body", "-1|0|0")};
    const auto result = simplify_reported_collisions(map.dir(), *backup, std::nullopt, "maps/green.i3d", texts, {});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->changed, 2u);
    const auto after = decode_shapes_file(map.read("maps/green.i3d.shapes"), "after");
    ASSERT_TRUE(after) << after.error().message();
    // One old record and one new record for each copy, even though both copies started from the
    // same shape.
    EXPECT_EQ(after->entities.size(), 3u);
    const std::string i3d = map.read("maps/green.i3d");
    const auto xml = parse_xml(i3d, "green").value();
    for (XmlNode copy = xml.root().child("Scene").child("TransformGroup"); copy; copy = copy.next_sibling_element()) {
        const XmlNode body = copy.child("Shape");
        EXPECT_FALSE(body.attribute("static")) << copy.attribute("nodeId").value_or("");
        EXPECT_EQ(body.child("Shape").attribute("name"), "body_collision");
    }
    EXPECT_TRUE(rollback_backup(std::move(*backup)));
}

TEST(CollisionSimplify, AShapesFileThatCannotBeReadOrWrittenLeavesEveryFileAsItWas) {
    FarmMap farm;
    test::TempDir backups;
    // This is the text of a Git LFS pointer, the small file left in place of the real one when its
    // content was not fetched.
    farm.map.write("maps/farm.i3d.shapes", "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 9\n");
    {
        auto backup = open_backup(farm.map, backups.path() / "a");
        ASSERT_TRUE(backup);
        // Both findings are blocked with the reader's reason, and nothing is written.
        const auto result = farm.simplify(*backup, std::nullopt);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_TRUE(result->done.empty());
        ASSERT_EQ(result->not_done.size(), 2u);
        EXPECT_NE(result->not_done[0].find("Git LFS"), std::string::npos) << result->not_done[0];
        EXPECT_TRUE(backup->manifest.files.empty());
        EXPECT_TRUE(rollback_backup(std::move(*backup)));
    }
    farm.map.write("maps/farm.i3d.shapes", farm.shapes);
    auto backup = open_backup(farm.map, backups.path() / "b");
    ASSERT_TRUE(backup);
    FileOps ops = real_file_ops();
    // The real function is copied into the lambda before the assignment replaces it; otherwise the
    // lambda would call itself. Only the name farm.i3d fails, so farm.i3d.shapes can still be
    // written and a half-finished change has to be undone.
    ops.write_file = [real = ops.write_file](const fs::path& path, std::string_view bytes) {
        if (path.filename() == "farm.i3d") return std::make_error_code(std::errc::no_space_on_device);
        return real(path, bytes);
    };
    // Declared outside the block so that the failing file operations are gone again before the
    // rollback below, which may need to write farm.i3d itself.
    Result<SimplifiedCollisions> result = fail_msg("not run");
    {
        ScopedFileOps failing(ops);
        result = farm.simplify(*backup, std::nullopt);
    }
    // A failed write fails the whole call, unlike the unreadable shapes file above, which only put
    // a reason into not_done.
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("every file was put back as it was"), std::string::npos)
        << result.error().message();
    EXPECT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_EQ(farm.map.read("maps/farm.i3d"), kFarmI3d);
    EXPECT_EQ(farm.map.read("maps/farm.i3d.shapes"), farm.shapes);
}

// GIANTS Editor's stand-in cooks what it saves; a save that fails leaves the simple collisions
// written and unbaked.
TEST(CollisionSimplify, TheEditorsSaveCooksTheNewShapesAndAFailedSaveLeavesThemUnbaked) {
    if (!test::editor_menu_reachable(VRN_FAKE_EDITOR))
        GTEST_SKIP() << "another process's menu cannot be read here (Wine)";
    struct Case {
        const char* control;
        CollisionState state;
        std::size_t done;
    };
    // Both cases use the same map and differ only in the control text. With a working save both
    // findings are done; with crash-on-save none is, and both stay unbaked.
    for (const Case& c : {Case{"load-ms 20\n", CollisionState::Done, 2},
                          Case{"load-ms 20\ncrash-on-save\n", CollisionState::Unbaked, 0}}) {
        SCOPED_TRACE(c.control);
        FarmMap farm;
        test::TempDir dir;
        test::LocalAppData appdata(dir / "local");
        test::ScopedEnv control("VRN_FAKE_EDITOR_CONTROL", (dir / "control.txt").string());
        test::write_bytes(dir / "control.txt", c.control);
        test::write_bytes(dir / "local/GIANTS Editor 10.0.3/editor.xml", "<editor><file_recent files=\"\"/></editor>");
        auto backup = open_backup(farm.map, dir / "backups");
        ASSERT_TRUE(backup);
        job_start("collisions");
        const auto result = farm.simplify(*backup, EditorRun{VRN_FAKE_EDITOR, dir / "data/editor", 60, false});
        job_close();
        // A failed save is not an error of the call: the simple shapes were written, and only the
        // cooking is still to do.
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->done.size(), c.done);
        EXPECT_EQ(farm.states(), (std::vector{c.state, c.state}));
        if (c.done == 0) {
            EXPECT_NE(result->not_done.at(0).find("GIANTS Editor's save failed"), std::string::npos);
        }
        // The rollback also has to undo what the editor itself saved, so both files must match
        // their first bytes in either case.
        EXPECT_TRUE(rollback_backup(std::move(*backup)));
        EXPECT_EQ(farm.map.read("maps/farm.i3d"), kFarmI3d);
        EXPECT_EQ(farm.map.read("maps/farm.i3d.shapes"), farm.shapes);
    }
}

}  // namespace
}  // namespace vrn
