/*
 * Checks the step that strips rigid body attributes from i3d nodes lying below a dynamic node.
 * Each finding names a file, a path of child indexes and the node names along it, and fix_physics
 * looks the node up again in the i3d as it stands, giving a note for a correction or a reason for
 * leaving it. apply_physics takes the same findings and edits the file through a backup. The last
 * test covers follow_node_path, the walk along child indexes, by itself.
 */
#include "core/fixes/steps/physics.hpp"

#include <gtest/gtest.h>

#include "support/fixes/file_fix_maps.hpp"
#include "support/maps/replaced_first.hpp"

namespace vrn {
namespace {

// The odd spellings are deliberate input: "TRUE " and " True" must still read as true despite case
// and spaces, and dynamic="false" must count as having no rigid body. Only root is dynamic, so
// lone under plain is the one body with no dynamic node above it.
constexpr std::string_view kPhysicsI3d =
    "<i3D name=\"x\">\n"
    "  <Scene>\n"
    "    <TransformGroup name=\"root\" dynamic=\"true\">\n"
    "      <Shape name=\"part\" static=\"TRUE \" collision=\"true\" collisionMask=\"255\" density=\"1\" nodeId=\"5\"/>\n"
    "      <Shape name=\"other\" dynamic=\"true\" collisionMask=\"2\" clipDistance=\"50\"/>\n"
    "      <Shape name=\"nobody\" dynamic=\"false\"/>\n"
    "      <Shape name=\"comp\" static=\"true\" compound=\"true\"/>\n"
    "      <Shape name=\"trig\" kinematic=\"true\" trigger=\" True\"/>\n"
    "    </TransformGroup>\n"
    "    <TransformGroup name=\"plain\">\n"
    "      <Shape name=\"lone\" static=\"true\"/>\n"
    "    </TransformGroup>\n"
    "  </Scene>\n"
    "</i3D>\n";

// The path starts with -1 in these findings; the indexes after it lead from the Scene down, and
// the node text gives one name per index, joined by "|".
InvalidPhysicsNode finding(std::string file, std::vector<std::int64_t> path, std::string node) {
    return {std::move(file), std::move(path), std::move(node)};
}

TEST(FileFixPhysics, EachFindingIsCheckedAgainstTheI3dAsItIsNow) {
    test::FileFixMap map;
    map.write("maps/a.i3d", kPhysicsI3d);
    map.write("maps/broken.i3d", "<i3D><Scene>");
    map.write("maps/noscene.i3d", "<i3D><Other/></i3D>");
    // The names decide how the indexes are counted. {-1, 1, 0} appears twice: with "root|part" the
    // 1 is the first node counted from 1, with "plain|lone" it is the second node counted from 0.
    const std::vector<InvalidPhysicsNode> findings = {
        finding("maps/a.i3d", {-1, 0, 0}, "root|part"),
        finding("maps/a.i3d", {-1, 1, 0}, "root|part"),  // counted from 1: the same node
        finding("maps/a.i3d", {-1, 0, 1}, "root|other"),
        finding("maps/a.i3d", {-1, 0, 9}, "root|gone"),
        finding("maps/a.i3d", {-1, 0, 0}, "root|renamed"),
        finding("maps/a.i3d", {-1, 0, 2}, "root|nobody"),
        finding("maps/a.i3d", {-1, 1, 0}, "plain|lone"),
        finding("maps/a.i3d", {-1, 0, 3}, "root|comp"),
        finding("maps/a.i3d", {-1, 0, 4}, "root|trig"),
        finding("maps/missing.i3d", {-1, 0}, "x"),
        finding("maps/broken.i3d", {-1, 0}, "y"),
        finding("maps/noscene.i3d", {-1, 0}, "z"),
    };
    const PhysicsScan scan = fix_physics(map.dir(), findings);
    // Three findings lead to two items, because the two that reach part are merged into one.
    const std::vector<std::pair<std::string, std::string>> items = {{"maps/a.i3d", "root|part"},
                                                                    {"maps/a.i3d", "root|other"}};
    ASSERT_EQ(scan.step.items.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(scan.step.items[i].path, items[i].first);
        EXPECT_EQ(scan.step.items[i].note, items[i].second);
    }
    // Within a file the reasons follow the order of the findings, but the files themselves are
    // sorted: broken comes before missing, although it was reported after it.
    const std::vector<std::pair<std::string, std::string>> skipped = {
        {"maps/a.i3d", "root|gone: the node is not there any more"},
        {"maps/a.i3d", "root|renamed: another node is at that place now"},
        {"maps/a.i3d", "root|nobody: it has no rigid body any more"},
        {"maps/a.i3d", "plain|lone: it is not below a dynamic node any more"},
        {"maps/a.i3d", "root|comp: it is a compound with children of its own - correct it in GIANTS Editor"},
        {"maps/a.i3d",
         "root|trig: it is a trigger, which needs its rigid body - move it out of the dynamic node in GIANTS Editor"},
        {"maps/broken.i3d", "y: the i3d cannot be read"},
        {"maps/missing.i3d", "x: the i3d is not where it was when the TestRunner ran"},
    };
    // The sizes are asserted first because the loop indexes both lists; a shorter result would be
    // read past its end.
    ASSERT_EQ(scan.step.skipped.size(), skipped.size());
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        EXPECT_EQ(scan.step.skipped[i].path, skipped[i].first);
        EXPECT_EQ(scan.step.skipped[i].note, skipped[i].second);
    }
    // A file gets an entry only when it has a node to correct, and the merged duplicate adds no
    // second node.
    ASSERT_EQ(scan.nodes.size(), 1u);
    EXPECT_EQ(scan.nodes.at("maps/a.i3d").size(), 2u);
}

TEST(FileFixPhysics, ApplyRemovesTheRigidBodyAttributesAndNothingElse) {
    test::FileFixMap map;
    map.write("maps/a.i3d", kPhysicsI3d);
    // The first node is listed twice on purpose: it may be edited and counted only once, hence two
    // nodes done.
    const std::vector<InvalidPhysicsNode> findings = {finding("maps/a.i3d", {-1, 0, 0}, "root|part"),
                                                      finding("maps/a.i3d", {-1, 0, 1}, "root|other"),
                                                      finding("maps/a.i3d", {-1, 0, 0}, "root|part")};
    const auto done = map.apply([&](Backup& b) { return apply_physics(map.dir(), findings, b); });
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->done, 2u);
    EXPECT_EQ(done->summary, "2 nodes corrected");
    // The expected text is the original with just these two tags replaced, so a change to spacing,
    // order or any other node fails the comparison. nodeId and clipDistance are not physics
    // attributes and have to survive.
    std::string expected = test::replaced_first(
        std::string(kPhysicsI3d),
        "<Shape name=\"part\" static=\"TRUE \" collision=\"true\" collisionMask=\"255\" density=\"1\" nodeId=\"5\"/>",
        "<Shape name=\"part\" nodeId=\"5\"/>");
    expected = test::replaced_first(expected,
                                    "<Shape name=\"other\" dynamic=\"true\" collisionMask=\"2\" clipDistance=\"50\"/>",
                                    "<Shape name=\"other\" clipDistance=\"50\"/>");
    EXPECT_EQ(map.read("maps/a.i3d"), expected);

