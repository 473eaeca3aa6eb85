/*
 * Checks how placed objects are read from a small map, how far each one is drawn, and how that
 * distance is lowered. A fixture writes a map folder and a game folder into a temporary directory,
 * and the tests pass the located files to the reader, the path resolver and the scan. Two tests
 * skip the disk and build the object list by hand, so that hints, rounding and sorting can be
 * checked on chosen numbers. The command tests add settings and a library entry on top of the same
 * map, then compare the answer, the file bytes and the backup list after a call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/store/settings.hpp"
#include "core/world/objects/objects.hpp"
#include "core/world/objects/json.hpp"
#include "core/world/objects/scan.hpp"
#include "support/app/appdata.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"
#include "support/world/tree_maps.hpp"
#include "support/app/json_call.hpp"
#include "support/world/text_edits.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Base for the tests that need files on disk. gtest builds a new fixture for each test, so one
// test may overwrite the map without another seeing it.
class ObjectMap : public ::testing::Test {
protected:
    // Has to stay the first member: members are initialised in order of declaration, and the two
    // paths below are built from it.
    test::TempDir tmp;
    // The folder name matters to the tests: $moddir$fs25_clipmap in the resolver cases has to lead
    // back to this folder although the case of the letters differs.
    fs::path map_dir = tmp / "FS25_ClipMap";
    fs::path game_dir = tmp / "game";

    void SetUp() override { test::write_clip_objects(map_dir, game_dir); }

    // Locates the map anew on each call, so a test can rewrite maps/map.i3d first and then read
    // what it wrote.
    MapFiles files() {
        auto located = locate_map_files(map_dir, game_dir, std::nullopt);
        EXPECT_TRUE(located) << located.error().message();
        return *located;
    }
};

// A shape counts as drawn when it is a Shape element, its materialIds holds more than blanks, and
// nonRenderable is not exactly "true". The value is compared by case, so "TRUE" leaves the shape
// drawn, and a TransformGroup with materials is still not a shape.
TEST(ObjectShapes, DrawnShapesNeedMaterialsAndNoNonRenderableTrue) {
    const std::pair<std::string_view, bool> cases[] = {
        {R"(<Shape materialIds="1"/>)", true},
        {R"(<Shape materialIds="  "/>)", false},
        {R"(<Shape/>)", false},
        {R"(<Shape materialIds="1" nonRenderable="true"/>)", false},
        {R"(<Shape materialIds="1" nonRenderable="TRUE"/>)", true},
        {R"(<TransformGroup materialIds="1"/>)", false},
    };
    for (const auto& [text, drawn] : cases) {
        auto doc = parse_xml(text, "test");
        ASSERT_TRUE(doc);
        // The attribute text is streamed so that a failing row names itself; the loop goes on to
        // the other rows.
        EXPECT_EQ(is_drawn_shape(doc->root()), drawn) << text;
    }
}

// Walks the three kinds of placed object in one read: shapes built into the map i3d, i3d files
// placed by reference nodes, and placeables. Indexes into the lists are checked directly, so the
// reading order is part of what is tested.
TEST_F(ObjectMap, ReaderGathersBuiltInShapesReferencesAndPlaceables) {
    auto objects = read_placed_objects(files());
    ASSERT_TRUE(objects) << objects.error().message();
    EXPECT_EQ(objects->map_i3d, "maps/map.i3d");
    // Lights hide what is below them, trees and growth stages belong to the tree list, equal
    // top-level names share one group and a group one level down opens its own.
    EXPECT_EQ(objects->groups, (std::vector<std::string>{"town", "town \u203A yard", "skyboxMesh"}));
    // ASSERT and not EXPECT, because the next lines index into the vector and would read past its
    // end if it were shorter.
    ASSERT_EQ(objects->builtin.size(), 5u);
    EXPECT_EQ(objects->builtin[1].path, "town \u203A house \u203A window");
    // enclosing is an index into the same builtin list: the window lies below shape 0, the house,
    // and the 1500 in above is the limit that comes down to it from there.
    EXPECT_EQ(objects->builtin[1].enclosing, 0u);
    EXPECT_EQ(objects->builtin[1].above, 1500.0);
    EXPECT_EQ(objects->builtin[2].above, 300.0);
    // group is an index into groups, so this shape belongs to "town".
    EXPECT_EQ(objects->builtin[3].group, 0u);

    std::vector<std::string> keys;
    for (const PlacedReference& ref : objects->references) keys.push_back(ref.key);
    // One entry stands for each reference node, not for each file: the crate is placed twice and
    // so its key appears twice. The barrel that cannot be found keeps its place in the list too.
    EXPECT_EQ(keys, (std::vector<std::string>{"objects/crate.i3d", "objects/crate.i3d", "$data/props/barrel.i3d",
                                              "$data/props/missing.i3d"}));
    // Compares pointers, not contents: both crates have to share one loaded file.
    EXPECT_EQ(read_file_of(objects->references[0].file), read_file_of(objects->references[1].file));
    // A file that cannot be read does not fail the whole read; its key is reported here instead.
    EXPECT_EQ(objects->unread, (std::vector<std::string>{"$data/props/missing.i3d"}));

    ASSERT_EQ(objects->placeables.size(), 3u);
    const PlaceableGroup& silo = objects->placeables[0];
    EXPECT_EQ(silo.category, "bunker silo");
    EXPECT_EQ(silo.source, ObjectSource::Game);
    const PlaceableGroup& other = objects->placeables[1];
    // A placeable of another mod is still listed, with its source and a note that explains why it
    // is left alone.
    EXPECT_EQ(other.source, ObjectSource::Mod);
    EXPECT_EQ(other.note, "In another mod: it is not changed here.");
    const PlaceableGroup& shed = objects->placeables[2];
    EXPECT_EQ(shed.name, "shed");
    // Three placements of the same placeable file are gathered into one group with a count.
    EXPECT_EQ(shed.count, 3u);
    EXPECT_EQ(shed.file, "placeables/shed/shed.xml");
    ASSERT_EQ(shed.i3ds.size(), 2u);
    // The game file met through a reference node and through the placeable is read once.
    EXPECT_EQ(read_file_of(shed.i3ds[1]), read_file_of(objects->references[2].file));
    EXPECT_EQ(read_file_of(shed.i3ds[1])->path, "$data/props/barrel.i3d");
}

// Checks how a reference text turns into a path and a source. The two results are separate: a
// reference can have no usable path and still say which place it points at.
TEST_F(ObjectMap, ResolvingPlaceableReferences) {
    const MapFiles map = files();
    const struct {
        std::string_view reference;
        // Empty when there is no file to be read for the reference: another mod, an unknown $
        // prefix, or a path that climbs out of its root.
        std::optional<fs::path> path;
        ObjectSource source;
    } cases[] = {
        {"$data/props/barrel.i3d", game_dir / "data/props/barrel.i3d", ObjectSource::Game},
        {"$mapdir$//maps/x.i3d", map_dir / "maps/x.i3d", ObjectSource::Map},
        {"$moddir$fs25_clipmap/maps/x.i3d", map_dir / "maps/x.i3d", ObjectSource::Map},
        {"$moddir$FS25_Other/x.xml", std::nullopt, ObjectSource::Mod},
        {"$other/x.xml", std::nullopt, ObjectSource::Unread},
        {" placeables\\shed\\shed.xml ", map_dir / "placeables/shed/shed.xml", ObjectSource::Map},
        {"data/props/barrel.i3d", game_dir / "data/props/barrel.i3d", ObjectSource::Game},
        {"$data/props/../../../outside/x.i3d", std::nullopt, ObjectSource::Game},
        {"$mapdir$/maps/../../outside/x.i3d", std::nullopt, ObjectSource::Map},
        {"$moddir$fs25_clipmap/../outside/x.i3d", std::nullopt, ObjectSource::Map},
        {"$mapdir$/maps/../placeables/./shed/shed.xml", map_dir / "placeables/shed/shed.xml", ObjectSource::Map},
    };
    // Going up is judged on the resulting path, not on the mere presence of "..":
    // $mapdir$/maps/../placeables/./shed/shed.xml stays inside the map and resolves, while
    // $mapdir$/maps/../../outside/x.i3d ends beside the map folder and gets no path. Blanks around
    // the text are dropped and backslashes count as slashes.
    for (const auto& c : cases) {
        const PlacedFileTarget resolved = resolve_placed_file(map, c.reference, map_dir);
        EXPECT_EQ(resolved.path, c.path) << c.reference;
        EXPECT_EQ(resolved.source, c.source) << c.reference;
    }
}

TEST_F(ObjectMap, ReferencesLeadingOutOfTheMapAreNotRead) {
    // The file really exists and is well formed, so a reader that followed one of the three
    // references would succeed and the test would notice.
    test::write_bytes(tmp / "outside/secret.i3d",
                      "<i3D name=\"secret\"><Scene><Shape name=\"secret\" materialIds=\"1\"/></Scene></i3D>\n");
    // This path has no ".." in it and lies inside the map by name; just the link target is
    // outside. The check therefore has to look at where the file really is.
    VRN_LINK_OR_SKIP(tmp / "outside/secret.i3d", map_dir / "maps/objects/linked.i3d");
    // Replaces the map i3d of the fixture. Reference 1 climbs from maps/ over the map folder to
    // the temporary directory, and reference 3 climbs there from the game's data folder, so both
    // name the same file as the link.
    test::write_bytes(map_dir / "maps/map.i3d",
                      "<i3D name=\"map\"><Files>"
                      "<File fileId=\"1\" filename=\"../../outside/secret.i3d\"/>"
                      "<File fileId=\"2\" filename=\"objects/linked.i3d\"/>"
                      "<File fileId=\"3\" filename=\"$data/../../outside/secret.i3d\"/>"
                      "</Files><Scene><ReferenceNode name=\"a\" referenceId=\"1\"/>"
                      "<ReferenceNode name=\"b\" referenceId=\"2\"/><ReferenceNode name=\"c\" referenceId=\"3\"/>"
                      "</Scene></i3D>\n");
    auto objects = read_placed_objects(files());
    ASSERT_TRUE(objects) << objects.error().message();
    // The references are refused as files but stay in the list, so the user can still see that
    // something is placed there.
    ASSERT_EQ(objects->references.size(), 3u);
    for (const auto& ref : objects->references) {
        EXPECT_TRUE(std::holds_alternative<I3dUnread>(ref.file)) << ref.key;
        EXPECT_EQ(read_file_of(ref.file), nullptr) << ref.key;
    }
}

// Checks the JSON rows made from the same map that the reader test uses. Distances are written as
// [distance, count] pairs, where null means that no limit applies.
TEST_F(ObjectMap, ScanRowsSayHowFarEachObjectIsDrawn) {
    auto scan = scan_object_clips(files());
    ASSERT_TRUE(scan) << scan.error().message();
    const Json json = *scan;
    std::vector<std::string> ids;
    for (const Json& row : json["objects"]) ids.push_back(row["id"]);
    // The id is a kind, a colon and a key, and the apply command takes these same strings. Rows
    // with unlimited copies, such as town and crate, come before the shed at 2500.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "built:town", "ref:objects/crate.i3d", "ref:$data/props/missing.i3d", "built:skyboxMesh",
                       "placeable:placeables/shed/shed.xml", "built:town \u203A yard", "ref:$data/props/barrel.i3d",
                       "placeable:$data/placeables/silo/silo.xml", "placeable:$moddir$FS25_Other/thing.xml"}));
    const Json& town = json["objects"][0];
    EXPECT_EQ(town["drawn"].dump(), "[[1500,2],[null,1]]");
    // Two shapes at 1500 and one without a limit: a missing limit counts as too far.
    EXPECT_EQ(town["over_count"], 3);
    // Node names leave out the group's own name, so "town › house › window" becomes "house ›
    // window". The unlimited node comes first.
    EXPECT_EQ(town["far"].dump(),
              "[{\"node\":\"well\",\"clip\":null,\"count\":1},"
              "{\"node\":\"house\",\"clip\":1500,\"count\":1},"
              "{\"node\":\"house \u203A window\",\"clip\":1500,\"count\":1}]");
    const Json& crate = json["objects"][1];
    EXPECT_EQ(crate["drawn"].dump(), "[[null,1],[300,1]]");
    // placed tells what the reference nodes themselves set, one without a limit and one at 300;
    // drawn is what results together with the shapes in the file.
    EXPECT_EQ(crate["placed"].dump(), "[[null,1],[300,1]]");
    EXPECT_EQ(crate["source"], "map");
    EXPECT_EQ(crate["far"].dump(), "[{\"node\":\"crate \u203A body\",\"clip\":null,\"count\":1}]");
    EXPECT_EQ(json["objects"][2]["source"], "unread");
    EXPECT_EQ(json["objects"][3]["hint"], "background");
    const Json& shed = json["objects"][4];
    // The group shows the farthest of its files: 2500 from its own i3d wins over 200 from the
    // barrel, and it counts once for each of the three placements.
    EXPECT_EQ(shed["drawn"].dump(), "[[2500,3]]");
    EXPECT_EQ(shed["over_count"], 3);
    EXPECT_EQ(shed["placed_in"].dump(), "[[\"maps/placeables.xml\",3]]");
    EXPECT_EQ(shed["note"], "1 of its i3d files is not the map's own and is left as it is.");
    EXPECT_EQ(shed["i3ds"].dump(),
              "[{\"file\":\"placeables/shed/shed.i3d\",\"source\":\"map\",\"shapes\":2,\"drawn\":2500},"
              "{\"file\":\"$data/props/barrel.i3d\",\"source\":\"game\",\"shapes\":1,\"drawn\":200}]");
    EXPECT_EQ(json["objects"][6]["source"], "game");
    const Json& silo = json["objects"][7];
    EXPECT_FALSE(silo["can"]);
    EXPECT_EQ(silo["note"], "In the game's own files: they are not changed.");
    EXPECT_EQ(json["objects"][8]["note"], "In another mod: it is not changed here.");
    // The summands follow the row order above, from the three shapes of town to the single
    // placeable of the other mod.
    EXPECT_EQ(json["total"], 3 + 2 + 1 + 1 + 3 + 1 + 1 + 1 + 1);
    // The first five rows supply the nine: town 3, crate 1, the missing barrel 1, skyboxMesh 1 and
    // shed 3. The crate adds 1 and not 2 because its second copy ends at 300.
    EXPECT_EQ(json["over"], 3 + 1 + 1 + 1 + 3);
    EXPECT_EQ(json["unread"].dump(), "[\"$data/props/missing.i3d\"]");
}

// Builds the object list by hand, so no map is needed. The last number of each shape is its index
// into groups and has to match the order of the names set there.
TEST(ObjectRows, HintsAndTheFarthestTwelve) {
    PlacedObjects objects;
    objects.map_i3d = "maps/map.i3d";
    objects.groups = {"Dirt water tank", "Waterfall", "river", "far"};
    objects.builtin.push_back({std::nullopt, "Dirt water tank", clip_no_limit, clip_no_limit, 0, 0});
    objects.builtin.push_back({std::nullopt, "Waterfall", clip_no_limit, clip_no_limit, 0, 1});
    objects.builtin.push_back({std::nullopt, "river", clip_no_limit, clip_no_limit, 0, 2});
    // A shape further down can give the hint for the whole group: the river row becomes background
    // through the skybox in it.
    objects.builtin.push_back({std::nullopt, "river \u203A skybox", clip_no_limit, clip_no_limit, 0, 2});
    for (int i = 0; i < 14; ++i)
        objects.builtin.push_back({std::nullopt, "far \u203A s" + std::to_string(i), 1000.4 + i, clip_no_limit, 0, 3});
    const Json json = object_rows(objects);
    // Keyed by name, because the order of the rows is not what this test is about.
    std::map<std::string, Json> rows;
    for (const Json& row : json["objects"]) rows[row["name"]] = row;
    EXPECT_EQ(rows["Dirt water tank"]["hint"], "water");
    // "water" has to stand as a word of its own: it does in "Dirt water tank" but not in
    // "Waterfall", which gets null.
    EXPECT_TRUE(rows["Waterfall"]["hint"].is_null());
    EXPECT_EQ(rows["river"]["hint"], "background");
    // 1000.4 rounds to 1000 and is not over; thirteen are, and the twelve farthest are kept.
    EXPECT_EQ(rows["far"]["over_count"], 13);
    ASSERT_EQ(rows["far"]["far"].size(), 12u);
    // The shapes round to 1000 up to 1013. Sorted from the farthest, twelve of them reach from
    // 1013 down to 1002, and 1001 is over the limit but cut from the list.
    EXPECT_EQ(rows["far"]["far"][0]["clip"], 1013);
    EXPECT_EQ(rows["far"]["far"][11]["clip"], 1002);
}

TEST(ObjectRows, FarNodesOfEqualDistanceGoByLargerCountFirst) {
    PlacedObjects objects;
    objects.map_i3d = "maps/map.i3d";
    objects.groups = {"yard"};
    // Names in byte order would give a, b, c, d; the distance and then the count decide.
    const struct {
        std::string node;
        double own;
        int copies;
    } shapes[] = {{"a", 2000, 1}, {"b", 2000, 3}, {"c", 1500, 5}, {"d", clip_no_limit, 1}, {"e", 2000, 2}};
    // Copies share one path and merge into a single far node, so the number of copies becomes its
    // count.
    for (const auto& shape : shapes)
        for (int i = 0; i < shape.copies; ++i)
            objects.builtin.push_back({std::nullopt, "yard \u203A " + shape.node, shape.own, clip_no_limit, 0, 0});
    const Json json = object_rows(objects);
    ASSERT_EQ(json["objects"].size(), 1u);
    std::vector<std::pair<std::string, std::uint64_t>> order;
    for (const Json& node : json["objects"][0]["far"]) order.emplace_back(node["node"], node["count"]);
    // d has no limit and leads with one copy. At 2000 the counts 3, 2, 1 give b, e, a, and c comes
    // last at 1500 although its five copies are the largest count.
    EXPECT_EQ(order,
              (std::vector<std::pair<std::string, std::uint64_t>>{{"d", 1}, {"b", 3}, {"e", 2}, {"a", 1}, {"c", 5}}));
}

// ---- the commands ----

using test::call_with_json;

// Runs the commands as the app would, by name and with JSON, on the map of the base fixture.
class ObjectClipCommands : public ObjectMap {
protected:
    // Built after the base class, so tmp already exists, and destroyed before it.
    test::LocalAppData env{tmp / "local"};

    // The base has to write the map first, since the library entry points at its folder. The
    // commands find the map by the id "objects" and the game folder through the saved settings.
    void SetUp() override {
        ObjectMap::SetUp();
        Settings settings;
        settings.game_dir = game_dir.string();
        ASSERT_TRUE(save_settings(settings, app_data_dir().value()));
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("objects", map_dir, "folder")}));
    }
    // A picture of the whole map folder by relative path. Comparing two of them also catches files
    // that were added or removed, not just changed bytes.
    std::map<std::string, std::string> map_bytes() {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(map_dir))
            if (entry.is_regular_file())
                out[fs::relative(entry.path(), map_dir).generic_string()] = test::read_bytes(entry.path());
        return out;
    }
    Json backups() {
        const Answer answer = call_with_json("backups_list", Json{{"id", "objects"}});
        // A refused call gives a null value, whose size is 0, so a test that expects a backup
        // fails instead of throwing.
        return answer.kind == Answer::Kind::Ok ? Json::parse(answer.text)["items"] : Json();
    }
    static Json change(std::string_view object, std::uint32_t to) { return Json{{"object", object}, {"to", to}}; }
};

using test::with_edits;

// Four kinds of change go in one call: a placeable, a reference, a built-in group named twice, and
// a placeable from the game's files.
TEST_F(ObjectClipCommands, ApplyBringsWhatIsDrawnFartherCloserInTheMapsOwnFiles) {
    const Json changes =
        Json::array({change("placeable:placeables/shed/shed.xml", 1000), change("ref:objects/crate.i3d", 500),
                     change("built:town", 1200), change("built:town", 1000),
                     change("placeable:$data/placeables/silo/silo.xml", 500)});
    const Answer answer = call_with_json("object_clip_apply", Json{{"id", "objects"}, {"changes", changes}});
    ASSERT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
    // The four nodes are house, well, crate1 and walls. The silo lies in the game's folder and is
    // reported as skipped, without failing the rest.
    EXPECT_EQ(Json::parse(answer.text).dump(),
              R"({"nodes":4,"files":["maps/map.i3d","placeables/shed/shed.i3d"],"skipped":["silo"]})");
    // The whole file is compared with the original text plus three edits, so a stray change
    // elsewhere shows up. Town was asked for 1200 and 1000 and gets 1000 once per node. The
    // crate's limit goes on its reference node, and the second crate, already at 300, is not
    // raised to 500.
    EXPECT_EQ(
        test::read_bytes(map_dir / "maps/map.i3d"),
        with_edits(std::string(test::clip_objects_i3d),
                   {{R"(name="house" materialIds="1" clipDistance="1500")",
                     R"(name="house" materialIds="1" clipDistance="1000")"},
                    {R"(name="well" materialIds="1"/>)", R"(name="well" materialIds="1" clipDistance="1000"/>)"},
                    {R"(name="crate1" referenceId="1"/>)", R"(name="crate1" referenceId="1" clipDistance="500"/>)"}}));
    EXPECT_EQ(
        test::read_bytes(map_dir / "placeables/shed/shed.i3d"),
        with_edits(std::string(test::clip_shed_i3d),
                   {{R"(name="walls" materialIds="1"/>)", R"(name="walls" materialIds="1" clipDistance="1000"/>)"}}));
    // One call makes one backup, even though it wrote two files.
    EXPECT_EQ(backups().size(), 1u);
}

// A refusal covers the whole call: in the third case built:town is fine, yet nothing of it is
// written because the other object is gone. An id of an unknown form, such as "abc", is reported
// like an object that has disappeared.
TEST_F(ObjectClipCommands, RefusalsAndEmptyChangesWriteNothing) {
    const auto before = map_bytes();
    const std::pair<Json, std::string> cases[] = {
        {Json::array({change("built:town", 19)}), "A clip distance has to be between 20 and 1000000 metres."},
        {Json::array({change("built:town", 1000001)}), "A clip distance has to be between 20 and 1000000 metres."},
        {Json::array({change("built:town", 500), change("ref:objects/gone.i3d", 500)}),
         "ref:objects/gone.i3d is not on the map any more: the map has changed. Reload and try again."},
        {Json::array({change("built:gone", 500), change("abc", 500)}),
         "built:gone, abc are not on the map any more: the map has changed. Reload and try again."},
    };
    for (const auto& [changes, text] : cases) {
        const Answer answer = call_with_json("object_clip_apply", Json{{"id", "objects"}, {"changes", changes}});
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << changes.dump();
        EXPECT_EQ(answer.text, text);
    }
    const Answer empty = call_with_json("object_clip_apply", Json{{"id", "objects"}, {"changes", Json::array()}});
    ASSERT_EQ(empty.kind, Answer::Kind::Ok) << empty.text;
    // An empty list is not an error: the answer has its usual form with zero nodes, and no backup
    // is made.
    EXPECT_EQ(empty.text, R"({"nodes":0,"files":[],"skipped":[]})");
    EXPECT_EQ(map_bytes(), before);
    EXPECT_TRUE(backups().empty());

    // The top of the range passes and changes only what has no limit at all.
    const Answer top = call_with_json(
        "object_clip_apply", Json{{"id", "objects"}, {"changes", Json::array({Json::array({"built:town", 1000000})})}});
    // This change is given as a pair of id and distance instead of an object with keys, and the
    // command takes it as well.
    ASSERT_EQ(top.kind, Answer::Kind::Ok) << top.text;
    EXPECT_EQ(Json::parse(top.text)["nodes"], 0);
}

}  // namespace
