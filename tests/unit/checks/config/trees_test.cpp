/*
 * Runs check_tree_types on maps whose tree types stand in a list file, in map.xml itself or in the
 * game's data, and compares the findings as rows of severity, section, file and text. Each map is
 * built by SectionMap in a temporary folder and passed through run_trees once. The file named in a
 * row shows where the tree types were read from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_section_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::SectionMap;
using test::TempDir;
using Lines = std::vector<std::string>;

// The map is not const because the check adds its findings to the map's context.
Lines run_trees(SectionMap& map) {
    ConfigCheckContext& ctx = map.context();
    check_tree_types(ctx);
    return test::finding_rows(ctx.findings);
}

// A list file is read only under this root and parent element; the last test shows one with
// another root being passed over.
std::string tree_list(std::string_view tree_types) {
    return "<map><treeTypes>" + std::string(tree_types) + "</treeTypes></map>";
}

// A tree type gives at most one finding. Missing attributes are looked for first, and the split
// type is compared with the known ones only when all attributes are there.
TEST(ConfigTreesTest, TreeTypesTheGameIgnoresAreNamed) {
    struct Case {
        std::string tree_type;
        std::string finding;  // empty: none
    };
    // Leaves name and splitType to the cases, so that each can spoil exactly one of them.
    const std::string good = "title=\"Oak\" growthTimeHours=\"20\"";
    // The name PALM is fine with a known split type, so only the split type is looked up, not the
    // name. In the case without growthTimeHours the split type "x" is unknown too, but the missing
    // attribute hides that.
    const Case cases[] = {
        {"<treeType name=\"OAK2\" " + good + " splitType=\"oak\"/>", ""},
        {"<treeType name=\"PALM\" " + good + " splitType=\"PinusSylvestris\"/>", ""},
        // Only the first missing attribute is reported.
        {"<treeType growthTimeHours=\"1\"/>",
         "A tree type has no name: the game ignores it (\"Missing 'name' attribute for treeType\")."},
        {"<treeType name=\"PALM\" title=\"Palm\" splitType=\"x\"/>",
         "Tree type PALM has no growthTimeHours: the game ignores it (\"Missing 'growthTimeHours' attribute for "
         "treeType\")."},
        {"<treeType name=\"PALM\" " + good + "/>",
         "Tree type PALM has no splitType: the game ignores it (\"Missing 'splitType' attribute for treeType\")."},
        {"<treeType name=\"PALM\" " + good + " splitType=\"PALM\"/>",
         "Tree type PALM has split type \"PALM\", which the game does not know: it ignores the tree type "
         "(\"SplitType ... not defined for treeType\")."},
        // The value is not trimmed.
        {"<treeType name=\"PALM\" " + good + " splitType=\" oak\"/>",
         "Tree type PALM has split type \" oak\", which the game does not know: it ignores the tree type "
         "(\"SplitType ... not defined for treeType\")."},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, so no list file of an earlier case is left in it.
        TempDir dir;
        SectionMap map(dir.path(), "<treeTypes filename=\"maps/trees.xml\"/>",
                       {{"maps/trees.xml", tree_list(c.tree_type)}});
        EXPECT_EQ(run_trees(map), c.finding.empty() ? Lines{} : Lines{"warning|Trees|maps/trees.xml|" + c.finding})
            << c.tree_type;
    }
}

// Without a filename the entries inside map.xml are used, and the findings name that file. They
// follow the order of the entries: A lacks a title and more, but only the title is reported.
TEST(ConfigTreesTest, TreeTypesWrittenInMapXmlAreCheckedThere) {
    TempDir dir;
    SectionMap map(dir.path(), "<treeTypes><treeType name=\"A\"/><treeType/></treeTypes>");
    EXPECT_EQ(run_trees(map),
              (Lines{"warning|Trees|maps/map.xml|Tree type A has no title: the game ignores it (\"Missing 'title' "
                     "attribute for treeType\").",
                     "warning|Trees|maps/map.xml|A tree type has no name: the game ignores it (\"Missing 'name' "
                     "attribute for treeType\")."}));
}

TEST(ConfigTreesTest, ListsOfTheGameOrUnderAnotherRootAreNotChecked) {
    TempDir dir;
    // A nameless tree type is reported wherever a list is checked, so silence below means that the
    // list was not judged.
    const std::string bad = tree_list("<treeType/>");
    // The tree types are in the usual nesting, but the root is treeTypes instead of map.
    SectionMap other_root(dir.path(), "<treeTypes filename=\"maps/trees.xml\"/>",
                          {{"maps/trees.xml", "<treeTypes><treeTypes><treeType/></treeTypes></treeTypes>"}});
    EXPECT_TRUE(run_trees(other_root).empty());
    SectionMap game(dir.path(), "<treeTypes filename=\"$data/maps/maps_treeTypes.xml\"/>");
    // The game folder is given, so the list can be found. It stays unreported because it belongs
    // to the game and not to the map.
    game.with_game({{"data/maps/maps_treeTypes.xml", bad}});
    EXPECT_TRUE(run_trees(game).empty());
    // A named file that cannot be had is not replaced by map.xml's own content.
    SectionMap missing(dir.path(), "<treeTypes filename=\"maps/gone.xml\"><treeType/></treeTypes>");
    EXPECT_TRUE(run_trees(missing).empty());
}

}  // namespace
}  // namespace vrn
