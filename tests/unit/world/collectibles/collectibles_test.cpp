/*
 * Checks how the collectibles of a game map are found in an i3d, read from and written to their
 * list file, saved, copied, placed and removed. Scanning, parsing and formatting are tried on
 * strings in memory. Tests that touch files build a small mod folder, open a backup over it, run
 * the change and compare its report and the files with exact text. A backup is either finished
 * after a success or rolled back, and a refused change must leave the files as they were.
 * Messages, whitespace and line endings are compared literally, so a change of wording fails here
 * too.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/backup.hpp"
#include "core/world/collectibles/copy.hpp"
#include "core/world/collectibles/list.hpp"
#include "core/world/collectibles/nodes.hpp"
#include "core/world/collectibles/place.hpp"
#include "core/world/collectibles/removeall.hpp"
#include "core/world/collectibles/save.hpp"
#include "core/world/collectibles/takeout.hpp"
#include "support/world/collectible_maps.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/parsed_xml.hpp"

namespace vrn {
namespace {

using test::collect_i3d;
using test::collect_list;
using test::collect_user_attribute;
using test::collectible_attrs;
using test::CollectMap;

constexpr std::string_view kListEntry = "    <collectibles filename=\"maps/config/collectibles.xml\" />\n";

using test::parsed_xml;

// Flattens scanned nodes into one string each so that a single comparison covers order, names and
// kind. A target gets a trailing "*", and a node without a name attribute shows as "(none)", which
// keeps it apart from an empty name.
std::vector<std::string> names_of(const std::vector<CollectibleNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.name.value_or("(none)") + (n.is_target ? "*" : ""));
    return out;
}

// ---- the scan ----

TEST(CollectibleScan, FindsMarkedNodesInTextOrderWithWorldPositions) {
    // Each node tries one rule. Node 3 is marked and nested in a turned parent; 14 sits under the
    // wrongly spelled 13 and must still be found, so a node that does not count is searched
    // further down. Node 16 has two UserAttribute elements, of which the later one holds. Node 17
    // is marked but has no name. The names expected come from the user attributes, "below" and not
    // "found below".
    const std::string i3d = collect_i3d(
        "        <TransformGroup name=\"turned\" translation=\"10 0 0\" rotation=\"0 90 0\" nodeId=\"2\">\n"
        "            <TransformGroup name=\"ball\" translation=\"0 0 5\" nodeId=\"3\">\n"
        "                <TransformGroup name=\"inner target\" nodeId=\"4\"/>\n"
        "            </TransformGroup>\n"
        "        </TransformGroup>\n"
        "        <TransformGroup name=\"zero\" nodeId=\"12\"/>\n"
        "        <TransformGroup name=\"case\" nodeId=\"13\">\n"
        "            <TransformGroup name=\"found below\" nodeId=\"14\"/>\n"
        "        </TransformGroup>\n"
        "        <TransformGroup name=\"blank\" nodeId=\"15\"/>\n"
        "        <TransformGroup name=\"later\" nodeId=\"16\"/>\n"
        "        <TransformGroup name=\"nameless\" nodeId=\"17\"/>\n"
        "        <TransformGroup name=\"deep\" nodeId=\"18\"/>\n",
        collectible_attrs("3", "ball") + collect_user_attribute("4", "CollectibleTarget.onCreate", "t") +
            collectible_attrs("012", "zero padded") + collect_user_attribute("13", "collectible.onCreate", "c") +
            collectible_attrs("14", "below") + collect_user_attribute("15", "Collectible.onCreate ", "b") +
            collectible_attrs("16", "first") + collect_user_attribute("16", "Other.onCreate", "second") +
            collect_user_attribute("17", "Collectible.onCreate") +
            "        <UserAttribute nodeId=\"18\"><Group><Attribute name=\"onCreate\" value=\"Collectible.onCreate\"/>"
            "</Group></UserAttribute>\n");
    const auto nodes = scan_collectible_nodes(parsed_xml(i3d));
    // The target inside "ball" is not looked at; 012, the wrong case, the trailing blank, the
    // replaced UserAttribute and the grandchild Attribute make no collectible.
    EXPECT_EQ(names_of(nodes), (std::vector<std::string>{"ball", "below", "(none)"}));
    // The parent stands at x 10 and is turned 90 degrees about y, which carries the child's local
    // z onto world x. The child's offset of 0 0 5 therefore becomes 5 0 0, and the sum is 15 0 0.
    // Leaving out the rotation would give 10 0 5.
    const auto pos = nodes[0].position();
    EXPECT_NEAR(pos[0], 15, 1e-9);
    EXPECT_NEAR(pos[1], 0, 1e-9);
    EXPECT_NEAR(pos[2], 0, 1e-9);
    // The parent's matrix is kept beside the node because placing a copy has to turn a world
    // position back into the parent's space. Row 0, column 3 holds the x translation, here the 10
    // of "turned" without the child's own 5.
    EXPECT_NEAR(nodes[0].parent_world.at(0, 3), 10, 1e-9);
    // The span holds offsets into the source text, beginning at the "<" of the element, so that
    // later edits can cut and insert in the text itself. The 30 characters end just inside the
    // word translation.
    EXPECT_EQ(i3d.substr(nodes[0].span.first, 30), "<TransformGroup name=\"ball\" tr");
}

// A marked user attribute is not enough: the result is built from scene nodes, so a text without a
// Scene element gives an empty result and no error.
TEST(CollectibleScan, NothingWithoutAScene) {
    const std::string text = "<i3D><UserAttributes>" + collectible_attrs("1", "a") + "</UserAttributes></i3D>";
    EXPECT_TRUE(scan_collectible_nodes(parsed_xml(text)).empty());
}

// ---- reading the list ----

TEST(CollectibleList, ReadsIntegersTheWayTheGameWrites) {
    // Blanks around the number and a leading plus are accepted; fractions, exponents, an empty
    // text and a lone minus are not. The two long values sit at the edges of 64 bits:
    // 9223372036854775808 is one more than the largest signed value and gives no number, while the
    // smallest one, -9223372036854775808, still reads.
    const struct {
        std::string_view text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {" 250 ", 250},
        {"+250", 250},
        {"-5", -5},
        {"2.5", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_list_integer(c.text), c.value) << c.text;
}

// Follows one untidy list through the reader: what it understands goes into typed fields, and what
// it does not goes into the extra pairs or the raw XML so that a save can write it again. The
// scene has three nodes called "dup" for two entries, and two called "stray" for none.
TEST(CollectibleList, KeepsWhatItDoesNotReadAndPairsNodesInOrder) {
    const std::string i3d = collect_i3d(
        "        <TransformGroup name=\"a1\" translation=\"1 2 3\" nodeId=\"2\"/>\n"
        "        <TransformGroup name=\"a2\" translation=\"4 5 6\" nodeId=\"3\"/>\n"
        "        <TransformGroup name=\"a3\" translation=\"7 8 9\" nodeId=\"4\"/>\n"
        "        <TransformGroup name=\"s1\" translation=\"-1 0 -1\" nodeId=\"5\"/>\n"
        "        <TransformGroup name=\"s2\" translation=\"-2 0 -2\" nodeId=\"6\"/>\n",
        collectible_attrs("2", "dup") + collectible_attrs("3", "dup") + collectible_attrs("4", "dup") +
            collectible_attrs("5", "stray") + collectible_attrs("6", "stray"));
    // The root is called coll, so the reader does not insist on the element name. The collectible
    // inside the group is not counted among the items, and the XML comment does not turn up in the
    // kept XML.
    const std::string list =
        "<?xml version=\"1.0\"?>\n<coll achievementName=\"ach\" hotspotThreshold=\"x\" v=\"2\">\n"
        "    <group name=\"g\" moneyReward=\" 7 \" extra=\"e\"><collectible name=\"inner\"/></group>\n"
        "    <!-- lost -->\n"
        "    <collectible name=\"dup\" group=\"g\" dialogText=\"\" />\n"
        "    <collectible name=\"dup\" group=\"g\" />\n"
        "    <collectible group=\"g\" />\n"
        "    <note a=\"1\"><x/></note>\n"
        "</coll>\n";
    CollectMap map(i3d, list, kListEntry);
    const CollectibleList read = read_collectible_list(map.files, GameEnv{}).value();
    EXPECT_EQ(read.kind, "map");
    EXPECT_EQ(read.achievement, "ach");
    // "x" is no integer, so the threshold stays empty and the list still reads. The attribute is
    // known by name, which is why it does not appear among the extras below either.
    EXPECT_EQ(read.threshold, std::nullopt);
    EXPECT_EQ(read.root_extra, (AttrPairs{{"v", "2"}}));
    EXPECT_EQ(read.other_xml, (std::vector<std::string>{"<note a=\"1\"><x/></note>"}));
    ASSERT_EQ(read.groups.size(), 1u);
    EXPECT_EQ(read.groups[0].reward, 7);
    EXPECT_EQ(read.groups[0].extra, (AttrPairs{{"extra", "e"}}));
    ASSERT_EQ(read.items.size(), 3u);
    // An empty dialogText is kept as an empty string, which is not the same as having none.
    EXPECT_EQ(read.items[0].dialog_text, "");
    // Entries with the same name take the nodes of that name in text order: the first "dup" gets
    // the first node at 1 2 3, the second gets the next at 4 5 6.
    EXPECT_EQ(read.items[0].pos, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(read.items[1].pos, (std::array<float, 3>{4, 5, 6}));
    // An entry without a name is still listed, with an empty name. It has no earlier name to
    // follow in the i3d and no node to take a position from, so both of those stay empty.
    EXPECT_EQ(read.items[2].name, "");
    EXPECT_EQ(read.items[2].was, std::nullopt);
    EXPECT_EQ(read.items[2].pos, std::nullopt);
    // Two nodes called "stray" make one stray, which carries the position of the first, -1 0 -1.
    ASSERT_EQ(read.stray.size(), 1u);  // the third "dup" node is neither a position nor a stray
    EXPECT_EQ(read.stray[0].name, "stray");
    EXPECT_EQ(read.stray[0].pos, (std::array<float, 3>{-1, 0, -1}));
}

// Runs the reader and the locator over the same map.xml entries, because both must agree: wherever
// the reader finds no list of the map's own, the locator has to offer a new file name that is not
// taken.
TEST(CollectibleList, SaysWhereTheListComesFromAndWhereANewOneGoes) {
    test::TempDir game;
    game.write("data/maps/mapUS/collectibles.xml", collect_list("    <group name=\"base\" />\n"));
    // The third field is the game's folder. A filename beginning with $data is looked up in its
    // data folder, so $data/maps/mapUS/collectibles.xml is the file written just above.
    const GameEnv env{{}, "mod", game.path()};
    // An empty new_file means that the map's own list is rewritten in place. A blank filename
    // counts the same as no entry, and a missing file is told as a problem and not as a failure,
    // so the map can still be opened and given a new list. With the game's list in use, the file
    // lying in config is not offered as unnamed.
    const struct {
        std::string_view entry;
        std::string kind;
        std::optional<std::string> problem;
        std::string new_file;
        std::optional<std::string> unnamed;  // the list file there that map.xml leaves out
    } cases[] = {
        {"", "none", std::nullopt, "maps/config/collectibles_2.xml", "maps/config/collectibles.xml"},
        {"    <collectibles filename=\"  \" />\n", "none", std::nullopt, "maps/config/collectibles_2.xml",
         "maps/config/collectibles.xml"},
        {"    <collectibles filename=\"$data/maps/mapUS/collectibles.xml\" />\n", "game", std::nullopt,
         "maps/config/collectibles_2.xml", std::nullopt},
        {"    <collectibles filename=\"maps/gone.xml\" />\n", "none",
         "maps/gone.xml cannot be read here (missing). Saving starts a new list in the map.",
         "maps/config/collectibles_2.xml", "maps/config/collectibles.xml"},
        {kListEntry, "map", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        // An existing collectibles.xml in config/ makes a new list collectibles_2.xml.
        CollectMap map(test::ball07_i3d(), test::ball07_list(), c.entry);
        const CollectibleList list = read_collectible_list(map.files, env).value();
        EXPECT_EQ(list.kind, c.kind) << c.entry;
        EXPECT_EQ(list.problem, c.problem) << c.entry;
        EXPECT_EQ(list.unnamed_file, c.unnamed) << c.entry;
        const ListFileLocation where = locate_collectibles_file(map.files, env).value();
        // The path is compared relative to the mod folder, since the temporary folder has another
        // name on each run.
        EXPECT_EQ(where.is_new, !c.new_file.empty()) << c.entry;
        EXPECT_EQ(rel_path(map.dir.path(), where.path),
                  c.new_file.empty() ? "maps/config/collectibles.xml" : c.new_file)
            << c.entry;
    }
}

// The list travels as JSON, so encoding and decoding must give back an equal value, positions and
// kept extras included. Decoding is strict about what it needs and about number types, as the
// refused texts show.
TEST(CollectibleList, JsonRoundTripAndRefusals) {
    CollectMap map(test::ball07_i3d(), test::ball07_list(), kListEntry);
    const CollectibleList list = read_collectible_list(map.files, GameEnv{}).value();
    const nlohmann::ordered_json json = list;
    EXPECT_EQ(json["items"][0]["pos"], nlohmann::ordered_json::parse("[10.0, 115.0, 0.0]"));
    CollectibleList back;
    ASSERT_TRUE(decode_json(json, back));
    EXPECT_EQ(back, list);

    // In order: a threshold written as a fraction, a threshold one above the signed 64-bit range,
    // a group without a name, an item with nothing but a name, and a list without its reference.
    // The second parses as an unsigned number, so a plain conversion to a signed one would wrap to
    // a negative value instead of failing.
    for (const char* bad : {R"({"kind":"map","reference":"","groups":[],"items":[],"threshold":5.0})",
                            R"({"kind":"map","reference":"","groups":[],"items":[],"threshold":9223372036854775808})",
                            R"({"kind":"map","reference":"","groups":[{"reward":1}],"items":[]})",
                            R"({"kind":"map","reference":"","groups":[],"items":[{"name":"a"}]})",
                            R"({"kind":"map","groups":[],"items":[]})"}) {
        CollectibleList out;
        EXPECT_FALSE(decode_json(nlohmann::ordered_json::parse(bad), out)) << bad;
    }
    // The least that decodes: kind, reference, groups and items. The reward is the smallest 64-bit
    // value, the lower counterpart of the refused threshold above.
    CollectibleList minimal;
    ASSERT_TRUE(decode_json(
        nlohmann::ordered_json::parse(
            R"({"kind":"none","reference":"","groups":[{"name":"g","reward":-9223372036854775808}],"items":[]})"),
        minimal));
    EXPECT_EQ(minimal.groups[0].reward, INT64_MIN);
}

// ---- writing and checking a list ----

TEST(CollectibleWrite, WritesTheFixedLayout) {
    // Mixes values that are written with values that are left out. An achievement of blanks counts
    // as none, while a threshold of 0 and a reward of 0 are real values and must appear; testing
    // them for truth instead of presence would drop them.
    CollectibleList list;
    list.groups.push_back({"g1", 500, {}, {}, {}, {}, {}});
    ListItem item;
    item.name = "ball01";
    item.group = "g1";
    // Angle brackets, the ampersand and double quotes have to be escaped inside a double-quoted
    // attribute. The single quotes stay as they are.
    item.dialog_text = "a <b> & \"c\" 'd'";
    item.reward = 0;
    list.items.push_back(item);
    list.achievement = "   ";
    list.threshold = 0;
    // Kept XML is trimmed at both ends and given the standard indent, but the line break inside it
    // is left alone.
    list.other_xml = {"  <note>\n  x</note> "};
    EXPECT_EQ(write_collectibles_xml(list, "\n"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n"
              "<collectibles hotspotThreshold=\"0\">\n"
              "    <group name=\"g1\" moneyReward=\"500\" />\n"
              "\n"
              "    <collectible name=\"ball01\" group=\"g1\" dialogText=\"a &lt;b&gt; &amp; &quot;c&quot; 'd'\" "
              "moneyReward=\"0\" />\n"
              "\n"
              "    <note>\n  x</note>\n"
              "</collectibles>\n");
    // With items and kept XML gone, the blank lines that set the sections apart must go too, and
    // each line break follows the ending passed in.
    list.items.clear();
    list.other_xml.clear();
    EXPECT_EQ(
        write_collectibles_xml(list, "\r\n"),
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\r\n<collectibles hotspotThreshold=\"0\">\r\n"
        "    <group name=\"g1\" moneyReward=\"500\" />\r\n</collectibles>\r\n");
}

// Each case breaks one rule and expects its exact message; an empty message stands for a list that
// passes. The first case, a list with nothing in it, is allowed.
TEST(CollectibleWrite, ChecksAListBeforeItIsSaved) {
    auto group = [](std::string name) { return ListGroup{std::move(name), {}, {}, {}, {}, {}, {}}; };
    auto item = [](std::string name, std::string g) {
        ListItem i;
        i.name = std::move(name);
        i.group = std::move(g);
        return i;
    };
    // Takes the vectors by value and moves them in, so that a case can be written as one
    // expression inside the table.
    auto list_of = [](std::vector<ListGroup> groups, std::vector<ListItem> items,
                      std::optional<std::int64_t> threshold = {}) {
        CollectibleList list;
        list.groups = std::move(groups);
        list.items = std::move(items);
        list.threshold = threshold;
        return list;
    };
    // Builds the pair around the limit: 256 items with distinct names, so that the count is what
    // fails and not a duplicate, and a copy with the last one removed, 255, which must pass.
    CollectibleList many;
    many.groups = {group("g")};
    for (int i = 0; i < 256; ++i) many.items.push_back(item("c" + std::to_string(i), "g"));
    CollectibleList max = many;
    max.items.pop_back();
    // The accepted "Äpfel-1.x" shows that letters beyond ASCII, a dash and a dot pass, whereas a
    // blank or "<" does not. An item in a list without groups gets the message about adding one,
    // not the message about its unknown group. A group name is allowed once, and so is a
    // collectible name.
    const struct {
        CollectibleList list;
        std::string error;
    } cases[] = {
        {{}, ""},
        {max, ""},
        {many, "The game reads no more than 255 collectibles; the list has 256."},
        {list_of({group("a b")}, {}), "\"a b\" cannot be a group name: use letters, digits and _ without spaces."},
        {list_of({group("Äpfel-1.x")}, {}), ""},
        {list_of({group("g"), group("g")}, {}), "There are two groups called g."},
        {list_of({}, {item("c", "g")}), "Collectibles need a group: add one."},
        {list_of({group("g")}, {item("c<", "g")}),
         "\"c<\" cannot be a collectible name: use letters, digits and _ without spaces."},
        {list_of({group("g")}, {item("c", "g"), item("c", "g")}),
         "Two collectibles are called c: the game would only know one of them."},
        {list_of({group("g")}, {item("c", "h")}),
         "Collectible c is in group \"h\", which the list does not have: the game would stop reading the list there."},
        {list_of({}, {}, -1), "The number found before the rest show on the map cannot be below 0."},
    };
    for (const auto& c : cases) {
        const Status checked = validate_collectible_list(c.list);
        EXPECT_EQ(checked ? std::string() : checked.error().message(), c.error);
    }
}

// Covers both ways to name a list in map.xml, working on the text so that the rest of the file
// keeps its layout.
TEST(CollectibleWrite, NamesTheListInMapXml) {
    // Without a collectibles element, a new line goes in before the closing tag with the indent of
    // its neighbour. The "&" in the path is escaped, since the path becomes an attribute value.
    EXPECT_EQ(
        add_list_entry("<map>\n    <fruitTypes filename=\"f.xml\" />\n</map>\n", "maps/a&b.xml").value(),
        "<map>\n    <fruitTypes filename=\"f.xml\" />\n    <collectibles filename=\"maps/a&amp;b.xml\" />\n</map>\n");
    // An element that is there already gets the filename attribute instead of a second element
    // beside it. Its children, the tab and the CR LF endings stay.
    EXPECT_EQ(add_list_entry("<map>\r\n\t<collectibles><group/></collectibles>\r\n</map>", "x&y.xml").value(),
              "<map>\r\n\t<collectibles filename=\"x&amp;y.xml\"><group/></collectibles>\r\n</map>");
}

// ---- saving ----

Result<CollectiblesReport> save_in_backup(const CollectMap& map, const test::TempDir& backups,
                                          const CollectibleList& list, bool drop, const GameEnv& env = {}) {
    // Saving needs an open backup of the mod folder, which is what lets a failed save be undone.
    // The value is moved into whichever call closes it, so it must not be used after the branch
    // below.
    Backup backup = begin_backup(backups.path(), map.dir.path(), "Edit the collectibles").value();
    auto report = save_collectibles(map.files, env, backup, list, drop);
    // A good report closes the backup and an error rolls it back; both closings must succeed
    // themselves. The report is returned either way, so a caller can look at the refusal and then
    // at the restored files.
    if (report)
        EXPECT_TRUE(finish_backup(std::move(backup)));
    else
        EXPECT_TRUE(rollback_backup(std::move(backup)));
    return report;
}

// A node is tied to its list entry by name, so renaming an entry has to rename its node as well.
// The target node shares the name "ball01" and must keep it.
TEST(CollectibleSave, RenamesCollectibleNodesButNotTargets) {
    const std::string i3d = collect_i3d(
        "        <TransformGroup name=\"a\" nodeId=\"2\"/>\n        <TransformGroup name=\"b\" nodeId=\"3\"/>\n"
        "        <TransformGroup name=\"t\" nodeId=\"4\"/>\n",
        collectible_attrs("2", "ball01") + collectible_attrs("3", "ball02") +
            collect_user_attribute("4", "CollectibleTarget.onCreate", "ball01"));
    CollectMap map(i3d,
                   collect_list("    <group name=\"g\" />\n    <collectible name=\"ball01\" group=\"g\" />\n"
                                "    <collectible name=\"ball02\" group=\"g\" />\n"),
                   kListEntry);
    CollectibleList list = read_collectible_list(map.files, {}).value();
    // Only the names are exchanged; each item still remembers the name it was read with. Renaming
    // in two passes would go wrong here: after ball01 becomes ball02, a second pass from ball02 to
    // ball01 would catch both nodes.
    std::swap(list.items[0].name, list.items[1].name);  // the two trade places
    // Blanks are put around the group's name and before the item's reference to it. Both have to
    // be trimmed before they are compared, or the save would refuse the item for an unknown group.
    list.groups[0].name = "  g  ";
    list.items[0].group = " g";
    test::TempDir backups;
    const CollectiblesReport report = save_in_backup(map, backups, list, true).value();
    EXPECT_EQ(report.notes, (std::vector<std::string>{"2 nodes in the map i3d renamed with their collectibles."}));
    EXPECT_EQ(report.changed_files, (std::vector<std::string>{"maps/config/collectibles.xml", "maps/map.i3d"}));
    const std::string after = map.read("maps/map.i3d");
    // Builds the expected text from the original, so any other difference in the i3d fails as
    // well. Both offsets are looked up before either replacement, otherwise the second search
    // could hit the text just written. The search for ball01 stops at node 2, ahead of the target,
    // and old and new text are both 14 characters long, so the offsets stay good.
    EXPECT_EQ(after, [&] {
        std::string expected = i3d;
        const auto a = expected.find("value=\"ball01\"");
        const auto b = expected.find("value=\"ball02\"");
        expected.replace(b, 14, "value=\"ball01\"");
        expected.replace(a, 14, "value=\"ball02\"");
        return expected;
    }());
    EXPECT_NE(map.read("maps/config/collectibles.xml").find("<group name=\"g\" />"), std::string::npos);
}

// The same deletion is saved with and without the flag that takes nodes out of the i3d. Without it
// the scene stays untouched and the report warns; with it the nodes and all that belongs to them
// go, and there is nothing to warn about.
TEST(CollectibleSave, DeletedCollectiblesLeaveTheI3dOnlyWhenAsked) {
    std::string attrs;
    std::string scene;
    std::string entries = "    <group name=\"g\" />\n";
    // Item c1 is node 11 with shape 101 inside it, and so on up to c8 with node 18 and shape 108.
    // Eight are needed because the warning names at most six before it shortens the list.
    for (int i = 1; i <= 8; ++i) {
        const std::string id = std::to_string(10 + i);
        scene += "        <TransformGroup name=\"c" + std::to_string(i) + "\" nodeId=\"" + id + "\"><Shape nodeId=\"" +
                 std::to_string(100 + i) + "\"/></TransformGroup>\n";
        attrs += collectible_attrs(id, "c" + std::to_string(i));
        entries += "    <collectible name=\"c" + std::to_string(i) + "\" group=\"g\" />\n";
    }
    // Gives the shape inside c1 a user attribute of its own, to show later that the ids of a whole
    // subtree are cleaned up and not just the id of the collectible.
    attrs += collect_user_attribute("101", "Other.onCreate", "child");
    CollectMap map(collect_i3d(scene, attrs), collect_list(entries), kListEntry);
    const std::string before = map.read("maps/map.i3d");
    CollectibleList list = read_collectible_list(map.files, {}).value();
    list.items.clear();
    list.items.push_back(ListItem{"gone", "g", {}, {}, {}, {}, {}, {}, {}});  // deleted with no node of its name

    test::TempDir backups;
    const CollectiblesReport kept = save_in_backup(map, backups, list, false).value();
    // Six names and an ellipsis stand for all eight nodes. The item "gone" has no node in the
    // scene, so it is not mentioned.
    EXPECT_EQ(kept.warnings, (std::vector<std::string>{
                                 "c1, c2, c3, c4, c5, c6\u2026 are taken out of the list but still in the map i3d: the "
                                 "game logs \"Collectible with name .. is unknown\" for them."}));
    EXPECT_EQ(map.read("maps/map.i3d"), before);
    EXPECT_EQ(kept.changed_files, (std::vector<std::string>{"maps/config/collectibles.xml"}));

    // A fresh map is needed because the first save has already emptied the list file of the other
    // one. The backups may share a folder.
    CollectMap again(collect_i3d(scene, attrs), collect_list(entries), kListEntry);
    CollectibleList one = read_collectible_list(again.files, {}).value();
    one.items.erase(one.items.begin());
    const CollectiblesReport dropped = save_in_backup(again, backups, one, true).value();
    EXPECT_TRUE(dropped.warnings.empty());
    // The counts are one collectible and no target taken out of this file. Files without a removal
    // are not listed.
    EXPECT_EQ(dropped.nodes, (std::vector<NodeCount>{{"maps/map.i3d", 1, 0}}));
    const std::string after = again.read("maps/map.i3d");
    EXPECT_EQ(after.find("name=\"c1\""), std::string::npos);
    EXPECT_EQ(after.find("nodeId=\"101\""), std::string::npos);  // the child's user attributes go too
    EXPECT_NE(after.find("name=\"c2\""), std::string::npos);
}

// A map may point at a list inside the game's own folder. Saving must not write there, so it makes
// a copy in the map and points map.xml at it.
TEST(CollectibleSave, CopiesTheGamesListIntoTheMapKeepingItsLineEndingAndMark) {
    test::TempDir game;
    // The game's file starts with a UTF-8 byte-order mark. The reader has to get past it, and the
    // copy made from it must not inherit it.
    game.write("data/maps/mapUS/collectibles.xml",
               "\xEF\xBB\xBF" +
                   collect_list("    <group name=\"base\" />\n    <collectible name=\"ball07\" group=\"base\" />\n"));
    const GameEnv env{{}, "mod", game.path()};
    // The empty second argument leaves the map without a list file, so the plain name
    // collectibles.xml is free and no _2 is needed.
    CollectMap map(test::ball07_i3d(), {}, "    <collectibles filename=\"$data/maps/mapUS/collectibles.xml\" />\n");
    const CollectibleList list = read_collectible_list(map.files, env).value();
    EXPECT_EQ(list.kind, "game");
    test::TempDir backups;
    const CollectiblesReport report = save_in_backup(map, backups, list, true, env).value();
    // A file that did not exist before is reported as created, not as changed. map.xml existed and
    // has one attribute rewritten, so it belongs to the changed ones.
    EXPECT_EQ(report.created_files, (std::vector<std::string>{"maps/config/collectibles.xml"}));
    EXPECT_EQ(report.changed_files, (std::vector<std::string>{"maps/map.xml"}));
    EXPECT_EQ(report.notes,
              (std::vector<std::string>{"The game's list ($data/maps/mapUS/collectibles.xml) is copied into the map as "
                                        "maps/config/collectibles.xml; map.xml uses the copy from now on."}));
    EXPECT_EQ(
        map.read("maps/map.xml"),
        "<map width=\"40\" height=\"40\">\n    <collectibles filename=\"maps/config/collectibles.xml\" />\n</map>\n");
    // The new file is checked for its first bytes and for stray CR characters, as a new file has
    // no earlier layout to follow.
    const std::string written = map.read("maps/config/collectibles.xml");
    EXPECT_TRUE(written.starts_with("<?xml"));  // a new file has no byte-order mark
    EXPECT_EQ(written.find('\r'), std::string::npos);

    // The map's own CR LF list with a byte-order mark keeps both.
    map.write("maps/config/collectibles.xml",
              "\xEF\xBB\xBF<collectibles>\r\n    <group name=\"g\" />\r\n</collectibles>\r\n");
    // Reads the list again after the file was replaced from outside: kind and content now come
    // from the map's own file, so the save takes its line ending and mark from there.
    const CollectibleList own = read_collectible_list(map.files, env).value();
    ASSERT_TRUE(save_in_backup(map, backups, own, true, env));
    EXPECT_EQ(map.read("maps/config/collectibles.xml"),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\r\n<collectibles>\r\n"
              "    <group name=\"g\" />\r\n</collectibles>\r\n");
}

// A map whose list lies beside map.xml (no config folder), spelled in other letters, and not named.
struct UnnamedListMap : CollectMap {
    UnnamedListMap() : CollectMap(test::ball07_i3d(), {}, "    <fruitTypes filename=\"f.xml\" />\n") {
        // This removes the folder only if it is empty and throws otherwise. It works because the
        // base was given no list and so put none into config.
        std::filesystem::remove(maps() / "config");
        write("maps/Collectibles.XML", test::ball07_list());
    }
};

// Goes through the whole offer: the reader reports a file that map.xml leaves out, using it adds
// the entry, and a second read then finds it. The spelling Collectibles.XML must survive every
// step, since the file keeps its name on disk.
TEST(CollectibleSave, UsesTheListFileMapXmlDoesNotNameAndTheBackupTakesItBack) {
    UnnamedListMap map;
    const CollectibleList before = read_collectible_list(map.files, {}).value();
    // The file is merely pointed out. Its items are not loaded while map.xml does not name it,
    // because the game would not load them either.
    EXPECT_EQ(before.kind, "none");
    EXPECT_TRUE(before.items.empty());
    EXPECT_EQ(before.unnamed_file, "maps/Collectibles.XML");
    EXPECT_EQ(nlohmann::ordered_json(before)["unnamed_file"], "maps/Collectibles.XML");

    const std::string map_xml = map.read("maps/map.xml");
    test::TempDir backups;
    // The backup is held open through the checks below instead of being finished at once, so that
    // it can be rolled back at the end.
    Backup backup = begin_backup(backups.path(), map.dir.path(), "Use the collectibles list the map has").value();
    const CollectiblesReport report = use_unnamed_list_file(map.files, {}, backup).value();
    EXPECT_TRUE(report.applied);
    EXPECT_EQ(report.changed_files, (std::vector<std::string>{"maps/map.xml"}));
    EXPECT_TRUE(report.created_files.empty());
    EXPECT_EQ(report.notes,
              (std::vector<std::string>{"map.xml names maps/Collectibles.XML from now on, so the game loads it."}));
    EXPECT_EQ(map.read("maps/map.xml"),
              "<map width=\"40\" height=\"40\">\n    <fruitTypes filename=\"f.xml\" />\n"
              "    <collectibles filename=\"maps/Collectibles.XML\" />\n</map>\n");
    // Naming the file must not rewrite it: the content stays byte for byte the same.
    EXPECT_EQ(map.read("maps/Collectibles.XML"), test::ball07_list());
    const CollectibleList after = read_collectible_list(map.files, {}).value();
    EXPECT_EQ(after.kind, "map");
    ASSERT_EQ(after.items.size(), 1u);
    // Having a position shows that the entry was paired with its node in the i3d, so the list is
    // fully in use and not just found.
    EXPECT_TRUE(after.items[0].pos.has_value());
    EXPECT_FALSE(after.unnamed_file);
    // A save now rewrites that file instead of starting collectibles_2.xml beside it.
    EXPECT_EQ(locate_collectibles_file(map.files, {}).value().path, map.maps() / "Collectibles.XML");

    // Undoing the step takes the added line out of map.xml again.
    ASSERT_TRUE(rollback_backup(std::move(backup)));
    EXPECT_EQ(map.read("maps/map.xml"), map_xml);
}

// Two ways to have nothing to offer: a list that map.xml names already, and a map with no list
// file at all. Both give the same message.
TEST(CollectibleSave, UsingAnUnnamedListRefusesWhenThereIsNoneAndWritesNothing) {
    CollectMap named(test::ball07_i3d(), test::ball07_list(), kListEntry);
    CollectMap without(test::ball07_i3d());
    for (const CollectMap* map : {&named, &without}) {
        const std::string map_xml = map->read("maps/map.xml");
        test::TempDir backups;
        Backup backup = begin_backup(backups.path(), map->dir.path(), "Use").value();
        const auto used = use_unnamed_list_file(map->files, {}, backup);
        ASSERT_FALSE(used);
        EXPECT_EQ(used.error().message(), "The map has no collectibles list that map.xml leaves out.");
        // A backup in which nothing was written must still roll back without an error, and map.xml
        // must read as before.
        EXPECT_TRUE(rollback_backup(std::move(backup)));
        EXPECT_EQ(map->read("maps/map.xml"), map_xml);
    }
}

// The save parses its own output before it replaces the file. A list that passes the name checks
// can still give broken XML, and this one does.
TEST(CollectibleSave, AListThatWouldNotReadBackWritesNothing) {
    CollectMap map(test::ball07_i3d(), test::ball07_list(), kListEntry);
    const std::string before = map.read("maps/config/collectibles.xml");
    CollectibleList list = read_collectible_list(map.files, {}).value();
    // The extras hold achievementName and the typed field is set as well, so the root would carry
    // that attribute twice, which is not well-formed XML. The error therefore comes from the XML
    // reader, as its prefix shows.
    list.root_extra.emplace_back("achievementName", "twice");
    list.achievement = "once";
    test::TempDir backups;
    const auto report = save_in_backup(map, backups, list, true);
    ASSERT_FALSE(report);
    EXPECT_TRUE(report.error().message().starts_with("XML: collectibles: ")) << report.error().message();
    EXPECT_EQ(map.read("maps/config/collectibles.xml"), before);
}

// ---- taking nodes out ----

TEST(CollectibleTakeOut, TakesOutSubtreesAndTheirUserAttributes) {
    // The expected result has no empty lines: a node goes together with its indent and line break.
    // Ids are compared as text, which is why 012 outlives a request for 12, and an id that lies
    // inside another removed node must not be cut a second time.
    const std::string text =
        "<i3D>\n  <Scene>\n"
        "    <TransformGroup nodeId=\"1\">\n      <Shape nodeId=\"2\"/>\n    </TransformGroup>\n"
        "    <Shape nodeId=\"012\"/>\n"
        "    <Shape name=\"skin\" nodeId=\"3\" skinBindNodeIds=\"1  2\"/>\n"
        "  </Scene>\n  <UserAttributes>\n"
        "    <UserAttribute nodeId=\"2\"><Attribute name=\"x\" value=\"y\"/></UserAttribute>\n"
        "    <UserAttribute nodeId=\"012\"/>\n"
        "    <UserAttribute nodeId=\"1\"/>\n"
        "  </UserAttributes>\n</i3D>\n";
    // Node 3 goes with its own bones; the nested id 2 goes with node 1; 12 is not 012.
    EXPECT_EQ(take_out_nodes(text, {"1", "2", "3", "12"}).value(),
              "<i3D>\n  <Scene>\n    <Shape nodeId=\"012\"/>\n  </Scene>\n  <UserAttributes>\n"
              "    <UserAttribute nodeId=\"012\"/>\n  </UserAttributes>\n</i3D>\n");
}

// A skinned shape lists its bones by node id. Taking a bone away while the shape stays would leave
// that id pointing at nothing, so the whole request is refused.
TEST(CollectibleTakeOut, RefusesToCutASkinFromItsBones) {
    const struct {
        // The ids "4 5  6" are split at runs of blanks, so the double blank does not hide the 6. A
        // shape without a name is shown as "?". Taking out 7 passes because no shape is bound to
        // it.
        std::string shape;
        std::string ids;
        std::string error;
    } cases[] = {
        {"<Shape name=\"cow\" skinBindNodeIds=\"4 5  6\"/>", "6",
         "A skinned shape (\"cow\") is bound to a node that would be taken out; nothing was changed."},
        {"<Shape skinBindNodeIds=\"6\"/>", "6",
         "A skinned shape (\"?\") is bound to a node that would be taken out; nothing was changed."},
        {"<Shape name=\"cow\" skinBindNodeIds=\"4 5  6\"/>", "7", ""},
    };
    for (const auto& c : cases) {
        const std::string text =
            "<i3D><Scene>" + c.shape + "<TransformGroup nodeId=\"6\"/><TransformGroup nodeId=\"7\"/></Scene></i3D>";
        const auto taken = take_out_nodes(text, {c.ids});
        EXPECT_EQ(taken ? std::string() : taken.error().message(), c.error);
    }
    // The missing scene is an error even when no ids are given.
    EXPECT_EQ(take_out_nodes("<i3D><UserAttributes/></i3D>", {}).error().message(), "The i3d has no scene.");
}

// ---- copying a node ----

TEST(CollectibleCopy, NodeIdsAreFoundAndRenumberedAsAttributes) {
    // The look-alikes are deliberate: xnodeId merely ends in the right word, ref carries the same
    // number under another name, and the first nodeId has blanks around its equals sign. The
    // highest real id is 130; counting xnodeId would give 900.
    const std::string text = "<a nodeId = \"7\"/><b xnodeId=\"900\"/><c nodeId=\"057\" ref=\"7\"/><d nodeId=\"130\"/>";
    EXPECT_EQ(max_node_id(text), 130u);
    // Twenty nines do not fit into 64 unsigned bits, so there is no highest id to count on from
    // and the result is empty instead of wrapped.
    EXPECT_EQ(max_node_id("<a nodeId=\"99999999999999999999\"/>"), std::nullopt);
    // The keys are compared as text, so 57 leaves "057" alone. The replaced attribute comes out
    // without the blanks around its equals sign.
    EXPECT_EQ(renumber_node_ids(text, {{"7", "131"}, {"57", "132"}}),
              "<a nodeId=\"131\"/><b xnodeId=\"900\"/><c nodeId=\"057\" ref=\"7\"/><d nodeId=\"130\"/>");
    // The value is changed where it follows the name, so the first element, with its attributes
    // the other way round, stays. The new name holds a backslash and a digit, which must be taken
    // literally and not as a reference into a pattern match, and an "&", which must be escaped.
    EXPECT_EQ(rename_name_attribute("<Attribute value=\"old\" name=\"name\"/><Attribute name=\"name\" value=\"old\"/>",
                                    "a\\1&"),
              "<Attribute value=\"old\" name=\"name\"/><Attribute name=\"name\" value=\"a\\1&amp;\"/>");
}

TEST(CollectibleCopy, CopiesTheNodeAfterItAndItsAttributesIntoTheSection) {
    // CR LF once is enough for both insertions to use it; the child's UserAttribute stands first.
    const std::string text =
        "<i3D>\r\n  <Scene>\n    <TransformGroup name=\"ball07\" translation=\"1 2 3\" nodeId=\"57\">\n"
        "      <Shape name=\"mesh\" nodeId=\"58\" skinRef=\"57\"/>\n      <Note/>\n    </TransformGroup>\n  </Scene>\n"
        "  <UserAttributes>\n    <UserAttribute nodeId=\"58\"><Attribute name=\"k\" value=\"v\"/></UserAttribute>\n"
        "    <UserAttribute nodeId=\"57\"><Attribute name=\"onCreate\" value=\"Collectible.onCreate\"/>"
        "<Attribute name=\"name\" value=\"ball07\"/></UserAttribute>\n"
        "    <UserAttribute nodeId=\"120\"/>\n  </UserAttributes>\n</i3D>\n";
    // The copy is made in the text, with the parsed document serving to find the places. Text and
    // document must belong together, since the offsets of one are used in the other.
    const XmlDocument doc = parsed_xml(text);
    const CollectibleNode node = scan_collectible_nodes(doc).at(0);
    const XmlNode element = find_template_element(doc, node);
    // The highest id in use is 120, from a user attribute, so node 57 becomes 121 and its child 58
    // becomes 122. The skinRef keeps its 57, since only nodeId attributes are renumbered. The new
    // user attributes follow the order of the nodes, 121 before 122, although the source lists the
    // child first. Line breaks inside the copied element stay LF; those added around the copies
    // are CR LF.
    EXPECT_EQ(
        copy_collectible_node(text, doc, node, element, "ball08", "40 95 -20").value(),
        "<i3D>\r\n  <Scene>\n    <TransformGroup name=\"ball07\" translation=\"1 2 3\" nodeId=\"57\">\n"
        "      <Shape name=\"mesh\" nodeId=\"58\" skinRef=\"57\"/>\n      <Note/>\n    </TransformGroup>\r\n"
        "    <TransformGroup name=\"ball08\" translation=\"40 95 -20\" nodeId=\"121\">\n"
        "      <Shape name=\"mesh\" nodeId=\"122\" skinRef=\"57\"/>\n      <Note/>\n    </TransformGroup>\n  </Scene>\n"
        "  <UserAttributes>\n    <UserAttribute nodeId=\"58\"><Attribute name=\"k\" value=\"v\"/></UserAttribute>\n"
        "    <UserAttribute nodeId=\"57\"><Attribute name=\"onCreate\" value=\"Collectible.onCreate\"/>"
        "<Attribute name=\"name\" value=\"ball07\"/></UserAttribute>\n"
        "    <UserAttribute nodeId=\"120\"/>\n"
        "    <UserAttribute nodeId=\"121\"><Attribute name=\"onCreate\" value=\"Collectible.onCreate\"/>"
        "<Attribute name=\"name\" value=\"ball08\"/></UserAttribute>\r\n"
        "    <UserAttribute nodeId=\"122\"><Attribute name=\"k\" value=\"v\"/></UserAttribute>\r\n"
        "  </UserAttributes>\n</i3D>\n");
}

TEST(CollectibleCopy, RefusesWhatItCannotCopySafely) {
    const std::string scene = "<TransformGroup name=\"coin\" nodeId=\"5\"/>";
    const std::string attrs =
        "<UserAttribute nodeId=\"5\"><Attribute name=\"onCreate\" value=\"Collectible.onCreate\"/>"
        "<Attribute name=\"name\" value=\"ball\"/></UserAttribute>";
    // The first case uses the largest unsigned 64-bit id, so the next number would overflow. In
    // the second the sections stand the other way round. In the third the section is an empty
    // element with the entry outside it: the node is still found through that entry, but there is
    // no place to insert a new one.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"<i3D><Scene>" + scene + "</Scene><UserAttributes>" + attrs +
             "<UserAttribute nodeId=\"18446744073709551615\"/>" + "</UserAttributes></i3D>",
         "The map i3d's node ids are too large to number a copy; renumber the map in GIANTS Editor first."},
        {"<i3D><UserAttributes>" + attrs + "</UserAttributes><Scene>" + scene + "</Scene></i3D>",
         "The map i3d lists its user attributes before the scene; place it in GIANTS Editor instead."},
        {"<i3D><Scene>" + scene + "</Scene><UserAttributes/>" + attrs + "</i3D>",
         "The map i3d has no UserAttributes section."},
    };
    for (const auto& c : cases) {
        const XmlDocument doc = parsed_xml(c.text);
        // Taking the first node with a checked access makes the test throw if the scan finds
        // nothing, so each text must hold a marked node even where the copy is refused.
        const CollectibleNode node = scan_collectible_nodes(doc).at(0);
        const auto copied = copy_collectible_node(c.text, doc, node, find_template_element(doc, node), "b2", "0 0 0");
        EXPECT_EQ(copied ? std::string("copied") : copied.error().message(), c.error);
    }
    // The largest id there is, less one, still numbers a copy of one node.
    const std::string fits = "<i3D><Scene>" + scene + "</Scene>\n<UserAttributes>" + attrs +
                             "<UserAttribute nodeId=\"18446744073709551614\"/>\n</UserAttributes></i3D>";
    const XmlDocument doc = parsed_xml(fits);
    const CollectibleNode node = scan_collectible_nodes(doc).at(0);
    const std::string copied =
        copy_collectible_node(fits, doc, node, find_template_element(doc, node), "b2", "0 0 0").value();
    // The coin has no translation, so the attribute is added at the end of the tag instead of
    // being replaced. Its id is 18446744073709551614 plus one, the last number there is.
    EXPECT_NE(copied.find("<TransformGroup name=\"coin\" nodeId=\"18446744073709551615\" translation=\"0 0 0\"/>"),
              std::string::npos);
}

// ---- placing ----

TEST(CollectiblePlace, NumbersAndMatrices) {
    // Coordinates are rounded to four decimals and lose their trailing zeros, so 1.23456 becomes
    // 1.2346 and 3.0 becomes 3. A tiny negative value must come out as 0 and not as -0.
    const struct {
        double value;
        std::string text;
    } coordinates[] = {{12.5, "12.5"}, {3.0, "3"}, {-0.00001, "0"}, {100.0, "100"}, {1.23456, "1.2346"}, {-20, "-20"}};
    for (const auto& c : coordinates) EXPECT_EQ(format_coordinate(c.value), c.text);
    // Elements 0, 5 and 10 are the scales on the diagonal. With the y scale at 0 all heights fall
    // together and no inverse exists, which must be told to the caller.
    NodeMatrix flat = identity_matrix();
    flat.m[5] = 0;
    EXPECT_FALSE(invert_node_matrix(flat));
    // A scale of 0.001 on each axis gives a determinant of one billionth. That is small but not
    // zero, so a test against a coarse limit would wrongly refuse this matrix.
    NodeMatrix small = identity_matrix();
    small.m[0] = small.m[5] = small.m[10] = 0.001;
    small.m[3] = 7;
    const NodeMatrix inverse = invert_node_matrix(small).value();
    // Undoes the shift of 7 in x first and the scale after it: (7.001 - 7) / 0.001 is 1, and 0.002
    // and 0.003 become 2 and 3.
    const auto back = transform_point(inverse, 7.001, 0.002, 0.003);
    EXPECT_NEAR(back[0], 1, 1e-9);
    EXPECT_NEAR(back[1], 2, 1e-9);
    EXPECT_NEAR(back[2], 3, 1e-9);
}

// A request to copy ball07 into group g1 at the given world x and z. The blanks around the new
// name are deliberate: the tests that use it expect plain "ball08" in the files.
PlaceRequest ball08_at(double x, double z) { return PlaceRequest{"ball07", " ball08 ", "g1", {}, {}, x, z}; }

Result<CollectiblesReport> place_in_backup(const CollectMap& map, const test::TempDir& backups,
                                           const PlaceRequest& req) {
    // The same closing rule as for saving. Placing writes both the list and the i3d, so a failure
    // between the two must not leave one of them changed.
    Backup backup = begin_backup(backups.path(), map.dir.path(), "Place collectible").value();
    auto report = place_collectible(map.files, GameEnv{}, backup, req);
    if (report)
        EXPECT_TRUE(finish_backup(std::move(backup)));
    else
        EXPECT_TRUE(rollback_backup(std::move(backup)));
    return report;
}

// The template is 115 - 110 = 5 above its ground, so the copy belongs at 90 + 5 = 95.
TEST(CollectiblePlace, CopyStandsAsHighAboveTheGroundAsItsTemplate) {
    CollectMap map(test::ball07_i3d(), test::ball07_list(), kListEntry);
    test::TempDir backups;
    // The template stands at x 10 (ground 110) at world height 115; the ground at x -10 is 90.
    const CollectiblesReport report = place_in_backup(map, backups, ball08_at(-10, -20)).value();
    EXPECT_EQ(report.changed_files, (std::vector<std::string>{"maps/config/collectibles.xml", "maps/map.i3d"}));
    EXPECT_EQ(report.notes, (std::vector<std::string>{
                                "ball08 is a copy of ball07's node, at the same height above the ground. Check it in "
                                "GIANTS Editor: it may sit in a wall or a tree."}));
    const std::string i3d = map.read("maps/map.i3d");
    // The translation is in the parent's space while the request is in the world's: world x -10 is
    // written as -20, because the parent's offset of 10 is taken off. Height and z are the same in
    // both here.
    EXPECT_NE(i3d.find("<TransformGroup name=\"ball08\" translation=\"-20 95 -20\" nodeId=\"61\">"), std::string::npos);
    // The mesh inside the copy gets the next id after its group, 62 after 61, and keeps its
    // shapeId, so both nodes show the same shape.
    EXPECT_NE(i3d.find("<Shape name=\"mesh\" shapeId=\"3\" nodeId=\"62\"/>"), std::string::npos);
    const CollectibleList list = read_collectible_list(map.files, {}).value();
    ASSERT_EQ(list.items.size(), 2u);
    // The reward, title and text come from the template's entry; its target and extras do not.
    EXPECT_EQ(list.items[1],
              (ListItem{"ball08", "g1", 250, {}, "Found", "A ball", {}, "ball08", std::array<float, 3>{-10, 95, -20}}));
}

// A game's height map is a 16-bit grey PNG, each sample big-endian: the copy stands on the ground
// it describes, whose samples here have two different bytes each.
TEST(CollectiblePlace, ASixteenBitHeightMapPutsTheCopyOnItsGround) {
    CollectMap map(test::ball07_i3d(), test::ball07_list(), kListEntry);
    // Pixel 1 is 0x3335 and pixel 3 is 0x7537. The largest sample, 0x9638 at x 4, still fits 16
    // bits, so nothing wraps. With the bytes swapped the heights would be off by whole units.
    const auto sample = [](std::uint32_t x, std::uint32_t) { return static_cast<std::uint16_t>(0x1234 + 0x2101 * x); };
    map.write("maps/terrain.png", test::make_grey16_png(5, 5, sample));
    // Scales a full sample to a height of 255, which is the same as dividing by 257: pixel 1 gives
    // about 51.008 and pixel 3 about 116.759. The expected height is then 51.008 + 115 - 116.759,
    // about 49.249; the template lies below its ground here, and that difference is kept as well.
    const auto ground = [&](std::uint32_t x) { return sample(x, 0) / 65535.0 * 255; };
    test::TempDir backups;
    ASSERT_TRUE(place_in_backup(map, backups, ball08_at(-10, -20)));
    const CollectibleList list = read_collectible_list(map.files, {}).value();
    ASSERT_EQ(list.items.size(), 2u);
    ASSERT_TRUE(list.items[1].pos);
    // The template stands at x 10 (pixel 3) at world height 115; the copy goes to x -10 (pixel 1).
    EXPECT_NEAR((*list.items[1].pos)[1], ground(1) + 115 - ground(3), 1e-3);
}

// A height map that cannot be read does not stop the placing. The copy takes the template's world
// height of 115, and the note has to say so.
TEST(CollectiblePlace, WithoutATerrainTheCopyKeepsTheTemplatesWorldHeight) {
    CollectMap map(test::ball07_i3d(), test::ball07_list(), kListEntry);
    std::filesystem::remove(map.maps() / "terrain.png");
    test::TempDir backups;
    const CollectiblesReport report = place_in_backup(map, backups, ball08_at(-10, -20)).value();
    EXPECT_NE(map.read("maps/map.i3d").find("name=\"ball08\" translation=\"-20 115 -20\""), std::string::npos);
    ASSERT_EQ(report.notes.size(), 1u);
    // Just the beginning is compared, because the reason in the brackets comes from reading the
    // file. The check after it makes sure that the note does not also claim a height above the
    // ground.
    EXPECT_TRUE(
        report.notes[0].starts_with("ball08 is a copy of ball07's node, at the same height in the world as "
                                    "ball07: the terrain could not be read ("))
        << report.notes[0];
    EXPECT_EQ(report.notes[0].find("above the ground"), std::string::npos);
}

TEST(CollectiblePlace, RefusesAndWritesNothing) {
    // The parent is flattened to 0 in y. The node can be found, but no local translation can be
    // worked out for a world position, since the parent's matrix has no inverse.
    const std::string scaled = collect_i3d(
        "        <TransformGroup name=\"flat\" scale=\"1 0 1\" nodeId=\"2\">\n"
        "            <TransformGroup name=\"ball07\" nodeId=\"57\"/>\n        </TransformGroup>\n",
        collectible_attrs("57", "ball07"));
    // The skinBindNodeIds attribute is empty and belongs to a child, yet it is enough to refuse:
    // what counts is that the attribute is present somewhere in the copied subtree.
    const std::string skinned = collect_i3d(
        "        <TransformGroup name=\"ball07\" nodeId=\"57\">\n"
        "            <Shape skinBindNodeIds=\"\" nodeId=\"58\"/>\n        </TransformGroup>\n",
        collectible_attrs("57", "ball07"));
    // The node "lost" has no entry in the list. Its name is still taken, because a new entry of
    // that name would be paired with this node as well as with the copy.
    const std::string with_stray = collect_i3d(
        "        <TransformGroup name=\"ball07\" nodeId=\"57\"/>\n        <TransformGroup name=\"lost\" nodeId=\"70\"/>\n",
        collectible_attrs("57", "ball07") + collectible_attrs("70", "lost"));
    // The group is compared as given, so " g1 " is unknown and the message shows its blanks. The
    // name check runs on "ball 08" although the blank is inside it, where trimming cannot help.
    const struct {
        std::string i3d;
        PlaceRequest req;
        std::string error;
    } cases[] = {
        {test::ball07_i3d(), PlaceRequest{"ball07", "ball 08", "g1", {}, {}, 0, 0},
         "\"ball 08\" cannot be a collectible name: use letters, digits and _ without spaces."},
        {test::ball07_i3d(), PlaceRequest{"ball07", "ball07", "g1", {}, {}, 0, 0},
         "There is a collectible called ball07 already."},
        {with_stray, PlaceRequest{"ball07", "lost", "g1", {}, {}, 0, 0}, "There is a collectible called lost already."},
        {test::ball07_i3d(), PlaceRequest{"ball07", "b2", " g1 ", {}, {}, 0, 0}, "The list has no group called  g1 ."},
        {test::ball07_i3d(), PlaceRequest{"tgt", "b2", "g1", {}, {}, 0, 0},
         "tgt is not a node of the map i3d, so it cannot be copied."},
        {skinned, PlaceRequest{"ball07", "b2", "g1", {}, {}, 0, 0},
         "ball07 is a skinned shape; copy it in GIANTS Editor instead."},
        {scaled, PlaceRequest{"ball07", "b2", "g1", {}, {}, 0, 0}, "The node's parent is scaled to nothing."},
    };
    for (const auto& c : cases) {
        CollectMap map(c.i3d, test::ball07_list(), kListEntry);
        test::TempDir backups;
        const auto placed = place_in_backup(map, backups, c.req);
        EXPECT_EQ(placed ? std::string() : placed.error().message(), c.error);
        // Both files are compared with what the map was built from, so a refusal that came after
        // one of them was written would show.
        EXPECT_EQ(map.read("maps/map.i3d"), c.i3d);
        EXPECT_EQ(map.read("maps/config/collectibles.xml"), test::ball07_list());
    }
}

// Unknown keys are ignored and a reward of null means none. The coordinates accept whole numbers
// as well as fractions, as z shows with -2.
TEST(CollectiblePlace, ReadsItsRequest) {
    PlaceRequest req;
    ASSERT_TRUE(decode_json(nlohmann::ordered_json::parse(
                                R"({"template":"a","name":"b","group":"g","reward":null,"x":1.5,"z":-2,"other":1})"),
                            req));
    EXPECT_EQ(req.reward, std::nullopt);
    EXPECT_EQ(req.x, 1.5);
    EXPECT_EQ(req.z, -2);
    // A reward with a fraction part is refused even when its value is whole. The other two lack z
    // and the group, which have no default.
    for (const char* bad :
         {R"({"template":"a","name":"b","group":"g","reward":5.0,"x":1,"z":2})",
          R"({"template":"a","name":"b","group":"g","x":1})", R"({"template":"a","name":"b","x":1,"z":2})"}) {
        PlaceRequest out;
        EXPECT_FALSE(decode_json(nlohmann::ordered_json::parse(bad), out)) << bad;
    }
}

// ---- removing all ----

struct RemoveAllMap : CollectMap {
    // A mod with two maps, of which the first is the one being edited. The entry is turned into a
    // string because a string_view cannot be joined to a literal with "+".
    RemoveAllMap()
        : CollectMap(test::ball07_i3d(), test::ball07_list(),
                     "    <fruitTypes filename=\"f.xml\" />\n" + std::string(kListEntry)) {
        write("modDesc.xml",
              "<modDesc><maps><map configFilename=\"maps/map.xml\"/>"
              "<map configFilename=\"maps2/map.xml\"/></maps></modDesc>\n");
        write("placeables/shed.i3d", collect_i3d("        <TransformGroup name=\"coin\" nodeId=\"3\"/>\n",
                                                 collectible_attrs("3", "coin"), false));
        // The marker stands inside an XML comment. A plain text search would find it, but the file
        // has no collectible node and must not show up in the plan.
        write("placeables/comment.i3d", collect_i3d("<!-- Collectible.onCreate -->\n", "", false));
        // The second map's own scene has collectibles too. It belongs to another map of the mod,
        // so it is mentioned in the notes and left as it is.
        write("maps2/map.i3d", test::ball07_i3d());
    }
};

// Removing works in two passes over the same code path: without a backup it plans, with one it
// carries the plan out. The two reports must match so that what the user agreed to is what
// happens.
TEST(CollectibleRemoveAll, PlansThenAppliesAndTheBackupPutsItAllBack) {
    RemoveAllMap map;
    const CollectiblesReport plan = remove_all_collectibles(map.files, {}, nullptr).value();
    EXPECT_FALSE(plan.applied);
    // The numbers are collectibles and targets: the map's scene has one of each, the shed a single
    // collectible.
    EXPECT_EQ(plan.nodes, (std::vector<NodeCount>{{"maps/map.i3d", 1, 1}, {"placeables/shed.i3d", 1, 0}}));
    EXPECT_EQ(plan.changed_files, (std::vector<std::string>{"maps/map.i3d", "placeables/shed.i3d", "maps/map.xml"}));
    EXPECT_EQ(plan.deleted_files, (std::vector<std::string>{"maps/config/collectibles.xml"}));
    EXPECT_EQ(plan.warnings, (std::vector<std::string>{
                                 "This mod holds 2 maps, and placeables/shed.i3d is not the map's own i3d: other maps "
                                 "of the mod that use it lose these collectibles too."}));
    EXPECT_EQ(plan.notes,
              (std::vector<std::string>{
                  "Other maps of this mod keep theirs: maps2/map.i3d. Open each to take them out there too.",
                  "Players no longer see collectibles or the collectibles page in the game. Translations of "
                  "their texts stay in the map's l10n files; they do no harm."}));
    EXPECT_EQ(map.read("maps/config/collectibles.xml"), test::ball07_list());  // planning wrote nothing

    // Remembers each file that will change, and the second map's scene, which should not. That one
    // is the last entry, read again below as before[4].
    const std::vector<std::string> files = {"maps/map.i3d", "maps/map.xml", "placeables/shed.i3d",
                                            "maps/config/collectibles.xml", "maps2/map.i3d"};
    std::vector<std::string> before;
    for (const auto& f : files) before.push_back(map.read(f));
    test::TempDir backups;
    Backup backup = begin_backup(backups.path(), map.dir.path(), "Remove all collectibles").value();
    CollectiblesReport done = remove_all_collectibles(map.files, {}, &backup).value();
    EXPECT_TRUE(done.applied);
    // The flag is the one field that may differ between plan and result. It is reset so that the
    // rest can be compared as a whole through JSON.
    done.applied = false;
    EXPECT_EQ(nlohmann::ordered_json(done), nlohmann::ordered_json(plan));
    EXPECT_FALSE(std::filesystem::exists(map.maps() / "config/collectibles.xml"));
    // The entry goes with its line, leaving no blank line behind, and the neighbour stays.
    EXPECT_EQ(map.read("maps/map.xml"),
              "<map width=\"40\" height=\"40\">\n    <fruitTypes filename=\"f.xml\" />\n</map>\n");
    EXPECT_TRUE(scan_collectible_nodes(parsed_xml(map.read("maps/map.i3d"))).empty());
    EXPECT_EQ(map.read("maps2/map.i3d"), before[4]);

    ASSERT_TRUE(rollback_backup(std::move(backup)));
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(map.read(files[i]), before[i]) << files[i];
}

// The list file is deleted only when no other file of the mod refers to it; the nodes and the
// entry in map.xml go in any case.
TEST(CollectibleRemoveAll, KeepsAListAnotherFileUsesAndSaysWhenThereIsNothing) {
    RemoveAllMap map;
    // The path differs in letter case and uses backslashes, yet it means the same file. Comparing
    // the raw text would miss it and delete a list that the second map still needs.
    map.write("maps2/map.xml", "<map><collectibles filename=\"MAPS\\config\\collectibles.xml\"/></map>");
    map.write("other/mention.xml", "<x>collectibles.xml</x>");  // the file name alone keeps nothing alive
    const CollectiblesReport plan = remove_all_collectibles(map.files, {}, nullptr).value();
    EXPECT_TRUE(plan.deleted_files.empty());
    EXPECT_EQ(plan.notes.front(), "maps/config/collectibles.xml stays: maps2/map.xml still uses it.");

    // The list lies in the game's folder, so it cannot be deleted from the map. No game folder is
    // given here, which does not matter: the note needs just the trimmed reference.
    CollectMap game(test::ball07_i3d(), {}, "    <collectibles filename=\" $data/x.xml \" />\n");
    EXPECT_EQ(remove_all_collectibles(game.files, {}, nullptr).value().notes.front(),
              "The list ($data/x.xml) is not a file of the map: only map.xml's mention of it goes.");

    // With no nodes and no list there is nothing to plan, and that is an error instead of an empty
    // report.
    CollectMap empty(collect_i3d("", ""));
    EXPECT_EQ(remove_all_collectibles(empty.files, {}, nullptr).error().message(),
              "This map has no collectibles to take out.");
}

}  // namespace
}  // namespace vrn