    // The same findings are now out of date: both nodes have lost their rigid body, so a second
    // run finds nothing to correct.
    const auto again = map.apply([&](Backup& b) { return apply_physics(map.dir(), findings, b); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->done, 0u);
}

TEST(FileFixPhysics, TheWalkCountsElementChildrenAndTheDynamicNodesBetween) {
    const auto xml = parse_xml(
        "<Scene dynamic=\"true\"><!-- c --><A name=\"a\" dynamic=\"true\">text<B name=\"b\"/>"
        "<C name=\"c\"><D/></C></A></Scene>",
        "t");
    ASSERT_TRUE(xml);
    const XmlNode scene = xml->root();
    // Comments and text take no index. From the Scene, 0 is A despite the comment before it;
    // inside A the text is passed over, so B is 0 and C is 1.
    const std::vector<std::uint64_t> to_c = {0, 1};
    const std::vector<std::string_view> names = {"a", "c"};
    const auto c = follow_node_path(scene, 0, to_c, names);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->node.attribute("name").value_or(""), "c");
    EXPECT_TRUE(c->below_dynamic);
    EXPECT_TRUE(c->names_match);

    // A is dynamic itself, but below_dynamic asks only about the nodes strictly between the start
    // and the target, and here there are none.
    const auto a = follow_node_path(scene, 0, std::vector<std::uint64_t>{0}, names);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->below_dynamic);  // the Scene's own flag does not count
    EXPECT_FALSE(a->names_match);    // fewer steps than names

    const auto d = follow_node_path(scene, 0, std::vector<std::uint64_t>{0, 1, 0}, names);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->names_match);  // D has no name, but the names ran out a step early
    // D has no children, so the fourth step leads nowhere and the walk gives no result instead of
    // stopping at D.
    EXPECT_FALSE(follow_node_path(scene, 0, std::vector<std::uint64_t>{0, 1, 0, 0}, names));
    // An empty path is valid and ends where it starts.
    const auto none = follow_node_path(scene, 0, {}, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->node, scene);
}

}  // namespace
}  // namespace vrn
