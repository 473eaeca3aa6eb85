/*
 * Checks how trees in a map are recognised, how far they are drawn, and how changed clip distances
 * are written back, from single XML nodes up to the JSON commands. The first tests parse inline
 * snippets. ClipMap then writes a small map and a game folder to a temporary directory before a
 * test, and files() feeds them to the collection and the scan. TreeClipCommands builds on that
 * fixture by saving settings and a library entry, so the commands reach the same map by its id.
 * Expected numbers in the later tests depend on one another, since they describe the same eight
 * placed trees.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/settings.hpp"
#include "core/world/trees/trees.hpp"
#include "core/world/trees/json.hpp"
#include "support/system/fileopfault.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"
#include "support/world/tree_maps.hpp"
#include "support/app/json_call.hpp"
#include "support/formats/parsed_xml.hpp"
#include "support/world/text_edits.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// ---- reading single nodes ----

using test::parsed_xml;

TEST(TreeNodeReading, ClipDistancesCountOnlyWhenPositiveAndFinite) {
    // Surrounding blanks and exponents are accepted. Zero, negative numbers, infinities, NaN, hex
    // and plain text read the same as a missing attribute, so code using node_clip has just two
    // cases to handle: no limit, or a positive finite one.
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {R"(<Shape clipDistance=" 800 "/>)", 800.0},
        {R"(<Shape clipDistance="1e3"/>)", 1000.0},
        {R"(<Shape clipDistance="0"/>)", std::nullopt},
        {R"(<Shape clipDistance="-5"/>)", std::nullopt},
        {R"(<Shape clipDistance="abc"/>)", std::nullopt},
        {R"(<Shape clipDistance="inf"/>)", std::nullopt},
        {R"(<Shape clipDistance="nan"/>)", std::nullopt},
        {R"(<Shape clipDistance="0x10"/>)", std::nullopt},
        {R"(<Shape/>)", std::nullopt},
    };
    for (const auto& [text, clip] : cases) {
        const XmlDocument doc = parsed_xml(text);
        EXPECT_EQ(node_clip(doc.root()), clip) << text;
    }
}

TEST(TreeNodeReading, SplitShapesAndTreeNodes) {
    // A split type has to be a whole number above zero on a Shape element. A leading plus and
    // blanks are tolerated, a lone plus is not, and 4294967296 is refused because it is one more
    // than an unsigned 32-bit number can hold. The Group row shows that the element name counts as
    // well as the attribute.
    const std::pair<std::string_view, bool> splits[] = {
        {R"(<Shape splitType="+5"/>)", true}, {R"(<Shape splitType=" 7 "/>)", true},
        {R"(<Shape splitType="0"/>)", false}, {R"(<Shape splitType="-1"/>)", false},
        {R"(<Shape splitType="+"/>)", false}, {R"(<Shape splitType="4294967296"/>)", false},
        {R"(<Group splitType="3"/>)", false},
    };
    // The parsed document is a temporary that lives until the end of the full expression, so the
    // root taken from it stays valid during the call.
    for (const auto& [text, split] : splits) EXPECT_EQ(is_split_shape(parsed_xml(text).root()), split) << text;

    // The child count matters when lodDistance is missing: five children are refused and four
    // accepted. With the attribute present, even at 0, the same five children pass. A node without
    // a split shape fails although its child is named like a tree stage.
    const std::string five_children = R"(<TransformGroup><Shape splitType="1"/><a/><b/><c/><d/></TransformGroup>)";
    const std::string with_lod =
        R"(<TransformGroup lodDistance="0"><Shape splitType="1"/><a/><b/><c/><d/></TransformGroup>)";
    const std::string four_children = R"(<TransformGroup><Shape splitType="1"/><a/><b/><c/></TransformGroup>)";
    const std::string no_split = R"(<TransformGroup><Shape name="oak_stage3_LOD0"/></TransformGroup>)";
    EXPECT_FALSE(is_tree_node(parsed_xml(five_children).root()));
    EXPECT_TRUE(is_tree_node(parsed_xml(with_lod).root()));
    EXPECT_TRUE(is_tree_node(parsed_xml(four_children).root()));
    EXPECT_FALSE(is_tree_node(parsed_xml(no_split).root()));
}

TEST(TreeNodeReading, StageNamesAndTreeFileNames) {
    // The LOD suffix is cut off, with or without its underscore and number, so that the levels of
    // one stage share a name. Text after the suffix, a leading digit or a missing stage part gives
    // no name instead of a partial one.
    EXPECT_EQ(stage_name("birch_stage3_LOD1"), "birch_stage3");
    EXPECT_EQ(stage_name("pine_stage_05LOD"), "pine_stage_05");
    EXPECT_EQ(stage_name("oak_stage3"), "oak_stage3");
    EXPECT_EQ(stage_name("Birch3"), std::nullopt);
    EXPECT_EQ(stage_name("3oak_stage1"), std::nullopt);
    EXPECT_EQ(stage_name("oak_stage3_LOD1x"), std::nullopt);

    // Both kinds of slash end the folder part. The extension is removed in all lower or all upper
    // case; the mixed ".I3d" stays part of the name.
    EXPECT_EQ(tree_file_name("$data/maps/trees/oak/oak.i3d"), "oak");
    EXPECT_EQ(tree_file_name("trees\\Elm.I3D"), "Elm");
    EXPECT_EQ(tree_file_name("ash.I3d"), "ash.I3d");
}

TEST(TreeNodeReading, PartsCarryTheirRoleLabelAndInheritedClip) {
    const XmlDocument doc = parsed_xml(
        R"(<TransformGroup><Shape name="trunk" splitType="1"/><TransformGroup name="lod0" clipDistance="500">)"
        R"(<Shape clipDistance="900"/></TransformGroup><Shape name="leafShadow"/></TransformGroup>)");
    // The list leaves out the root and runs in document order, with nested nodes included, which
    // is why two direct children and one grandchild come before leafShadow at index 3.
    const auto parts = tree_parts(doc.root());
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].role, NodeRole::Physical);
    EXPECT_EQ(parts[1].label, "lod0");
    EXPECT_EQ(parts[1].role, NodeRole::Lod);
    // A nested node is labelled with the path leading to it, and the element name stands in when
    // it has no name of its own. Its own 900 and the 500 from lod0 are kept apart, so the row can
    // show both what is set and what limits it.
    EXPECT_EQ(parts[2].label, "lod0 \u203A Shape");
    EXPECT_FALSE(parts[2].is_part);
    EXPECT_EQ(parts[2].inherited, 500.0);
    EXPECT_EQ(parts[2].clip, 900.0);
    EXPECT_EQ(parts[3].role, NodeRole::Other);
}

// ---- the map fixture ----

class ClipMap : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so tmp has to stay above the two
    // paths built from it.
    test::TempDir tmp;
    fs::path map_dir = tmp / "FS25_ClipMap";
    fs::path game_dir = tmp / "game";

    // Runs before each test, so a test may overwrite or break the map's files without affecting
    // the next one.
    void SetUp() override { test::write_clip_map(map_dir, game_dir); }

    // Locates the files anew on each call. A test that rewrites the map on disk therefore has to
    // do so before calling this. Passing false leaves out the game folder, which makes paths
    // starting with $data impossible to resolve.
    MapFiles files(bool with_game = true) {
        auto located =
            locate_map_files(map_dir, with_game ? std::optional<fs::path>(game_dir) : std::nullopt, std::nullopt);
        EXPECT_TRUE(located) << located.error().message();
        return *located;
    }
    // A group is identified by its file and the position of its opening tag in the text. Any edit
    // that shifts the text before the tag makes the id stale, so text must match what the code
    // under test reads.
    std::string group_id(std::string_view file, std::string_view text, std::string_view needle) {
        return fmt::format("group:{}#{}", file, test::clip_offset(text, needle));
    }
};

TEST_F(ClipMap, CollectionReadsEveryI3dOnceAndFollowsTheMapsOwnFiles) {
    auto found = collect_placed_trees(files());
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->files, (std::vector<std::string>{"maps/map.i3d", "maps/forest.i3d"}));
    // Birch stays unread even with the game folder given, while pine is found there. An unreadable
    // tree file is listed and its placed tree is still collected.
    EXPECT_EQ(found->unread, (std::vector<std::string>{"$data/maps/trees/birch/birch.i3d"}));
    std::vector<std::string> names;
    for (const PlacedTree& tree : found->trees) names.push_back(tree.name);
    // Later siblings first, depth first; then the second file.
    EXPECT_EQ(names, (std::vector<std::string>{"birch_stage3", "willow", "birch", "pine", "oak", "oak", "oak", "oak"}));
    ASSERT_EQ(found->groups.size(), 3u);
    EXPECT_EQ(found->groups[1].path, "trees \u203A near");
    EXPECT_EQ(found->groups[2].clip, 900.0);
    // One tree file shared by every placed oak, from either file and either separator.
    const auto& oak = std::get<std::shared_ptr<const vrn::TreeFile>>(found->trees[4].nodes);
    EXPECT_EQ(oak.get(), std::get<std::shared_ptr<const vrn::TreeFile>>(found->trees[7].nodes).get());
    EXPECT_EQ(oak->path, "maps/trees/oak/oak.i3d");
    EXPECT_EQ(found->trees[7].groups, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(found->trees[6].groups, (std::vector<std::uint32_t>{0, 1}));
    // The tree lies in both groups 0 and 1, which allow 1500 and 600. The value kept is the
    // smaller one, since the tightest limit above a node decides.
    EXPECT_EQ(found->trees[6].above, 600.0);
}

TEST_F(ClipMap, WithoutAGameFolderGameTreesAreUnreadAndAMapI3dThatFailsFailsTheCollection) {
    auto found = collect_placed_trees(files(false));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->unread,
              (std::vector<std::string>{"$data/maps/trees/birch/birch.i3d", "$data/maps/trees/pine/pine.i3d"}));
    // An unclosed map file is treated differently from a missing tree file: the whole collection
    // fails, and the error names the file, because a partial list would look like a complete one.
    test::write_bytes(map_dir / "maps/map.i3d", "<i3D><Scene>");
    auto broken = collect_placed_trees(files());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, CoreError::Kind::Xml);
    EXPECT_NE(broken.error().message().find("maps/map.i3d"), std::string::npos);
}

TEST_F(ClipMap, ScanRowsTellHowFarEachKindAndGroupIsDrawn) {
    auto scan = scan_tree_clips(files());
    ASSERT_TRUE(scan) << scan.error().message();
    const Json json = *scan;
    std::vector<std::string> ids;
    // Kinds appear in the order their first tree was collected. The prefix tells what the kind is
    // grouped by: a stage shape, a tree node in the map, or a referenced tree file. The four oaks
    // fall together into one row.
    for (const Json& kind : json["trees"]) ids.push_back(kind["id"]);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"shape:birch_stage3", "tree:willow", "file:$data/maps/trees/birch/birch.i3d",
                                        "file:$data/maps/trees/pine/pine.i3d", "file:maps/trees/oak/oak.i3d"}));
    EXPECT_EQ(json["total"], 8);
    // Trees are counted here, not nodes. Pine has two nodes over the limit but adds one, as do
    // birch_stage3, willow and birch; oak adds none, which gives 4.
    EXPECT_EQ(json["over"], 4);
    EXPECT_EQ(json["unset"], 4);
    EXPECT_EQ(json["warn_at"], 1000);

    const Json& oak = json["trees"][4];
    // Comparing dumps also pins the key order, as ordered_json keeps keys in the order they were
    // inserted.
    EXPECT_EQ(oak["placed_in"].dump(), R"([["maps/map.i3d",3],["maps/forest.i3d",1]])");
    // These are the values on the placed nodes themselves, with null for those that have none.
    // Pairs with a higher count come first, and equal counts follow by rising distance.
    EXPECT_EQ(oak["placed"].dump(), "[[null,2],[400,1],[1800,1]]");
    // The same four oaks after the groups above them are applied: the one set to 1800 is held to
    // 600, the one at 400 keeps 400, and the two without a value take 600 and 900 from their
    // groups.
    EXPECT_EQ(oak["drawn"].dump(), "[[600,2],[400,1],[900,1]]");
    EXPECT_EQ(oak["switch"], 80);
    EXPECT_EQ(oak["above"], 600);
    EXPECT_EQ(oak["unset"], 2);
    EXPECT_EQ(oak["over_count"], 0);
    EXPECT_EQ(oak["can"].dump(), R"({"tree":true,"lods":true,"physical":true})");
    // The LOD node exists once in the shared tree file but counts once per placed oak, hence 4.
    // Its 250 is below every limit above it, so set and drawn values agree.
    EXPECT_EQ(oak["parts"][2].dump(), R"({"name":"oak_LOD1","role":"lod","values":[[250,4]],"drawn":[[250,4]]})");
    EXPECT_EQ(json["trees"][4]["groups"].size(), 3u);

    const Json& pine = json["trees"][3];
    EXPECT_EQ(pine["source"], "game");
    // The tree file's root allows 1800, but the group around the placed pine allows 1500, so 1500
    // is what the over rows report. The file belongs to the game, so its inner nodes cannot be
    // changed; the placed node in the map can.
    EXPECT_EQ(pine["root"], 1800);
    EXPECT_EQ(pine["over"].dump(),
              R"([{"node":"pineLod0","clip":1500,"count":1},{"node":"pineTrunk","clip":1500,"count":1}])");
    EXPECT_EQ(pine["can"].dump(), R"({"tree":true,"lods":false,"physical":false})");
    // With the birch file unread there are no inner nodes to name, so the placed node stands for
    // the whole tree.
    EXPECT_EQ(json["trees"][2]["over"].dump(), R"([{"node":"placed node","clip":1500,"count":1}])");
    const Json& willow = json["trees"][1];
    EXPECT_EQ(willow["switch"], 120);
    EXPECT_EQ(willow["unset"], 0);
    // A null clip means that neither the node nor anything above it sets a limit. That counts as
    // over the warning distance too.
    EXPECT_EQ(willow["over"].dump(),
              R"([{"node":"willowLod0","clip":null,"count":1},{"node":"willowTrunk","clip":null,"count":1}])");
    EXPECT_EQ(json["trees"][0]["over"].dump(), R"([{"node":"placed node","clip":null,"count":1}])");

    const std::string map = std::string(test::clip_map_i3d);
    // Positions count in the text as read: the Latin-1 file's one non-ASCII letter takes two bytes there.
    const std::string forest = text_doc_from_bytes(test::clip_forest_i3d).text;
    // Groups are sorted by rising clip distance, not by file or position. The count includes trees
    // in nested groups, while limits counts those for which this group is the deciding one:
    // "trees" holds five, but its three oaks are already held to 600 or 400, leaving birch and
    // pine.
    EXPECT_EQ(json["groups"].dump(),
              Json::array({Json{{"id", group_id("maps/map.i3d", map, "<TransformGroup name=\"near\"")},
                                {"name", "near"},
                                {"path", "trees \u203A near"},
                                {"file", "maps/map.i3d"},
                                {"clip", 600},
                                {"count", 2},
                                {"kinds", Json::array({Json::array({"oak", 2})})},
                                {"limits", 2}},
                           Json{{"id", group_id("maps/forest.i3d", forest, "<TransformGroup name=\"grove\"")},
                                {"name", "grove"},
                                {"path", "grove"},
                                {"file", "maps/forest.i3d"},
                                {"clip", 900},
                                {"count", 1},
                                {"kinds", Json::array({Json::array({"oak", 1})})},
                                {"limits", 1}},
                           Json{{"id", group_id("maps/map.i3d", map, "<TransformGroup name=\"trees\"")},
                                {"name", "trees"},
                                {"path", "trees"},
                                {"file", "maps/map.i3d"},
                                {"clip", 1500},
                                {"count", 5},
                                {"kinds", Json::array({Json::array({"birch", 1}), Json::array({"oak", 3}),
                                                       Json::array({"pine", 1})})},
                                {"limits", 2}}})
                  .dump());
}

TEST_F(ClipMap, TreeFilesBeyondTheMapAndTheGameAreNotRead) {
    // A reference that climbs out of the mod folder, one that climbs back in, and a link inside
    // the map that leads out of it.
    std::string map = std::string(test::clip_map_i3d);
    // The lengths 10 and 19 have to equal the searched texts, the second including its quotes; a
    // length of 0 inserts. If the fixture no longer holds a searched text, find returns npos and
    // replace throws.
    map.replace(map.find("forest.i3d"), 10, "../../outside/trees/elm/elm.i3d");
    map.replace(map.find("\"trees/oak/oak.i3d\""), 19, "\"../maps/trees/oak/oak.i3d\"");
    map.replace(map.find("</Files>"), 0, "<File fileId=\"77\" filename=\"../maps/trees/ash/ash.i3d\"/>");
    map.replace(map.find("</Scene>"), 0, "<ReferenceNode name=\"ash\" referenceId=\"77\"/>");
    test::write_bytes(map_dir / "maps/map.i3d", map);
    // The file exists and holds a valid tree, so the unread result below comes from where it lies
    // and not from a failed parse.
    test::write_bytes(tmp / "outside/trees/elm/elm.i3d", test::clip_oak_i3d);
    fs::create_directories(map_dir / "maps/trees/ash");
    VRN_LINK_OR_SKIP(tmp / "outside/trees/elm/elm.i3d", map_dir / "maps/trees/ash/ash.i3d");
    auto scan = scan_tree_clips(files());
    ASSERT_TRUE(scan) << scan.error().message();
    const Json json = *scan;
    std::map<std::string, Json> kinds;
    // Rows are looked up by id, so the checks do not depend on the order of the kinds.
    for (const Json& kind : json["trees"]) kinds[kind["id"]] = kind;
    for (const char* id : {"file:../../outside/trees/elm/elm.i3d", "file:../maps/trees/ash/ash.i3d"}) {
        ASSERT_TRUE(kinds.contains(id)) << id << json["trees"].dump();
        EXPECT_EQ(kinds[id]["source"], "unread") << id;
        EXPECT_FALSE(kinds[id]["can"]["lods"]) << id;
    }
    // The path that climbs out and back in is reduced to its plain form in the map, so it gives
    // the usual oak id, whereas unread files keep the path as written. The count is 3 instead of 4
    // because the reference to forest.i3d, which held the fourth oak, was replaced.
    EXPECT_EQ(kinds["file:maps/trees/oak/oak.i3d"]["count"], 3);
}

TEST(TreeKindRows, RoundingAndHistogramOrder) {
    // Halves round up, values above 1000000 are capped there, and negative numbers and NaN become
    // 0, so the result always fits the unsigned whole number used in the rows.
    EXPECT_EQ(round_clip(1000.4), 1000u);
    EXPECT_EQ(round_clip(1000.5), 1001u);
    EXPECT_EQ(round_clip(2500000), 1000000u);
    EXPECT_EQ(round_clip(-3), 0u);
    EXPECT_EQ(round_clip(std::nan("")), 0u);

    // A kind whose placed nodes carry 1000.4 is not over; 1000.5 is.
    std::vector<PlacedTree> trees(3);
    trees[0].clip = 1000.4;
    trees[1].clip = 1000.5;
    trees[2].clip = 300;
    for (auto& tree : trees) tree.id = "shape:x";
    // The list points into trees, so that vector must not grow or be reassigned while the list is
    // in use.
    std::vector<const PlacedTree*> list{&trees[0], &trees[1], &trees[2]};
    const TreeKind kind = build_tree_kind("shape:x", list, {});
    // The comparison uses the rounded value and is strict: 1000.4 becomes 1000, which equals the
    // warning distance and is not over, while 1000.5 becomes 1001 and is.
    EXPECT_EQ(kind.over_count, 1u);
    ASSERT_EQ(kind.over.size(), 1u);
    EXPECT_EQ(kind.over[0].clip, 1001u);
    EXPECT_EQ(Json(kind)["placed"].dump(), "[[300,1],[1000,1],[1001,1]]");
}

// ---- the commands ----

using test::call_with_json;

using test::with_edits;

// Adds what the commands need to find the map by themselves: they are given an id and JSON, not
// paths.
class TreeClipCommands : public ClipMap {
protected:
    // Built before SetUp runs, so the environment is in place when app_data_dir() is asked for
    // there. As a member of the derived class it is also destroyed before tmp, in which its folder
    // lies.
    test::LocalAppData env{tmp / "local"};

    void SetUp() override {
        // The override replaces the base version, so it has to be called by hand; without it there
        // would be no map on disk to register.
        ClipMap::SetUp();
        Settings settings;
        settings.game_dir = game_dir.string();
        ASSERT_TRUE(save_settings(settings, app_data_dir().value()));
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("clip", map_dir, "folder")}));
    }
    // Takes a snapshot of the file contents, keyed by relative path with forward slashes.
    // Comparing two snapshots reveals added and removed files as well as changed ones, and the
    // keys can serve directly as zip entry names.
    std::map<std::string, std::string> map_bytes() {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(map_dir))
            if (entry.is_regular_file())
                out[fs::relative(entry.path(), map_dir).generic_string()] = test::read_bytes(entry.path());
        return out;
    }
    // If the call does not succeed, the result is a null Json, whose size is 0.
    Json backups() {
        const Answer answer = call_with_json("backups_list", Json{{"id", "clip"}});
        return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text)["items"] : Json();
    }
    std::string trees_group() { return group_id("maps/map.i3d", test::clip_map_i3d, "<TransformGroup name=\"trees\""); }
    // One request that covers the different outcomes: LODs in a map-owned file and in the map
    // itself, placed nodes lowered with "closer", a game file that cannot be written, and a group
    // whose limit is removed by a null target.
    Json mixed_changes() {
        return Json{
            {"id", "clip"},
            {"changes",
             Json::array(
                 {Json{{"tree", "file:maps/trees/oak/oak.i3d"}, {"part", "lods"}, {"to", 150}},
                  Json{{"tree", "tree:willow"}, {"part", "lods"}, {"to", 150}},
                  Json{{"tree", "file:maps/trees/oak/oak.i3d"}, {"part", "tree"}, {"to", 500}, {"closer", true}},
                  Json{{"tree", "file:$data/maps/trees/pine/pine.i3d"}, {"part", "lods"}, {"to", 150}}})},
            {"groups", Json::array({Json{{"group", trees_group()}, {"to", nullptr}}})}};
    }
};

TEST_F(TreeClipCommands, ApplyEditsTheMapsOwnFilesInPlaceKeepingTheirForm) {
    const Answer answer = call_with_json("tree_clip_apply", mixed_changes());
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    // The 8 nodes are five in map.i3d (the group, two oaks, two willow LODs), one in forest.i3d
    // and two in oak.i3d. The oak already at 400 is not touched, because "closer" does not raise a
    // value to 500. Pine is skipped without stopping the rest.
    EXPECT_EQ(Json::parse(answer.text).dump(),
              R"({"nodes":8,"files":["maps/forest.i3d","maps/map.i3d","maps/trees/oak/oak.i3d"],"skipped":["pine"]})");

    // The whole text is compared, so a changed indent, quote or attribute order would fail here. A
    // new attribute goes after the existing ones, an existing one has its value replaced, and the
    // null target removes the attribute completely.
    EXPECT_EQ(test::read_bytes(map_dir / "maps/map.i3d"),
              with_edits(std::string(test::clip_map_i3d),
                         {{R"(name="trees" clipDistance="1500">)", R"(name="trees">)"},
                          {R"(name="oak1" referenceId="1"/>)", R"(name="oak1" referenceId="1" clipDistance="500"/>)"},
                          {R"(name="oak2" referenceId="1" clipDistance="1800")",
                           R"(name="oak2" referenceId="1" clipDistance="500")"},
                          {R"(name="willowLod0"/>)", R"(name="willowLod0" clipDistance="150"/>)"},
                          {R"(name="willowLod1" clipDistance="250")", R"(name="willowLod1" clipDistance="150")"}}));
    // The forest file is Latin-1, and the bytes are compared as they are on disk, so it has to be
    // written back in that encoding and not in the one used for editing.
    EXPECT_EQ(
        test::read_bytes(map_dir / "maps/forest.i3d"),
        with_edits(std::string(test::clip_forest_i3d),
                   {{R"(name="oak4" referenceId="1"/>)", R"(name="oak4" referenceId="1" clipDistance="500"/>)"}}));
    // The byte order mark in front of the oak file has to survive the edit.
    EXPECT_EQ(test::read_bytes(map_dir / "maps/trees/oak/oak.i3d"),
              std::string(test::clip_bom) +
                  with_edits(std::string(test::clip_oak_i3d),
                             {{R"(name="oak_LOD0">)", R"(name="oak_LOD0" clipDistance="150">)"},
                              {R"(name="oak_LOD1" clipDistance="250")", R"(name="oak_LOD1" clipDistance="150")"}}));
    EXPECT_EQ(backups().size(), 1u);

    // The scan sees the new values; the same change again has nothing left to do.
    const Answer again =
        call_with_json("tree_clip_apply", Json{{"id", "clip"}, {"changes", mixed_changes()["changes"]}});
    ASSERT_EQ(again.kind, Answer::Kind::Ok) << again.text;
    EXPECT_EQ(Json::parse(again.text)["nodes"], 0);
    // An apply that changes no node makes no backup, so the count stays at the one from the first
    // call.
    EXPECT_EQ(backups().size(), 1u);
}

TEST_F(TreeClipCommands, AFailedWritePutsEveryFileBack) {
    const auto before = map_bytes();
    {
        // The map's oak.i3d, not its copy in the backup.
        test::FailingFileOps failing({.where =
                                          [](const test::FileOpCall& call) {
                                              return call.kind == test::FileOpKind::WriteFile &&
                                                     call.path.filename() == "oak.i3d" &&
                                                     call.path.string().find("backups") == std::string::npos;
                                          },
                                      .error = std::errc::no_space_on_device});
        const Answer answer = call_with_json("tree_clip_apply", mixed_changes());
        ASSERT_EQ(answer.kind, Answer::Kind::Rejected);
        EXPECT_NE(answer.text.find("oak.i3d"), std::string::npos) << answer.text;
    }
    EXPECT_EQ(map_bytes(), before);
    // The failed apply leaves no entry in the backup list either.
    EXPECT_TRUE(backups().empty());
}

TEST_F(TreeClipCommands, TheLodsOfATreeFileOutsideTheMapAreNotWritten) {
    std::string map = std::string(test::clip_map_i3d);
    map.replace(map.find("forest.i3d"), 10, "../../outside/trees/elm/elm.i3d");
    test::write_bytes(map_dir / "maps/map.i3d", map);
    test::write_bytes(tmp / "outside/trees/elm/elm.i3d", test::clip_oak_i3d);
    const Answer answer = call_with_json(
        "tree_clip_apply",
        Json{{"id", "clip"},
             {"changes",
              Json::array({Json{{"tree", "file:../../outside/trees/elm/elm.i3d"}, {"part", "lods"}, {"to", 150}}})}});
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    // A change that cannot be written is no error: the answer is still Ok, with no nodes and the
    // tree's name under skipped. The outside file exists and is valid, so its unchanged bytes
    // below show that it was left alone on purpose.
    EXPECT_EQ(answer.text, R"({"nodes":0,"files":[],"skipped":["elm"]})");
    EXPECT_EQ(test::read_bytes(tmp / "outside/trees/elm/elm.i3d"), test::clip_oak_i3d);
}

TEST_F(TreeClipCommands, RefusalsChangeNothing) {
    const std::string range = "A clip distance has to be between 20 and 1000000 metres.";
    // The lambda is called at once with 19, one below the lowest allowed distance, and yields the
    // finished change list.
    const Json oak_to = [](Json to) {
        return Json::array({Json{{"tree", "file:maps/trees/oak/oak.i3d"}, {"part", "tree"}, {"to", to}}});
    }(19);
    // 19 and 1000001 lie just outside the two ends of the range, and the upper end is tested for
    // trees and for groups. The last case uses the valid distance 500, so it is the position 12,
    // where no such group starts, that causes the refusal.
    const struct {
        Json changes;
        Json groups;
        std::string text;
    } cases[] = {
        {oak_to, Json::array(), range},
        {Json::array({Json{{"tree", "tree:willow"}, {"part", "tree"}, {"to", 1000001}}}), Json::array(), range},
        {Json::array(), Json::array({Json{{"group", trees_group()}, {"to", 1000001}}}), range},
        {Json::array(), Json::array({Json{{"group", "group:maps/map.i3d#12"}, {"to", 500}}}),
         "A group above the trees is not where it was: the map has changed. Reload the trees and try again."},
    };
    const auto before = map_bytes();
    for (const auto& c : cases) {
        const Answer answer =
            call_with_json("tree_clip_apply", Json{{"id", "clip"}, {"changes", c.changes}, {"groups", c.groups}});
        // EXPECT is used instead of ASSERT so that the remaining cases still run after a mismatch;
        // the printed changes tell which one it was.
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << c.changes.dump();
        EXPECT_EQ(answer.text, c.text);
    }
    EXPECT_EQ(map_bytes(), before);
    EXPECT_TRUE(backups().empty());

    // The bounds themselves pass: unset placed trees take the tree file's root value when it is nearer.
    const Answer edge = call_with_json(
        "tree_clip_apply",
        Json{{"id", "clip"},
             {"changes", Json::array({Json{{"tree", "file:$data/maps/trees/pine/pine.i3d"},
                                           {"part", "tree"},
                                           {"to", 1000000},
                                           {"unset", true}},
                                      Json{{"tree", "shape:birch_stage3"}, {"part", "tree"}, {"to", 20}}})}});
    ASSERT_EQ(edge.kind, Answer::Kind::Ok) << edge.text;
    const std::string map = test::read_bytes(map_dir / "maps/map.i3d");
    // Pine asks for 1000000, but the root of its tree file has 1800, so the smaller 1800 is
    // written. Birch gets the requested 20 unchanged.
    EXPECT_NE(map.find(R"(name="pine1" referenceId="2" clipDistance="1800"/>)"), std::string::npos);
    EXPECT_NE(map.find(R"(name="birch_stage3_LOD1" clipDistance="20"/>)"), std::string::npos);
}

TEST_F(TreeClipCommands, AKindThatIsGoneChangesNothingAndIsNotReported) {
    const Answer answer =
        call_with_json("tree_clip_apply",
                       Json{{"id", "clip"},
                            {"changes", Json::array({Json{{"tree", "tree:gone"}, {"part", "lods"}, {"to", 500}},
                                                     Json{{"tree", "tree:willow"}, {"part", "physical"}, {"to", 70}},
                                                     Json{{"tree", "tree:gone"}, {"part", "tree"}, {"to", 500}}})}});
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    EXPECT_EQ(answer.text, R"({"nodes":1,"files":["maps/map.i3d"],"skipped":[]})");
    EXPECT_NE(
        test::read_bytes(map_dir / "maps/map.i3d").find(R"(name="willowTrunk" splitType="+5" clipDistance="70"/>)"),
        std::string::npos);

    // Taken after the first edit, so it holds the new willow value and the comparison covers just
    // the second call.
    const auto before = map_bytes();
    const Answer only_gone = call_with_json(
        "tree_clip_apply",
        Json{{"id", "clip"}, {"changes", Json::array({Json{{"tree", "tree:gone"}, {"part", "tree"}, {"to", 500}}})}});
    ASSERT_EQ(only_gone.kind, Answer::Kind::Ok) << only_gone.text;
    EXPECT_EQ(only_gone.text, R"({"nodes":0,"files":[],"skipped":[]})");
    EXPECT_EQ(map_bytes(), before);
}

TEST_F(TreeClipCommands, AZippedMapGetsItsChangedFilesCommitted) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [path, bytes] : map_bytes()) entries.emplace_back(path, bytes);
    const fs::path zip = tmp / "mods/FS25_Zipped.zip";
    fs::create_directories(zip.parent_path());
    test::make_zip(zip, entries);
    ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("zipped", zip, "zip")}));

    const Answer scan = call_with_json("tree_clip_scan", Json{{"id", "zipped"}});
    ASSERT_EQ(scan.kind, Answer::Kind::Ok) << scan.text;
    // The same eight trees as in the folder, so reading from the archive finds both map files.
    EXPECT_EQ(Json::parse(scan.text)["total"], 8);
    const Answer answer = call_with_json(
        "tree_clip_apply",
        Json{{"id", "zipped"},
             {"changes", Json::array({Json{{"tree", "tree:willow"}, {"part", "physical"}, {"to", 70}}})}});
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    EXPECT_EQ(Json::parse(answer.text)["files"].dump(), R"(["maps/map.i3d"])");
    // Reads the entry from the archive on disk, so the check proves that the change was committed
    // there and not merely made in an unpacked copy.
    auto entry = read_zip_entry(zip, "maps/map.i3d");
    // Two separate conditions: the archive could be read, and the entry was found in it. Both must
    // hold before the text is used below.
    ASSERT_TRUE(entry && *entry);
    EXPECT_NE((*entry)->find(R"(name="willowTrunk" splitType="+5" clipDistance="70"/>)"), std::string::npos);
}

}  // namespace
