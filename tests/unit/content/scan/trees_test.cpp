/*
 * Writes small tree lists into temporary map folders, scans them and compares the items that come
 * out. In the tests that scan, a StepMap writes the map files, its context goes to
 * scan_tree_items, and the items are appended to a vector the test owns. A game folder, when
 * given, supplies the names to leave out. The last test needs no folder and feeds parsed elements
 * straight to tree_detail.
 */
#include "core/content/scan/trees.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/xml/xml.hpp"
#include "support/content/content_step_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;

// The entries are picked by edge case: gameOnly has stages only below $data and gives no item,
// pine is padded with spaces and repeats a file, the second Birch repeats a name exactly, BIRCH
// differs from it in letter case alone, and the last two have a blank or no name and give no item.
constexpr std::string_view kTreeList = R"(<map>
    <treeTypes>
        <treeType name="oak" title="Oak"><stage filename="maps/trees/oak.i3d"/></treeType>
        <treeType name="gameOnly"><stage filename="$data/maps/trees/x.i3d"/><stage filename="$data/maps/trees/y.i3d"/></treeType>
        <treeType name=" pine " title=" Pine tree " growthTimeHours=" 96 ">
            <stage filename="maps/trees/pine1.i3d"/><stage filename="maps/trees/pine2.i3d"/>
            <stage filename="maps/trees/pine1.i3d"/><stage filename="maps/trees/pine1.i3d"/>
            <stage filename="maps/trees/pine1.i3d"/>
        </treeType>
        <treeType name="Birch" growthTimeHours="  "><stage filename="maps/trees/birch.i3d"/><stage/></treeType>
        <treeType name="BIRCH"><variants><stage filename="maps/trees/birch.i3d"/></variants></treeType>
        <treeType name="Birch"><stage filename="maps/trees/pine2.i3d"/></treeType>
        <treeType name="  " ><stage filename="maps/trees/birch.i3d"/></treeType>
        <treeType><stage filename="maps/trees/birch.i3d"/></treeType>
    </treeTypes>
</map>
)";

// Only pine1 has a .shapes companion, and no stage names it, so finding it in an item's files
// shows that the scan adds it.
const std::vector<test::TreeFile> kTreeFiles = {
    {"maps/trees.xml", kTreeList},      {"maps/trees/oak.i3d", "<i3D/>"},
    {"maps/trees/pine1.i3d", "<i3D/>"}, {"maps/trees/pine1.i3d.shapes", "shapes"},
    {"maps/trees/pine2.i3d", "<i3D/>"}, {"maps/trees/birch.i3d", "<i3D/>"},
};

constexpr std::string_view kGameTrees =
    R"(<map><treeTypes><treeType name=" OAK "/><treeType name="SPRUCE"/></treeTypes></map>)";

std::vector<std::string> keys(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items) out.push_back(item.key);
    return out;
}

TEST(TreeItems, NewTreeTypesUsingMapFilesBecomeItems) {
    TempDir dir;
    test::write_bytes(dir / "game/data/maps/maps_treeTypes.xml", kGameTrees);
    test::StepMap map(dir / "map", R"(<treeTypes filename="maps/trees.xml"/>)", kTreeFiles, dir / "game");
    ScanContext ctx = map.context();
    std::vector<Item> items;
    ASSERT_TRUE(scan_tree_items(ctx, items));
    // The game's OAK is left out in any letter case; the duplicate test keeps the letter case.
    ASSERT_EQ(keys(items), (std::vector<std::string>{"tree:pine", "tree:Birch", "tree:BIRCH"}));

    const Item& pine = items[0];
    EXPECT_EQ(pine.kind, "tree");
    EXPECT_EQ(pine.name, "pine");
    EXPECT_EQ(pine.title, "Pine tree");
    EXPECT_EQ(pine.group, "tree");
    // The count is one less than the stage elements: pine has five, so four. The padded time is
    // trimmed.
    EXPECT_EQ(pine.detail, "4 growth stages, fully grown after 96 hours");
    EXPECT_EQ(pine.files, (std::vector<std::string>{"maps/trees/pine1.i3d", "maps/trees/pine1.i3d.shapes",
                                                    "maps/trees/pine2.i3d"}));
    ASSERT_EQ(pine.edits.size(), 1u);
    const auto& edit = std::get<edit::Child>(pine.edits[0]);
    EXPECT_EQ(edit.doc, DocKind::Trees);
    EXPECT_EQ(edit.parent, std::vector<Step>{Step("treeTypes")});
    EXPECT_EQ(edit.ids, std::vector<std::string>{"name"});
    EXPECT_FALSE(edit.requires_tag);
    // The snippet is the element's source text, so the spaces that item.name lost are still here,
    // and so is the indentation before the closing tag.
    EXPECT_TRUE(edit.xml.starts_with(R"(<treeType name=" pine ")"));
    EXPECT_TRUE(edit.xml.ends_with("<stage filename=\"maps/trees/pine1.i3d\"/>\n        </treeType>"));

    // Birch has two stages, one without a file, and both count; its blank growth time adds nothing
    // to the text.
    EXPECT_EQ(items[1].detail, "1 growth stage");
    EXPECT_EQ(items[1].title, "");
    EXPECT_EQ(items[1].files, std::vector<std::string>{"maps/trees/birch.i3d"});
    // BIRCH's stage sits inside variants, which is enough for an item but does not count as a
    // direct stage.
    EXPECT_EQ(items[2].detail, "0 growth stages");
}

