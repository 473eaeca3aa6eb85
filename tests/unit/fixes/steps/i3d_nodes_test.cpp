/*
 * Exercises two repairs of i3d scenes: cutting stray lights off the end of a scene, and giving a
 * material to shapes that have none. The tests write small files into a temporary map and hand in
 * findings as pairs of a path with a top-level index or a node id. Planning yields notes without
 * touching the disk; applying takes the same findings from a TestResult, goes through a Backup and
 * returns a count. Where a rollback is tried, it has to bring back the exact snapshot taken before
 * the change.
 */
#include "core/fixes/steps/i3d_nodes.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixes/text_fix_map.hpp"
#include "support/fixes/fix_notes.hpp"

namespace vrn {
namespace {

using test::path_colon_notes;

// ---- stray_lights ----

constexpr std::string_view kScene =
    "<i3D>\r\n  <Scene>\r\n    <TransformGroup name=\"a\"/>\r\n    <Light name=\"mid\"/>\r\n    <Shape name=\"b\"/>\r\n"
    "    <Light name=\"l1\"/>\r\n    <!-- between -->\r\n    <Light/><Light name=\"l3\">\r\n    </Light>\r\n  </Scene>\r\n</i3D>\r\n";

TEST(TextFixStrayLights, OnlyLightsWithNothingButLightsAfterThemGo) {
    test::TextFixMap map;
    // The byte order mark and the CRLF line ends are part of the check: the expected text further
    // down has both unchanged.
    map.write("a.i3d", "\xEF\xBB\xBF" + std::string(kScene));
    map.write("broken.i3d", "<i3D><Scene><Light/>");
    TestResult result;
    // Indices count the elements directly under Scene from 0 and pass over the comment: a 0, mid
    // 1, b 2, l1 3, the unnamed light 4, l3 5. Index 3 comes twice but yields one removal. The
    // missing file, the malformed one and the path that climbs out of the map yield no note at
    // all, neither removed nor kept.
    result.facts.lights_outside_component = {{"a.i3d", 3},      {"a.i3d", 4},   {"a.i3d", 5},  {"a.i3d", 3},
                                             {"a.i3d", 1},      {"a.i3d", 2},   {"a.i3d", 12}, {"missing.i3d", 0},
                                             {"broken.i3d", 0}, {"../a.i3d", 3}};
    const StrayLights found = find_stray_lights(map.dir(), result.facts.lights_outside_component);
    EXPECT_EQ(path_colon_notes(found.removed),
              (std::vector<std::string>{"a.i3d: light \"l1\" removed from the top of the scene",
                                        "a.i3d: light \"\" removed from the top of the scene",
                                        "a.i3d: light \"l3\" removed from the top of the scene"}));
    // Taking out mid would move b from index 2 to 1, and anything that refers to nodes by index
    // would then miss, so a light is cut just from the unbroken run of lights at the end. Index 2
    // is a Shape and index 12 lies past the end; both get the same note.
    EXPECT_EQ(
        path_colon_notes(found.kept),
        (std::vector<std::string>{
            "a.i3d: mid (index 1): other nodes follow it at the top, whose index would change; delete it in GIANTS Editor",
            "a.i3d: node 2 at the top is not a light any more", "a.i3d: node 12 at the top is not a light any more"}));

    const auto before = map.snapshot();
    Backup backup = map.open_backup();
    const auto count = apply_stray_lights(map.dir(), result, backup);
    ASSERT_TRUE(count) << count.error().message();
    // Three lights go although ten findings went in.
    EXPECT_EQ(*count, 3u);
    // The lines that held the lights vanish whole, including the one with two lights on it and the
    // separate closing tag, while the comment between them stays.
    EXPECT_EQ(map.read("a.i3d"),
              "\xEF\xBB\xBF<i3D>\r\n  <Scene>\r\n    <TransformGroup name=\"a\"/>\r\n    <Light name=\"mid\"/>\r\n"
              "    <Shape name=\"b\"/>\r\n    <!-- between -->\r\n  </Scene>\r\n</i3D>\r\n");
    // The backup is moved into the rollback and can't be used afterwards.
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.snapshot(), before);
}

TEST(TextFixStrayLights, ALightWithoutANameIsCalledLight) {
    test::TextFixMap map;
    map.write("a.i3d", "<i3D><Scene><Light/><Shape/></Scene></i3D>");
    const StrayLights found = find_stray_lights(map.dir(), {{"a.i3d", 0}});
    // A kept light without a name is called "light" in its note, whereas the removal note in the
    // test above quotes the empty name.
    EXPECT_EQ(path_colon_notes(found.kept),
              (std::vector<std::string>{"a.i3d: light (index 0): other nodes follow it at the top, whose index would "
                                        "change; delete it in GIANTS Editor"}));
    // No span means there is nothing to cut, so applying would leave the file alone.
    EXPECT_TRUE(found.spans.empty());
}

// ---- materials ----

std::string shapes(std::string_view inner) {
    // Puts the shapes side by side under one group, because a material is borrowed from a sibling.
    return "<i3D><Scene><TransformGroup>" + std::string(inner) + "</TransformGroup></Scene></i3D>";
}

TEST(TextFixMaterials, LevelsOfDetailTakeTheSingleMaterialOfAnotherLevel) {
    // The item flag says which list the note belongs to: the planned items when true, the skipped
    // ones when false. An empty note with a false flag means both lists stay empty.
    struct Case {
        const char* what;
        const char* inner;
        const char* after;  // empty: unchanged
        const char* note;
        bool item;
    };
    // The shape to repair must itself be named as a level of detail, in either case; Body is
    // skipped even beside a usable LOD0. A donor needs exactly one material. Among donors a level
    // of detail beats position: Collision with 7 comes first, yet LOD1 gets 12 from LOD0. When
    // LOD0 has "12, 13" it is out, and LOD1 falls back to the 7 of Collision.
    const Case cases[] = {
        {"LOD0 gives its material",
         "<Shape name=\"LOD0\" materialIds=\"12\"/><Shape nodeId=\"5\" name=\"LOD1\" materialIds=\"\"/>",
         "<Shape name=\"LOD0\" materialIds=\"12\"/><Shape nodeId=\"5\" name=\"LOD1\" materialIds=\"12\"/>",
         "LOD1 (node 5) gets material 12, as its other levels of detail", true},
        {"lower case lod and a missing attribute",
         "<Shape name=\"lod0\" materialIds=\" 3 \"/><Shape nodeId=\"5\" name=\"lod1\"/>",
         "<Shape name=\"lod0\" materialIds=\" 3 \"/><Shape nodeId=\"5\" name=\"lod1\" materialIds=\"3\"/>",
         "lod1 (node 5) gets material 3, as its other levels of detail", true},
        {"two materials fall back to another shape",
         "<Shape name=\"LOD0\" materialIds=\"12, 13\"/><Shape name=\"Collision\" materialIds=\"7\"/><Shape nodeId=\"5\" name=\"LOD1\"/>",
         "<Shape name=\"LOD0\" materialIds=\"12, 13\"/><Shape name=\"Collision\" materialIds=\"7\"/><Shape nodeId=\"5\" name=\"LOD1\" materialIds=\"7\"/>",
         "LOD1 (node 5) gets material 7, as its other levels of detail", true},
        {"a level of detail first",
         "<Shape name=\"Collision\" materialIds=\"7\"/><Shape name=\"LOD0\" materialIds=\"12\"/><Shape nodeId=\"5\" name=\"LOD1\"/>",
         "<Shape name=\"Collision\" materialIds=\"7\"/><Shape name=\"LOD0\" materialIds=\"12\"/><Shape nodeId=\"5\" name=\"LOD1\" materialIds=\"12\"/>",
         "LOD1 (node 5) gets material 12, as its other levels of detail", true},
        {"not a level of detail", "<Shape name=\"LOD0\" materialIds=\"12\"/><Shape nodeId=\"5\" name=\"Body\"/>", "",
         "Body (node 5): no level of detail with one material next to it to take it from", false},
        {"no name", "<Shape nodeId=\"5\"/>", "",
         " (node 5): no level of detail with one material next to it to take it from", false},
        {"it has a material now",
         "<Shape name=\"LOD0\" materialIds=\"12\"/><Shape nodeId=\"5\" name=\"LOD1\" materialIds=\"4\"/>", "", "",
         false},
        {"no such node", "<Shape nodeId=\"6\" name=\"LOD1\"/>", "", "", false},
    };
    for (const Case& c : cases) {
        test::TextFixMap map;
        map.write("m.i3d", shapes(c.inner));
        TestResult result;
        // The finding always names node 5. If that node has a material by now, or no longer
        // exists, the finding is dropped without a note.
        result.facts.empty_material_ids = {{"m.i3d", "5"}};
        const MaterialPlan plan = plan_materials(map.dir(), result.facts.empty_material_ids);
        const std::vector<std::string> none;
        const std::vector<std::string> one{std::string("m.i3d: ") + c.note};
        EXPECT_EQ(path_colon_notes(material_items(plan)), c.item ? one : none) << c.what;
        EXPECT_EQ(path_colon_notes(plan.skipped), !c.item && *c.note ? one : none) << c.what;
        Backup backup = map.open_backup();
        const auto count = apply_materials(map.dir(), result, backup);
        ASSERT_TRUE(count) << c.what;
        EXPECT_EQ(*count, c.item ? 1u : 0u) << c.what;
        // An empty "after" falls back to the input, so skipped cases also prove that the file was
        // left as it was.
        EXPECT_EQ(map.read("m.i3d"), shapes(*c.after ? c.after : c.inner)) << c.what;
    }
}

TEST(TextFixMaterials, AShapeReportedTwiceCountsTwiceAndComesBack) {
    test::TextFixMap map;
    // The accented name is stored in Latin-1, so the rewrite has to keep that encoding; writing
    // UTF-8 would turn one byte into two.
    map.write(
        "m.i3d",
        test::textfix_latin1(
            "<i3D>\n<Shape name=\"LOD0\" materialIds=\"1\"/>\n<Shape nodeId=\"5\" name=\"LOD1\xC3\xA9\" materialIds=\"\"/>\n</i3D>\n"));
    TestResult result;
    result.facts.empty_material_ids = {{"m.i3d", "5"}, {"m.i3d", "5"}};
    // Repeated findings stay separate here, unlike with the stray lights: two items and a count of
    // 2, though a single attribute is written.
    EXPECT_EQ(material_items(plan_materials(map.dir(), result.facts.empty_material_ids)).size(), 2u);
    const auto before = map.snapshot();
    Backup backup = map.open_backup();
    EXPECT_EQ(apply_materials(map.dir(), result, backup).value_or(0), 2u);
    EXPECT_EQ(
        map.read("m.i3d"),
        test::textfix_latin1(
            "<i3D>\n<Shape name=\"LOD0\" materialIds=\"1\"/>\n<Shape nodeId=\"5\" name=\"LOD1\xC3\xA9\" materialIds=\"1\"/>\n</i3D>\n"));
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.snapshot(), before);
}

}  // namespace
}  // namespace vrn
