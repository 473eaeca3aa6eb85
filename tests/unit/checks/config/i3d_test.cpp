/*
 * Checks what check_map_i3d_and_collectibles gathers from the map i3d and how it compares the
 * collectible nodes there with the collectibles file that map.xml names. The helpers build both
 * sides as text: nodes with user attributes for the i3d, and <collectible> elements for the list.
 * A SectionMap writes them to a temporary folder, and run_i3d returns the findings together with
 * the gathered facts. The tests go through the scene facts first, then the limit on the list,
 * broken entries, entries without a node, and files that belong to the game or cannot be read.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_section_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::SectionMap;
using test::TempDir;
using test::user_attribute_xml;
using Lines = std::vector<std::string>;

// The onCreate value is what marks a node as a collectible. With nullopt the name attribute is
// absent, which the check counts as a nameless collectible and not as one with an empty name.
std::string collectible_node(std::string_view node_id, std::optional<std::string_view> name) {
    test::UserAttributePairs attributes = {{"onCreate", "Collectible.onCreate"}};
    if (name) attributes.emplace_back("name", std::string(*name));
    return user_attribute_xml(node_id, attributes);
}

// A map i3d with one collectible node per name (none: a node without a name attribute).
std::string i3d_with_collectibles(const std::vector<std::optional<std::string>>& names) {
    // Each node is written in two places, as a shape in the scene and as a block of user
    // attributes, and the shared id ties them together. The shapes are called collectible0,
    // collectible1 and so on, unlike the names under test, so a check that took the shape's name
    // by mistake would fail.
    std::string scene;
    std::string attributes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string id = std::to_string(100 + i);
        scene += fmt::format("<Shape name=\"collectible{}\" nodeId=\"{}\"/>", i, id);
        attributes += collectible_node(id, names[i] ? std::optional<std::string_view>(*names[i]) : std::nullopt);
    }
    return test::map_i3d_xml(scene, attributes);
}

// A collectibles file with the group "Gold" and the given <collectible> elements.
std::string collectibles_file(std::string_view collectibles) {
    // "Gold" is the only group defined, so an element with any other group, even "gold", refers to
    // one that does not exist.
    return fmt::format("<collectibles><group name=\"Gold\"/>{}</collectibles>", collectibles);
}

std::string gold(std::string_view name) { return fmt::format("<collectible name=\"{}\" group=\"Gold\"/>", name); }

struct I3dRun {
    Lines findings;
    MapI3dFacts facts;
};

// The facts have to be fetched before the rows are built, because the same call adds the findings
// to the context. The rows include the area, so expected lines read severity|area|file|text.
I3dRun run_i3d(SectionMap& map) {
    ConfigCheckContext& ctx = map.context();
    MapI3dFacts facts = check_map_i3d_and_collectibles(ctx);
    return {test::finding_rows(ctx.findings), std::move(facts)};
}

TEST(ConfigMapI3dTest, TheScenesSpecialNodesAreGathered) {
    // Node 13 lies inside node 10, so one placeable sits within another, and node 20 has no name.
    // Node 30 is a plain group around the collectibles.
    const std::string scene =
        "<TransformGroup name=\"placeables\" nodeId=\"1\">"
        "  <TransformGroup name=\"farmHouse\" nodeId=\"10\">"
        "    <TransformGroup name=\"inner\" nodeId=\"11\"><Shape name=\"mesh\" nodeId=\"12\"/>"
        "      <TransformGroup name=\"nestedShed\" nodeId=\"13\"><Shape nodeId=\"14\"><Shape nodeId=\"15\"/></Shape>"
        "      </TransformGroup></TransformGroup>"
        "  </TransformGroup>"
        "  <TransformGroup nodeId=\"20\"><Note/><TransformGroup nodeId=\"21\"/><Shape nodeId=\"22\"><Shape nodeId=\"23\"/>"
        "  </Shape></TransformGroup>"
        "</TransformGroup>"
        "<TransformGroup name=\"collectibles\" nodeId=\"30\"><Shape nodeId=\"31\"/><Shape nodeId=\"32\"/>"
        "  <Shape nodeId=\"33\"/><Shape nodeId=\"34\"/></TransformGroup>"
        "<TransformGroup name=\"holder\" nodeId=\"40\"/><Shape name=\"holder2\" nodeId=\"41\"/>";
    const std::string placeable = "Placeable.onCreate";
    const std::string material = "MaterialUtil.onCreateBaseMaterial";
    // Node 10 has two attribute blocks, and the uniqueId of the later one, "house", replaces
    // "old". Nodes 32 and 33 share the name A. Node 41 has the onCreate of a material holder but
    // no materialName, so it adds no material.
    const std::string attributes =
        user_attribute_xml("10", {{"onCreate", placeable}, {"uniqueId", "old"}, {"xmlFilename", "p/house.xml"}}) +
        user_attribute_xml("10", {{"uniqueId", "house"}}) + user_attribute_xml("13", {{"onCreate", placeable}}) +
        user_attribute_xml("20", {{"onCreate", placeable}, {"uniqueId", ""}}) + collectible_node("31", "B") +
        collectible_node("32", "A") + collectible_node("33", "A") + collectible_node("34", std::nullopt) +
        user_attribute_xml("40", {{"onCreate", material}, {"materialName", "fillPlane"}}) +
        user_attribute_xml("41", {{"onCreate", material}}) +
        // Attributes without a value, nodes the scene does not have, nodes outside the scene.
        "<UserAttribute nodeId=\"30\"><Attribute name=\"onCreate\"/></UserAttribute>" +
        user_attribute_xml("99", {{"onCreate", placeable}}) + user_attribute_xml("98", {{"onCreate", placeable}});
    TempDir dir;
    std::string i3d = test::map_i3d_xml(scene, attributes);
    // Puts node 98 in front of the scene. It has the attributes of a placeable but must not be
    // gathered, just like node 99, which does not exist at all.
    i3d.insert(i3d.find("<Scene>"), "<TransformGroup name=\"outside\" nodeId=\"98\"/>");
    SectionMap map(dir.path(), "", {{"maps/map.i3d", i3d}});
    const I3dRun run = run_i3d(map);
    // Placeables come in the order of the scene. A node without a name is shown as "?". A missing
    // uniqueId stays nullopt while an empty one stays an empty string, so the two can be told
    // apart. Only nestedShed, the one inside another placeable, has the first flag set.
    const std::vector<PreplacedPlaceable> placeables = {
        {"farmHouse", "house", "p/house.xml", false, true},
        {"nestedShed", std::nullopt, std::nullopt, true, true},
        {"?", "", std::nullopt, false, false},
    };
    EXPECT_EQ(run.facts.placeables, placeables);
    EXPECT_EQ(run.facts.materials, std::vector<std::string>{"fillPlane"});
    // The named nodes are B, A and A, and the set keeps two names. That is why the finding below
    // speaks of 2 collectibles and not of 3.
    EXPECT_EQ(run.facts.collectible_names, (ConfigNameSet{"A", "B"}));
    EXPECT_EQ(run.facts.nameless_collectibles, 1u);
    // No collectibles file: the named nodes are counted once each, the nameless one is not mentioned.
    EXPECT_EQ(run.findings,
              Lines{"error|Collectibles|maps/map.xml|The map i3d has 2 collectibles, but map.xml names no collectibles "
                    "file: the game logs \"Collectible with name ... is unknown\" for each and none can be collected. "
                    "Add <collectibles filename=\"...\"/> to map.xml."});
}

TEST(ConfigMapI3dTest, AMapI3dThatCannotBeReadGivesNoFacts) {
    // The first text is XML that breaks off, the second is well formed but has no <Scene>. Both
    // count as unreadable, and the section adds no finding about it.
    for (const std::string_view i3d : {"<i3D><Scene>", "<i3D><Shape nodeId=\"1\"/></i3D>"}) {
        TempDir dir;
        SectionMap map(dir.path(), "", {{"maps/map.i3d", i3d}});
        const I3dRun run = run_i3d(map);
        EXPECT_TRUE(run.findings.empty());
        EXPECT_TRUE(run.facts.placeables.empty() && run.facts.collectible_names.empty());
    }
}

TEST(ConfigCollectiblesTest, TheGameReadsAtMost255Collectibles) {
    // The two counts lie on either side of the limit: 255 lists c0 to c254 and passes, 256 adds
    // c255, which is one too many.
    for (const std::size_t count : {255u, 256u}) {
        TempDir dir;
        std::string collectibles;
        for (std::size_t i = 0; i < count; ++i) collectibles += gold(fmt::format("c{}", i));
        // Every listed one has its node, and c255 one besides.
        std::vector<std::optional<std::string>> nodes;
        // The bound is 255 inclusive, so there are 256 nodes in both runs. Every listed entry thus
        // has a node, and no finding about missing nodes gets in the way.
        for (std::size_t i = 0; i <= 255; ++i) nodes.emplace_back(fmt::format("c{}", i));
        SectionMap map(dir.path(), "<collectibles filename=\"maps/collectibles.xml\"/>",
                       {{"maps/collectibles.xml", collectibles_file(collectibles)},
                        {"maps/map.i3d", i3d_with_collectibles(nodes)}});
        // c255 is reported in both runs for different reasons: with 255 entries it is not in the
        // file, with 256 it is there but cut off by the limit. Only the second run adds the
        // warning.
        const Lines expected =
            count == 255
                ? Lines{"error|Collectibles|maps/map.i3d|The map i3d has a collectible that maps/collectibles.xml does "
                        "not list: c255. The game logs \"Collectible with name ... is unknown\" and it cannot be "
                        "collected. Give the nodes names from the file, or add them to it."}
                : Lines{"warning|Collectibles|maps/collectibles.xml|There are more than 255 collectibles: the game "
                        "ignores the rest (\"No more than 255 collectibles are supported\").",
                        "error|Collectibles|maps/map.i3d|The map i3d has a collectible that maps/collectibles.xml does "
                        "not list: c255. The game logs \"Collectible with name ... is unknown\" and it cannot be "
                        "collected. Give the nodes names from the file, or add them to it."};
        // With 255 the node c255 is simply not in the file.
        EXPECT_EQ(run_i3d(map).findings, expected) << count;
    }
}

TEST(ConfigCollectiblesTest, TheGameStopsAtTheFirstBrokenCollectible) {
    struct Case {
        std::string third;
        std::string finding;
    };
    // Each row breaks the third entry in another way. The last one differs from the defined group
    // only in case, which shows that group names are compared exactly.
    const Case cases[] = {
        {"<collectible group=\"Gold\"/>",
         "Collectible 3 has no name: the game stops reading the collectibles there (\"Collectible has no name\")."},
        {"<collectible name=\"c3\"/>",
         "Collectible c3 has no group: the game stops reading the collectibles there, so it and the ones after it "
         "cannot be collected (\"Collectible has no group\")."},
        {"<collectible name=\"c3\" group=\"gold\"/>",
         "Collectible c3 has group \"gold\", which is not defined: the game stops reading the collectibles there, so "
         "it and the ones after it cannot be collected (\"Collectible has no group\")."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Reading stops at the third entry, so only c1 and c2 count as listed. The nodes c4 and c5
        // are therefore both unknown, c4 although it stands later in the file. c2 is listed
        // without a node, and c3 is not named in that warning because it was not taken in. The two
        // nameless nodes make up the finding with the count 2.
        SectionMap map(dir.path(), "<collectibles filename=\"maps/collectibles.xml\"/>",
                       {{"maps/collectibles.xml", collectibles_file(gold("c1") + gold("c2") + c.third + gold("c4"))},
                        {"maps/map.i3d", i3d_with_collectibles({"c1", "c4", "c5", std::nullopt, std::nullopt})}});
        EXPECT_EQ(run_i3d(map).findings,
                  (Lines{"error|Collectibles|maps/collectibles.xml|" + c.finding,
                         "error|Collectibles|maps/map.i3d|2 in the map i3d collectibles have no 'name' user attribute: "
                         "the game ignores them (\"Collectible has no 'name' defined\").",
                         "error|Collectibles|maps/map.i3d|The map i3d has collectibles that maps/collectibles.xml does "
                         "not list: c4, c5. The game logs \"Collectible with name ... is unknown\" and they cannot be "
                         "collected. Give the nodes names from the file, or add them to it.",
                         "warning|Collectibles|maps/collectibles.xml|maps/collectibles.xml lists a collectible the map "
                         "i3d has no node for: c2. It cannot be found in the game. Place it on the map, or take it out "
                         "of the list."}))
            << c.third;
    }
}

// A list copied from the base game into a map whose i3d has none of its nodes: the check names the
// entries that cannot be found. Without a readable map i3d nothing is known to be missing.
TEST(ConfigCollectiblesTest, EntriesWithoutANodeInTheMapI3dAreReported) {
    struct Case {
        const char* name;
        std::string i3d;
        Lines findings;
    };
    // The first row has a readable i3d without collectible nodes, so all three entries are
    // missing. The last row has an i3d that does not parse: the result is no finding instead of
    // three missing entries, since an unread scene proves nothing about its nodes.
    const Case cases[] = {
        {"none of the nodes",
         i3d_with_collectibles({}),
         {"warning|Collectibles|maps/collectibles.xml|maps/collectibles.xml lists 3 collectibles the map i3d has no "
          "node for: c1, c2, c3. They cannot be found in the game. Place them on the map, or take them out of the "
          "list."}},
        {"one missing",
         i3d_with_collectibles({"c1", "c3"}),
         {"warning|Collectibles|maps/collectibles.xml|maps/collectibles.xml lists a collectible the map i3d has no "
          "node for: c2. It cannot be found in the game. Place it on the map, or take it out of the list."}},
        {"all there", i3d_with_collectibles({"c1", "c2", "c3"}), {}},
        {"unreadable map i3d", "<i3D", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SectionMap map(dir.path(), "<collectibles filename=\"maps/collectibles.xml\"/>",
                       {{"maps/collectibles.xml", collectibles_file(gold("c1") + gold("c2") + gold("c3"))},
                        {"maps/map.i3d", c.i3d}});
        EXPECT_EQ(run_i3d(map).findings, c.findings) << c.name;
    }
}

TEST(ConfigCollectiblesTest, TheGamesFileStopsQuietly) {
    TempDir dir;
    // The spaces around the file name are deliberate. The path is still resolved, and the message
    // shows it without them.
    SectionMap map(dir.path(), "<collectibles filename=\" $data/maps/collectibles.xml \"/>",
                   {{"maps/map.i3d", i3d_with_collectibles({"c1", "c2", std::nullopt})}});
    // Gives the map a game folder, without which the $data path could not be resolved; it has to
    // happen before the run. The entry without a name ends the list after c1, so c2 counts as
    // unlisted. The broken entry itself is not reported, as the file belongs to the game and the
    // map's author cannot correct it.
    map.with_game({{"data/maps/collectibles.xml", collectibles_file(gold("c1") + "<collectible/>" + gold("c2"))}});
    EXPECT_EQ(run_i3d(map).findings,
              (Lines{"error|Collectibles|maps/map.i3d|1 in the map i3d collectible has no 'name' user attribute: the "
                     "game ignores it (\"Collectible has no 'name' defined\").",
                     "error|Collectibles|maps/map.i3d|The map i3d has a collectible that $data/maps/collectibles.xml "
                     "does not list: c2. The game logs \"Collectible with name ... is unknown\" and it cannot be "
                     "collected. Give the nodes names from the file, or add them to it."}));
}

TEST(ConfigCollectiblesTest, ACollectiblesFileThatCannotBeReadEndsTheSection) {
    // The three names stand for a file that does not exist, one that does not parse, and one in
    // the game folder when no game folder is set. The i3d also has a nameless node, which would
    // otherwise be reported, so an empty result shows that the whole section ends.
    for (const std::string_view filename : {"maps/gone.xml", "maps/broken.xml", "$data/maps/collectibles.xml"}) {
        TempDir dir;
        SectionMap map(
            dir.path(), "<collectibles filename=\"" + std::string(filename) + "\"/>",
            {{"maps/broken.xml", "<collectibles>"}, {"maps/map.i3d", i3d_with_collectibles({"c1", std::nullopt})}});
        EXPECT_TRUE(run_i3d(map).findings.empty()) << filename;
    }
}

}  // namespace
}  // namespace vrn