TEST(TreeItems, WithoutAGameFolderEveryTreeTypeIsNew) {
    TempDir dir;
    test::StepMap map(dir.path(), R"(<treeTypes filename="maps/trees.xml"/>)", kTreeFiles);
    ScanContext ctx = map.context();
    std::vector<Item> items;
    ASSERT_TRUE(scan_tree_items(ctx, items));
    EXPECT_EQ(keys(items), (std::vector<std::string>{"tree:oak", "tree:pine", "tree:Birch", "tree:BIRCH"}));
    // A second run over the same list makes nothing twice.
    ASSERT_TRUE(scan_tree_items(ctx, items));
    EXPECT_EQ(items.size(), 4u);
}

TEST(TreeItems, ATreeListInsideTheMapXmlIsRead) {
    TempDir dir;
    // kTreeFiles still holds maps/trees.xml, but this map XML does not point to it, so elm is the
    // sole item.
    test::StepMap map(
        dir.path(),
        R"(<treeTypes><treeType name="elm"><stage filename="maps/trees/birch.i3d"/></treeType></treeTypes>)",
        kTreeFiles);
    ScanContext ctx = map.context();
    std::vector<Item> items;
    ASSERT_TRUE(scan_tree_items(ctx, items));
    ASSERT_EQ(keys(items), std::vector<std::string>{"tree:elm"});
    EXPECT_EQ(items[0].files, std::vector<std::string>{"maps/trees/birch.i3d"});
}

TEST(TreeItems, AMalformedListFailsAnUnreadableGameListDoesNot) {
    TempDir dir;
    test::write_bytes(dir / "game/data/maps/maps_treeTypes.xml", "<map><treeTypes>");
    test::StepMap map(dir / "map", R"(<treeTypes filename="maps/trees.xml"/>)",
                      {{"maps/trees.xml", "<map><treeTypes><treeType name=\"oak\"></treeTypes></map>"}}, dir / "game");
    // The cut-off game list counts as no names, so the scan goes on to the map's own list, where
    // the mismatched tag ends it with an error.
    EXPECT_TRUE(base_tree_names(map.env).empty());
    ScanContext ctx = map.context();
    std::vector<Item> items;
    auto done = scan_tree_items(ctx, items);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().message().starts_with("XML: maps/trees.xml: ")) << done.error().message();
}

TEST(TreeDetail, CountsDirectStagesAndTakesTheGrowthTimeAsWritten) {
    // One stage and no stage both give 0, so the count does not drop below zero. In the last case
    // the nested stages and the capitalised Stage are ignored, which leaves one: 1 - 1 = 0. The
    // time is copied as text, so "about 5" passes.
    const struct {
        std::string_view xml, detail;
    } cases[] = {
        {R"(<treeType growthTimeHours="120"><stage/><stage/><stage/><stage/><stage/></treeType>)",
         "4 growth stages, fully grown after 120 hours"},
        {R"(<treeType growthTimeHours="about 5"><stage/><stage/></treeType>)",
         "1 growth stage, fully grown after about 5 hours"},
        {R"(<treeType><stage/></treeType>)", "0 growth stages"},
        {R"(<treeType growthTimeHours=""/>)", "0 growth stages"},
        {R"(<treeType><stage/><x><stage/><stage/></x><Stage/></treeType>)", "0 growth stages"},
    };
    for (const auto& c : cases) {
        auto doc = parse_xml(c.xml, "t");
        ASSERT_TRUE(doc);
        EXPECT_EQ(tree_detail(doc->root()), c.detail) << c.xml;
    }
}

}  // namespace
}  // namespace vrn
