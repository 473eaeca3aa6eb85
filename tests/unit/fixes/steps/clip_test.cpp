/*
 * Tests how clip distances in i3d files are lowered to a limit, with one limit for lights and one
 * for other nodes. Reported nodes name a file and a path of node names; the scan resolves them
 * against the files on disk and sorts them into planned items and skipped ones with a reason.
 * Applying takes the same node list, rewrites the files and records them in a backup. The default
 * limits show up in the results as 300 and 75.
 */
#include "core/fixes/steps/clip.hpp"

#include <gtest/gtest.h>

#include "support/fixes/file_fix_maps.hpp"
#include "support/maps/replaced_first.hpp"
#include "support/fixes/fix_notes.hpp"

namespace vrn {
namespace {

// The two shapes named wall share one path, house|wall, so a report of it means both. Their values
// test parsing: " 5000 " has blanks around the number and "far" is no number at all. The CRLF line
// ends must survive the edit.
constexpr std::string_view kClipI3d =
    "<i3D>\r\n"
    "<Scene>\r\n"
    "  <TransformGroup name=\"house\" clipDistance=\"1000000\">\r\n"
    "    <Shape name=\"wall\" clipDistance=\" 5000 \"/>\r\n"
    "    <Shape name=\"wall\" clipDistance=\"far\"/>\r\n"
    "    <Shape name=\"door\" clipDistance=\"250\"/>\r\n"
    "    <Light name=\"lamp\" clipDistance=\"200\"/>\r\n"
    "    <Shape name=\"glow\" clipDistance=\"200\"/>\r\n"
    "  </TransformGroup>\r\n"
    "</Scene>\r\n"
    "</i3D>\r\n";

// The light flag is what the report claims about the node; the element in the file may say
// otherwise, as with glow below.
ClipDistanceNode reported(std::string node, bool light = false, std::string file = "maps/house.i3d") {
    return {std::move(file), std::move(node), light};
}

using test::path_bar_notes;

TEST(FileFixClip, ReportedNodesAboveTheValueAreLowered) {
    test::FileFixMap map;
    map.write("maps/house.i3d", kClipI3d);
    map.write("maps/bad.i3d", "<i3D><Scene>");
    map.write("maps/noscene.i3d", "<i3D/>");
    // Besides plain hits, the list holds a repeated house, which must give one item, a node path
    // that no longer exists, two nodes of one missing file, a file that is cut off and one without
    // a scene. The node in noscene.i3d gets neither an item nor a reason.
    const std::vector<ClipDistanceNode> nodes = {
        reported("house"),
        reported("house|wall"),
        reported("house|door"),
        reported("house|lamp", true),
        reported("house|glow", true),
        reported("house"),
        reported("shed|wall"),
        reported("a", false, "maps/gone.i3d"),
        reported("b", false, "maps/gone.i3d"),
        reported("c", false, "maps/bad.i3d"),
        reported("d", false, "maps/noscene.i3d"),
    };
    const ClipScan scan = fix_clip(map.dir(), nodes, {});
    EXPECT_EQ(scan.step.id, "clip");
    // door stays out because 250 is already below 300. "far" cannot be compared with the limit and
    // is replaced like a value that is too high.
    EXPECT_EQ(path_bar_notes(scan.step.items),
              (std::vector<std::string>{
                  "maps/house.i3d | house: clip distance 300", "maps/house.i3d | house|wall: clip distance 300",
                  "maps/house.i3d | house|wall: clip distance 300", "maps/house.i3d | house|lamp: clip distance 75"}));
    EXPECT_EQ(path_bar_notes(scan.step.skipped),
              (std::vector<std::string>{"maps/bad.i3d | c: the i3d cannot be read",
                                        "maps/gone.i3d | a: the i3d is not where it was when the TestRunner ran",
                                        "maps/gone.i3d | b: the i3d is not where it was when the TestRunner ran",
                                        "maps/house.i3d | shed|wall: the node is not there any more"}));

    // With limits of 100 and 20, door at 250 is now over and joins the items. glow still does not,
    // although its 200 exceeds both limits: it is reported as a light but is a Shape in the file.
    const ClipScan lower = fix_clip(map.dir(), nodes, {100, 20});
    EXPECT_EQ(path_bar_notes(lower.step.items),
              (std::vector<std::string>{
                  "maps/house.i3d | house: clip distance 100", "maps/house.i3d | house|wall: clip distance 100",
                  "maps/house.i3d | house|wall: clip distance 100", "maps/house.i3d | house|door: clip distance 100",
                  "maps/house.i3d | house|lamp: clip distance 20"}));
}

TEST(FileFixClip, ApplyWritesEveryEditOfAFileOnce) {
    test::FileFixMap map;
    map.write("maps/house.i3d", kClipI3d);
    const std::vector<ClipDistanceNode> nodes = {reported("house|wall"), reported("house|lamp", true),
                                                 reported("house")};
    const auto done = map.apply([&](Backup& b) { return apply_clip(map.dir(), nodes, {}, b); });
    ASSERT_TRUE(done) << done.error().message();
    // Three reported nodes make four edits, since house|wall matches two elements.
    EXPECT_EQ(done->done, 4u);
    EXPECT_EQ(done->summary, "clip distance set on 4 nodes");
    std::string expected =
        test::replaced_first(std::string(kClipI3d), "clipDistance=\"1000000\"", "clipDistance=\"300\"");
    expected = test::replaced_first(expected, "clipDistance=\" 5000 \"", "clipDistance=\"300\"");
    expected = test::replaced_first(expected, "clipDistance=\"far\"", "clipDistance=\"300\"");
    expected = test::replaced_first(expected, "<Light name=\"lamp\" clipDistance=\"200\"/>",
                                    "<Light name=\"lamp\" clipDistance=\"75\"/>");
    // The whole text is compared, so the untouched door and glow, the spacing and the CRLF line
    // ends must come through byte for byte.
    EXPECT_EQ(map.read("maps/house.i3d"), expected);
    // Four edits in one file leave a single backup entry.
    EXPECT_EQ(map.recorded(), std::vector<std::string>{"maps/house.i3d"});
}

TEST(FileFixClip, AnElementWithoutTheAttributeGetsIt) {
    test::FileFixMap map;
    // A missing attribute counts as over the limit. It is added after the existing attributes,
    // just before the closing slash.
    map.write("a.i3d", "<i3D><Scene><Shape name=\"s\"/></Scene></i3D>");
    const std::vector<ClipDistanceNode> nodes = {reported("s", false, "a.i3d")};
    const auto done = map.apply([&](Backup& b) { return apply_clip(map.dir(), nodes, {}, b); });
    ASSERT_TRUE(done);
    EXPECT_EQ(done->summary, "clip distance set on 1 node");
    EXPECT_EQ(map.read("a.i3d"), "<i3D><Scene><Shape name=\"s\" clipDistance=\"300\"/></Scene></i3D>");
}

TEST(FileFixClip, PathsOutsideTheMapAreNeverRead) {
    test::FileFixMap map;
    // The file exists, can be parsed and has a node far over the limit, so the path leaving the
    // map folder is the sole reason to skip it. The note is the same as for a file that is gone.
    map.write("../outside.i3d", "<i3D><Scene><Shape name=\"s\" clipDistance=\"9000\"/></Scene></i3D>");
    const std::vector<ClipDistanceNode> nodes = {reported("s", false, "../outside.i3d")};
    const ClipScan scan = fix_clip(map.dir(), nodes, {});
    EXPECT_TRUE(scan.step.items.empty());
    EXPECT_EQ(path_bar_notes(scan.step.skipped),
              std::vector<std::string>{"../outside.i3d | s: the i3d is not where it was when the TestRunner ran"});
}

}  // namespace
}  // namespace vrn
