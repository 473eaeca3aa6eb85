/*
 * Checks how a map's default vehicle, placeable and hand tool lists are read, edited, added to and
 * shown, on two levels. Plain tests hand XML text or farmland layers straight to the planning,
 * naming and drawing functions and compare whole results, so a single misplaced byte fails.
 * Fixture tests build a map folder or zip in a temporary directory and call the app's commands on
 * it by map id. To change existing entries, a command gets the list as the caller last saw it, so
 * a test must write the file before it takes that view. Afterwards the tests read the file back
 * and count the backups, since a refused or empty change has to leave both alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/farms.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/base/datadir.hpp"
#include "core/base/files.hpp"
#include "core/store/backup.hpp"
#include "core/world/farms/edit.hpp"
#include "core/world/farms/lists.hpp"
#include "core/world/farms/store.hpp"
#include "support/app/appdata.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/zipread.hpp"
#include "support/world/farm_maps.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/links.hpp"
#include "support/formats/zips.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A list that does not parse is recorded as a failure, yet an empty list is returned, so the
// calling test runs on without reading through a failed result.
ListText list_of(std::string text, std::string_view kind = "vehicles") {
    auto list = list_text_from_bytes(std::move(text), kind);
    EXPECT_TRUE(list) << (list ? "" : list.error().message());
    return list ? std::move(*list) : ListText{};
}

// Gives the planned text, or an empty string with the planner's message recorded. The caller's
// comparison then fails as well, and a caller that reads plan->count has to check the plan first.
std::string planned(const Result<ListPlan>& plan) {
    EXPECT_TRUE(plan) << (plan ? "" : plan.error().message());
    return plan ? plan->text : std::string();
}

// The counterpart of planned(): a plan that should have been refused is reported with the text it
// would have written, which shows what went through.
std::string refusal(const Result<ListPlan>& plan) {
    EXPECT_FALSE(plan) << "planned " << (plan ? plan->text : "");
    return plan ? std::string() : plan.error().message();
}

// ---- removal ----

TEST(FarmListRemoval, TakesWholeLinesAndKeepsTheRest) {
    // The whole file text is compared, not just the entries left, because indents and line breaks
    // are part of the promise. The count is of different entries taken: indices {2, 0, 2} remove
    // two entries.
    struct Case {
        std::string_view what;
        std::string text;
        std::vector<std::uint64_t> indices;
        std::string expected;
        std::uint64_t count;
    };
    // An entry alone on its line goes with its indent and its line break. When something else
    // shares the line, less can go: a comment behind the entry keeps the space in front of it. In
    // "<a/><b/>  " the removal of b takes the trailing blanks and the break too, so the next line,
    // with its own indent of two spaces, moves up behind a.
    const Case cases[] = {
        {"repeated index, LF", "<l>\n    <a/>\n    <b/>\n    <c/>\n</l>\n", {2, 0, 2}, "<l>\n    <b/>\n</l>\n", 2},
        {"repeated index, CRLF",
         "<l>\r\n    <a/>\r\n    <b/>\r\n    <c/>\r\n</l>\r\n",
         {2, 0, 2},
         "<l>\r\n    <b/>\r\n</l>\r\n",
         2},
        {"last entry without a line break", "<l>\n  <a/>\n  <b></b></l>", {1}, "<l>\n  <a/>\n</l>", 1},
        {"comment after the entry stays",
         "<l>\n  <a/> <!-- a -->\n  <b/>\n</l>",
         {0},
         "<l>\n <!-- a -->\n  <b/>\n</l>",
         1},
        {"second entry on a line joins the next line",
         "<l>\n  <a/><b/>  \n  <c/>\n</l>",
         {1},
         "<l>\n  <a/>  <c/>\n</l>",
         1},
        {"nothing asked", "<l>\n  <a/>\n</l>", {}, "<l>\n  <a/>\n</l>", 0},
    };
    // Each text is parsed afresh, and the count is read after a check that the plan holds, so one
    // failing case does not stop the others.
    for (const Case& c : cases) {
        const auto plan = plan_entry_removal(list_of(c.text), "vehicles", c.indices);
        EXPECT_EQ(planned(plan), c.expected) << c.what;
        if (plan) {
            EXPECT_EQ(plan->count, c.count) << c.what;
        }
    }
}

// The two entries have the indices 0 and 1, so 2 is one past the end. The good index 0 in the same
// request does not save it: the request is refused as a whole.
TEST(FarmListRemoval, IndexPastTheEndIsRefused) {
    EXPECT_EQ(refusal(plan_entry_removal(list_of("<l><a/><b/></l>"), "vehicles", {0, 2})), kIndexGoneText);
}

// ---- attribute edits ----

TEST(FarmListEdits, ChangeOnlyTheBytesTheyName) {
    // An edit is an entry index with pairs of attribute name and optional value. No value removes
    // the attribute, while an empty text keeps it as a="".
    struct Case {
        std::string_view what;
        std::string text;
        std::vector<EntryEdit> edits;
        std::string expected;
        std::uint64_t count;
    };
    // In the nested case entry 0 moves from farm 1 to 2. Its inner ids equal to the old farm
    // follow at any depth shown, and " 1 " counts as 1 and is written back as "2". The inner id 3
    // belongs to another farm and stays, as does the second entry, which was not named. The count
    // is of entries changed, not attributes, so that case gives 1, and one that sets the present
    // value gives 0.
    const Case cases[] = {
        {"apostrophe-quoted value",
         "<l><v filename='a.xml' farmId='1'/></l>",
         {{0, {{"filename", "it's \"b\".xml"}}}},
         "<l><v filename='it&apos;s \"b\".xml' farmId='1'/></l>",
         1},
        {"removal over lines takes the break in front",
         "<l>\n  <v filename=\"a.xml\"\n     modName=\"Other\"\n     farmId=\"1\"/>\n</l>",
         {{0, {{"modName", std::nullopt}}}},
         "<l>\n  <v filename=\"a.xml\"\n     farmId=\"1\"/>\n</l>",
         1},
        {"new attributes after the tag name, in order",
         "<l><v/><w></w></l>",
         {{0, {{"filename", "x<y&z.xml"}, {"farmId", "2"}}}},
         "<l><v filename=\"x&lt;y&amp;z.xml\" farmId=\"2\"/><w></w></l>",
         1},
        {"empty text keeps the attribute", "<l><v a=\"1\"/></l>", {{0, {{"a", ""}}}}, "<l><v a=\"\"/></l>", 1},
        {"same value and missing removal change nothing",
         "<l><v farmId=\"1\"/></l>",
         {{0, {{"farmId", "1"}, {"modName", std::nullopt}}}},
         "<l><v farmId=\"1\"/></l>",
         0},
        {"nested farm ids of the old farm follow",
         "<l><v farmId=\"1\"><c farmId=\" 1 \"/><c farmId='3'/><d><c farmId=\"1\"/></d></v><v farmId=\"1\"/></l>",
         {{0, {{"farmId", "2"}}}},
         "<l><v farmId=\"2\"><c farmId=\"2\"/><c farmId='3'/><d><c farmId=\"2\"/></d></v><v farmId=\"1\"/></l>",
         1},
        {"two entries in one request",
         "<l><v a=\"1\"/><v a=\"2\"/></l>",
         {{1, {{"a", "3"}}}, {0, {{"b", "4"}}}},
         "<l><v a=\"1\" b=\"4\"/><v a=\"3\"/></l>",
         2},
    };
    for (const Case& c : cases) {
        // The edits of one request may come in any order: the last case names entry 1 before entry
        // 0, and both land in their right place although the text in front of entry 1 grows.
        const auto plan = plan_entry_edits(list_of(c.text), "vehicles", c.edits);
        EXPECT_EQ(planned(plan), c.expected) << c.what;
        if (plan) {
            EXPECT_EQ(plan->count, c.count) << c.what;
        }
    }
}

TEST(FarmListEdits, RefusesBadRequestsBeforeAnyChange) {
    // One parsed list serves all the cases, as planning returns a new text and leaves the list as
    // it was.
    const ListText list = list_of("<l><v a=\"1\"/><v/></l>");
    struct Case {
        std::vector<EntryEdit> edits;
        std::string_view error;
    };
    // The first case pairs a good edit of entry 0 with a missing entry 5, and the good half is not
    // planned either. Naming an entry or an attribute twice is refused, even where one of the two
    // changes is a removal, since the outcome would hang on their order. A new farm id has to be
    // digits alone: " 2" is refused here, although a padded id already in a file is read as a
    // number.
    const Case cases[] = {
        {{{0, {{"a", "2"}}}, {5, {{"a", "2"}}}}, kIndexGoneText},
        {{{0, {{"1st", "x"}}}}, "\"1st\" is not a valid attribute name."},
        {{{0, {{"", "x"}}}}, "\"\" is not a valid attribute name."},
        {{{0, {{"a", "2"}}}, {0, {{"b", "2"}}}}, "An entry is named twice in one edit."},
        {{{1, {{"a", "2"}, {"a", std::nullopt}}}}, "The attribute \"a\" is changed twice in one edit."},
        {{{0, {{"farmId", "</placeable><x>"}}}}, "A farm id is a number: \"</placeable><x>\" is not one."},
        {{{1, {{"farmId", "-1"}}}}, "A farm id is a number: \"-1\" is not one."},
        {{{1, {{"farmId", ""}}}}, "A farm id is a number: \"\" is not one."},
        {{{1, {{"farmId", " 2"}}}}, "A farm id is a number: \" 2\" is not one."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(plan_entry_edits(list, "vehicles", c.edits)), c.error);
}

// ---- farm set ----

TEST(FarmListSet, MovesEntriesAndTheirNestedFarmIds) {
    // The four entries differ in what a move must do: entry 0 has nested ids, entry 1 will not be
    // named, entry 2 has another attribute but no farm id, and entry 3 has no attribute at all.
    const ListText list = list_of(
        "<l>\n <v farmId=\"1\"><c farmId=\"1\"/><c farmId=\"2\"/></v>\n <v farmId=\"1\"/>\n <v filename=\"a.xml\"/>\n "
        "<v/>\n</l>");
    // Index 3 is given twice and counts once, so {3, 0, 2, 3} changes three entries. In entry 0
    // the nested id 1 follows its owner to farm 0 while the nested 2 stays. Entries 2 and 3 had no
    // farm id and gain one behind whatever attributes they have.
    EXPECT_EQ(planned(plan_farm_set(list, "vehicles", {3, 0, 2, 3}, 0)),
              "<l>\n <v farmId=\"0\"><c farmId=\"0\"/><c farmId=\"2\"/></v>\n <v farmId=\"1\"/>\n"
              " <v filename=\"a.xml\" farmId=\"0\"/>\n <v farmId=\"0\"/>\n</l>");
    EXPECT_EQ(plan_farm_set(list, "vehicles", {3, 0, 2, 3}, 0)->count, 3u);
    // Farm 8 is the highest accepted and 9 the first refused, so the two checks pin the limit from
    // both sides. Index 4 is one past the last of the four entries.
    EXPECT_EQ(refusal(plan_farm_set(list, "vehicles", {0}, 9)), "Farm id must be 0 (common ground) to 8.");
    EXPECT_TRUE(plan_farm_set(list, "vehicles", {0}, 8));
    EXPECT_EQ(refusal(plan_farm_set(list, "vehicles", {1, 4}, 2)), kIndexGoneText);
}

// The quote that closes the value is escaped and the other one is left, so little of the file's
// look changes. The line break becomes &#10; because an XML reader turns a raw break inside an
// attribute into a space, and the value would not survive a round trip.
TEST(FarmListText, EscapesForTheQuoteInUse) {
    EXPECT_EQ(escape_attr_value("<>&\"'\n", '"'), "&lt;&gt;&amp;&quot;'&#10;");
    EXPECT_EQ(escape_attr_value("<>&\"'\n", '\''), "&lt;&gt;&amp;\"&apos;&#10;");
}

// An edit is a start, an end that is not included, and the new text. The ranges 1 to 4 and 3 to 5
// both claim the byte at 3, which has no single right answer. In the second call the ranges just
// touch: "bc" becomes x, y goes in at 3 without taking a byte, and "de" becomes z, which gives
// "axyzf".
TEST(FarmListText, OverlappingEditsAreRefused) {
    EXPECT_FALSE(apply_list_edits("abcdef", {{1, 4, "x"}, {3, 5, "y"}}));
    EXPECT_EQ(apply_list_edits("abcdef", {{1, 3, "x"}, {3, 3, "y"}, {3, 5, "z"}}).value_or(""), "axyzf");
}

// ---- commands on a map folder ----

class FarmCommands : public ::testing::Test {
protected:
    // Members are built from top to bottom and destroyed in reverse, so the temporary directory
    // has to stand first: the members below build their paths from it.
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    // The folder lies two levels below the temporary root, so a reference with "../../" that
    // climbs out of the map still ends inside the temporary directory, where a test can put a file
    // to be found.
    fs::path map_dir = tmp / "maps/FS25_Farm";
    // The same id names the map in the command calls and the folder that holds its backups.
    const std::string id = "farm";

    // Each pair in the argument is a descriptor attribute and the file it names. The list files
    // themselves are written by the tests, before or after this call.
    void make_map(const test::FarmListAttrs& lists) { test::make_farm_map(map_dir, id, lists); }

    // What the Farms tab sends: the file's stamp and every entry's tag and key, as listed.
    ListSeen seen_of(std::string_view kind) {
        // The view is read through the command at the moment of the call. Taken before a file is
        // rewritten it is out of date, and the guard test uses it in just that way.
        auto lists = commands::farm_list(WorkLock::take(), id);
        EXPECT_TRUE(lists);
        ListSeen seen;
        // A failed listing is replaced by an empty vector, so the view comes back empty with the
        // failure recorded.
        for (const FarmListFile& file : lists.value_or(std::vector<FarmListFile>{})) {
            if (file.list.kind != kind) continue;
            seen.stamp = file.stamp;
            // An entry without a unique id is known by its file name instead, so its key is not
            // blank as long as it has one of the two.
            for (const PlacedPlaceable& e : file.list.entries)
                seen.entries.push_back({e.index, e.tag, e.unique_id.empty() ? e.filename : e.unique_id});
        }
        return seen;
    }
    // The history lies under the app's data folder, by map id, and not in the map itself. A count
    // of zero is how the tests show that a command kept its hands off.
    std::size_t backups() { return list_backups(app_data_dir().value() / "backups" / id).size(); }
};

// The four lists are named here in a different order from the one they come back in: placeables,
// vehicles, items, hand tools. Each stands for one state: hand tools name a file that is missing,
// vehicles a good file, items a folder and placeables broken XML. The listing succeeds for all
// four, and a trouble is told on the list it belongs to.
TEST_F(FarmCommands, ListsEveryNamedListInDescriptorOrder) {
    make_map({{"defaultHandToolsXMLFilename", "xml/tools.xml"},
              {"defaultVehiclesXMLFilename", "xml/vehicles.xml"},
              {"defaultItemsXMLFilename", "xml/folder"},
              {"defaultPlaceablesXMLFilename", "xml/broken.xml"}});
    // The first entry has padding and a doubled ending: " 3 " is read as farm 3, and both ".xml"
    // endings go, which leaves "tractor". The second has no file name, so its unique id becomes
    // its name. Its farm id of -1 is outside the range and is given as null, and "True" with a
    // capital does not count as true.
    test::write_bytes(
        map_dir / "xml/vehicles.xml",
        test::farm_list_text("vehicles",
                             {"<vehicle filename=\"$mapdir$/v/tractor.xml.xml\" farmId=\" 3 \" uniqueId=\"v1\"/>",
                              "<!-- c --><vehicle uniqueId=\"x1\" farmId=\"-1\" isPreplaced=\"True\"/>"}));
    // A folder where the list file should be is reported as a file that does not exist, with no
    // error.
    fs::create_directories(map_dir / "xml/folder");
    test::write_bytes(map_dir / "xml/broken.xml", "<placeables><placeable></placeables>");
    auto lists = commands::farm_list(WorkLock::take(), id);
    ASSERT_TRUE(lists) << lists.error().message();
    // The result is checked in its JSON form, so the field names and the nulls are tested along
    // with the values.
    const Json json = *lists;
    ASSERT_EQ(json.size(), 4u);
    EXPECT_EQ(json[0]["kind"], "placeables");
    EXPECT_TRUE(json[0]["exists"]);
    EXPECT_TRUE(json[0]["error"].get<std::string>().starts_with("XML: xml/broken.xml: ")) << json[0]["error"];
    EXPECT_EQ(json[1]["kind"], "vehicles");
    EXPECT_EQ(json[1]["entries"][0]["name"], "tractor");
    EXPECT_EQ(json[1]["entries"][0]["farm_id"], 3);
    EXPECT_EQ(json[1]["entries"][1]["name"], "x1");
    EXPECT_TRUE(json[1]["entries"][1]["farm_id"].is_null());
    EXPECT_FALSE(json[1]["entries"][1]["preplaced"]);
    EXPECT_EQ(json[1]["stamp"].get<std::string>().size(), 16u);
    EXPECT_EQ(json[2]["kind"], "items");
    EXPECT_FALSE(json[2]["exists"]);
    EXPECT_TRUE(json[2]["error"].is_null());
    EXPECT_EQ(json[3]["kind"], "handTools");
    EXPECT_FALSE(json[3]["exists"]);
}

// One move covers both ways a farm id gets into an entry. Entry 0 has its own id and its holder's
// rewritten in place, and entry 1 gains the attribute behind its last one. The expected text comes
// from the same helper with the same settings, so the farm ids are all that may differ.
TEST_F(FarmCommands, SetKeepsBomLineEndingsAndEveryUntouchedByte) {
    // The descriptor's path is written with a backslash, yet it has to lead to the file in the xml
    // folder on any platform.
    make_map({{"defaultVehiclesXMLFilename", "xml\\vehicles.xml"}});
    // The apostrophes, the doubled spaces and the breaks inside the first entry are there to be
    // kept. Writing the XML out afresh from a parsed tree would tidy them and fail the comparison.
    const std::string before = test::farm_list_text(
        "vehicles",
        {"<vehicle filename='a.xml' uniqueId='v1' farmId='1'>\r\n        <holder farmId='1'/>\r\n    </vehicle>",
         "<vehicle  filename=\"b.xml\"   uniqueId=\"v2\"/>"},
        true, true);
    test::write_bytes(map_dir / "xml/vehicles.xml", before);
    auto answer = commands::farm_set(WorkLock::take(), id, "vehicles", {0, 1}, 4, seen_of("vehicles"));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ((*answer)["count"], 2);
    EXPECT_TRUE((*answer)["warning"].is_null());
    EXPECT_EQ(test::read_bytes(map_dir / "xml/vehicles.xml"),
              test::farm_list_text("vehicles",
                                   {"<vehicle filename='a.xml' uniqueId='v1' farmId='4'>\r\n        <holder "
                                    "farmId='4'/>\r\n    </vehicle>",
                                    "<vehicle  filename=\"b.xml\"   uniqueId=\"v2\" farmId=\"4\"/>"},
                                   true, true));
    // The text of the history entry is made by the move itself from the count, the kind and the
    // farm. The edit and remove commands take theirs from the caller.
    const auto history = list_backups(app_data_dir().value() / "backups" / id);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].action, "Move 2 default vehicles to farm 4");
}

// A change is checked against the caller's view twice, first by the stamp of the whole file and
// then by the tag and key of the entry named. An index that the file does not have gets its own
// message. Any of these refusals has to come before the write and before the backup.
TEST_F(FarmCommands, GuardRefusesWhatTheUserDidNotSee) {
    make_map({{"defaultVehiclesXMLFilename", "xml/vehicles.xml"}});
    const fs::path file = map_dir / "xml/vehicles.xml";
    test::write_bytes(file, test::farm_list_text("vehicles", {"<vehicle uniqueId=\"v1\" farmId=\"1\"/>",
                                                              "<vehicle uniqueId=\"v2\" farmId=\"1\"/>"}));
    // Taken before the file is rewritten below, so its stamp belongs to the old text with two
    // entries.
    const ListSeen seen = seen_of("vehicles");

    // Changed outside the app since it was read: another entry now stands at index 0.
    const std::string changed = test::farm_list_text("vehicles", {"<vehicle uniqueId=\"v2\" farmId=\"1\"/>"});
    test::write_bytes(file, changed);
    // Index 0 exists in the new text as well, so the index alone would let this through and remove
    // v2 where the user had picked v1.
    auto stale = commands::farm_remove(WorkLock::take(), id, "vehicles", {0}, "Remove 1", seen);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message(), kListChangedText);

    // Same file, but the entry named is not the one the view showed there.
    ListSeen wrong = seen_of("vehicles");
    // The stamp of this view is up to date, which leaves the key as the one thing that differs:
    // the file holds v2 at index 0.
    wrong.entries[0].key = "v1";
    auto moved = commands::farm_set(WorkLock::take(), id, "vehicles", {0}, 2, wrong);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message(), kListChangedText);

    // The view is fresh and the file has one entry, so index 1 is missing from both. The answer is
    // that the entry is gone, not that the list has changed.
    auto gone =
        commands::farm_edit(WorkLock::take(), id, "vehicles", {{1, {{"farmId", "2"}}}}, "Edit", seen_of("vehicles"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), kIndexGoneText);

    // One check after three refusals: the file still holds what the test wrote last, and no backup
    // was made on the way.
    EXPECT_EQ(test::read_bytes(file), changed);
    EXPECT_EQ(backups(), 0u);
}

TEST_F(FarmCommands, ListOutsideTheMapFolderIsNeitherReadNorChanged) {
    // One list climbs out through "..", the other is a link inside the map to the same file.
    make_map(
        {{"defaultVehiclesXMLFilename", "xml/../../outside.xml"}, {"defaultPlaceablesXMLFilename", "xml/linked.xml"}});
    // From the map folder, "xml/.." leads back to the map and the second ".." to its parent, so
    // this is the file the descriptor's path reaches.
    const fs::path outside = map_dir.parent_path() / "outside.xml";
    const std::string text = test::farm_list_text("vehicles", {"<vehicle uniqueId=\"v1\" farmId=\"1\"/>"});
    test::write_bytes(outside, text);
    fs::create_directories(map_dir / "xml");
    VRN_LINK_OR_SKIP(outside, map_dir / "xml/linked.xml");

    auto lists = commands::farm_list(WorkLock::take(), id);
    ASSERT_TRUE(lists) << lists.error().message();
    // The listing as a whole succeeds and the refusal stands in each list's error. Entries and
    // stamp are empty, so nothing about the outside file gets into the answer, not even a trace of
    // its content.
    for (const FarmListFile& file : *lists) {
        EXPECT_TRUE(file.list.entries.empty()) << file.list.kind;
        EXPECT_TRUE(file.stamp.empty()) << file.list.kind;
        EXPECT_EQ(file.list.error, "The default " + file.list.kind +
                                       " list lies outside the map's folder, so the app does not read it.");
    }
    // Asked for one entry, the command has no list to hang the message on, so here the same words
    // come as a failure.
    for (const char* kind : {"vehicles", "placeables"}) {
        auto view = commands::farm_entry(WorkLock::take(), id, kind, 0);
        ASSERT_FALSE(view) << kind;
        EXPECT_EQ(view.error().message(), "The default " + std::string(kind) +
                                              " list lies outside the map's folder, so the app does not read it.");
    }
    // The view is built by hand because seen_of() would return an empty one for this list. Its
    // stamp and entry match the outside file exactly, so the guard against stale views has nothing
    // to object to, and the refusal can come from the file's place alone.
    ListSeen seen{content_stamp(text), {{0, "vehicle", "v1"}}};
    auto set = commands::farm_set(WorkLock::take(), id, "vehicles", {0}, 2, seen);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message(),
              "The default vehicles list lies outside the map's folder, so the app does not "
              "change it.");
    // Removal and edit are called with the same matching view, and the comparison of the bytes at
    // the end covers all three attempts.
    EXPECT_FALSE(commands::farm_remove(WorkLock::take(), id, "vehicles", {0}, "Remove", seen));
    EXPECT_FALSE(commands::farm_edit(WorkLock::take(), id, "vehicles", {{0, {{"a", "b"}}}}, "Edit", seen));
    EXPECT_EQ(test::read_bytes(outside), text);
}

TEST_F(FarmCommands, EditWithoutChangeWritesNothingAndEntryViewReadsTheEntry) {
    make_map({{"defaultPlaceablesXMLFilename", "xml/placeables.xml"}});
    const fs::path file = map_dir / "xml/placeables.xml";
    test::write_bytes(file,
                      "<placeables>\n<!-- a -->\n<placeable uniqueId=\"p1\" farmId=\"1\"/>\n"
                      "<placeable filename=\"b.xml\" farmId=\"2\">\n  <x/> text <y/>\n</placeable>\n"
                      "</placeables>\n");
    // The entry already belongs to farm 1, so the plan changes no entry. The command still
    // succeeds, with a count of 0, and makes no backup.
    auto same = commands::farm_edit(WorkLock::take(), id, "placeables", {{0, {{"farmId", "1"}}}}, "Edit",
                                    seen_of("placeables"));
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_EQ((*same)["count"], 0);
    EXPECT_EQ(backups(), 0u);

    auto view = commands::farm_entry(WorkLock::take(), id, "placeables", 1);
    ASSERT_TRUE(view) << view.error().message();
    // The attributes are a list of pairs and not an object, so their order in the file reaches the
    // view.
    EXPECT_EQ(Json(*view), Json::parse(R"({"kind":"placeables","file":"xml/placeables.xml","line":4,
        "tag":"placeable","attrs":[["filename","b.xml"],["farmId","2"]],"children":2})"));
    // A kind that the descriptor does not name is a failure with its own message, which sets it
    // apart from a list file that is named but missing.
    auto missing = commands::farm_entry(WorkLock::take(), id, "vehicles", 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "modDesc.xml names no default vehicles file.");
}

}  // namespace

namespace {

// ---- adding an entry ----

NewEntry new_entry(std::string kind, std::uint32_t farm) {
    // The blanks round the file name are there on purpose: the tests that write an entry expect
    // them to be trimmed. The path is the same whatever the kind, so a test for hand tools also
    // gets a path that speaks of vehicles.
    NewEntry entry;
    entry.kind = std::move(kind);
    entry.filename = " $data/vehicles/a/b.xml ";
    entry.farm_id = farm;
    return entry;
}

// A list that is a Git LFS pointer is named as the map's own file, as the rest of the program
// names it, never by its path on this machine.
TEST_F(FarmCommands, GitLfsPointersAreNamedAsTheMapsFiles) {
    make_map({{"defaultPlaceablesXMLFilename", "xml/placeables.xml"}});
    // A pointer is a few lines of plain text in place of the real file. It is not XML, and the
    // answer has to tell the user what is wrong and how to mend it instead of reporting a parse
    // error.
    const std::string pointer = "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 12\n";
    test::write_bytes(map_dir / "xml/placeables.xml", pointer);
    const auto entry = commands::farm_entry(WorkLock::take(), id, "placeables", 0);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().message(),
              "xml/placeables.xml is a Git LFS pointer, not the file: the map was copied without its Git LFS files "
              "(git lfs pull)");
}

TEST(FarmListAdd, WritesTheEntryInTheFilesOwnLayout) {
    // The height is not set here but handed over separately below, and it ends up as the middle
    // number of the position "10 52.25 -20".
    NewEntry vehicle = new_entry("vehicles", 1);
    vehicle.starter = true;
    vehicle.price = 125000;
    vehicle.x = 10;
    vehicle.z = -20;
    vehicle.rot_y = 90;
    // The layout to copy is a tab for the indent and CRLF for the breaks. The comment on the last
    // entry's line tests where the new entry goes: right behind the old entry, so the comment ends
    // up after the new one.
    const std::string list = "<vehicles>\r\n\t<vehicle uniqueId=\"a\"/> <!-- keep -->\r\n</vehicles>\r\n";
    auto added = insert_list_entry(list, "vehicles", vehicle, 52.25, 7);
    ASSERT_TRUE(added) << added.error().message();
    EXPECT_EQ(added->index, 1u);
    // A unique id is a word for the kind followed by 32 more characters. Those cannot be written
    // down in advance, so the expected text below takes them from the result.
    EXPECT_EQ(added->unique_id.size(), std::string("vehicle").size() + 32);
    // The nested component is one tab deeper than its entry, in line with the file's own indent.
    // The starter flag becomes defaultFarmProperty="true", and the whole numbers are written
    // without decimals.
    EXPECT_EQ(
        added->text,
        "<vehicles>\r\n\t<vehicle uniqueId=\"a\"/>\r\n\t<vehicle filename=\"$data/vehicles/a/b.xml\" uniqueId=\"" +
            added->unique_id +
            "\" age=\"0\" price=\"125000\" farmId=\"1\" propertyState=\"OWNED\" operatingTime=\"0\" "
            "defaultFarmProperty=\"true\">\r\n\t\t<component index=\"1\" position=\"10 52.25 -20\" "
            "rotation=\"0 90 0\"/>\r\n\t</vehicle> <!-- keep -->\r\n</vehicles>\r\n");
}

// With no entry to copy, the indent falls back to four spaces. The root has to be opened when it
// closes itself, as in "<handTools />". When it is open but has no break inside, as in the last
// case, the entry follows the start tag on the same line.
TEST(FarmListAdd, FindsARootToHoldTheFirstEntry) {
    // Only the two ends of the text are compared, because the generated unique id stands between
    // them.
    struct Case {
        std::string_view list;
        std::string_view expected_prefix;
        std::string_view expected_suffix;
    };
    const Case cases[] = {
        {"<handTools />", "<handTools>\n    <handTool ", "/>\n</handTools>"},
        {"<handTools>\n</handTools>\n", "<handTools>\n    <handTool ", "/>\n</handTools>\n"},
        {"<handTools></handTools>", "<handTools>    <handTool ", "/>\n</handTools>"},
    };
    for (const Case& c : cases) {
        // No height is passed, as hand tools are written without a position.
        auto added = insert_list_entry(c.list, "handTools", new_entry("handTools", 0), std::nullopt, 1);
        ASSERT_TRUE(added) << c.list;
        EXPECT_TRUE(added->text.starts_with(c.expected_prefix)) << added->text;
        EXPECT_TRUE(added->text.ends_with(c.expected_suffix)) << added->text;
        EXPECT_EQ(added->index, 0u);
    }
}

TEST(FarmListAdd, UniqueIdsNeverRepeatOneInTheFile) {
    const NewEntry tool = new_entry("handTools", 2);
    // The last argument stands for the moment of adding. It is kept at 5 for both calls, and so
    // are the file name and the kind, so that the second call begins with the id the first one
    // wrote.
    auto first = insert_list_entry("<handTools/>", "handTools", tool, std::nullopt, 5);
    ASSERT_TRUE(first);
    // The same file name at the same moment would give the same id: the next candidate is taken.
    auto second = insert_list_entry(first->text, "handTools", tool, std::nullopt, 5);
    ASSERT_TRUE(second);
    EXPECT_NE(first->unique_id, second->unique_id);
    // The word in front depends on the kind: "HandTool" here, "vehicle" in a vehicles list.
    EXPECT_TRUE(second->unique_id.starts_with("HandTool"));
}

TEST(FarmListAdd, NumbersAreWrittenShort) {
    // Three decimals at most, with trailing zeros dropped: 1.23456 gives 1.235 and 100 stays 100.
    // The value -0.0004 rounds to zero and has to lose its sign as well, or the file would get
    // "-0".
    const std::pair<double, std::string_view> cases[] = {
        {12.5, "12.5"}, {100, "100"}, {1.23456, "1.235"}, {-0.0004, "0"}, {-3.25, "-3.25"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
}

TEST_F(FarmCommands, AddCreatesAMissingListAndRefusesGameLists) {
    // The hand tools file is missing along with its folder, and adding has to create both. The
    // vehicles path begins with $data and so belongs to the game, not to the map, and there is no
    // file of the map's to write to.
    make_map({{"defaultHandToolsXMLFilename", "xml/new/tools.xml"},
              {"defaultVehiclesXMLFilename", "$data/maps/mapUS/vehicles.xml"}});
    NewEntry tool = new_entry("handTools", 1);
    // The blanks are trimmed before writing, which the search for rack1 between bare quotes below
    // confirms.
    tool.holder = " rack1 ";
    auto added = commands::farm_add(WorkLock::take(), id, tool, "Add default hand tools b");
    ASSERT_TRUE(added) << added.error().message();
    EXPECT_TRUE((*added)["created"]);
    EXPECT_EQ((*added)["file"], "xml/new/tools.xml");
    EXPECT_TRUE((*added)["y"].is_null());
    const std::string text = test::read_bytes(map_dir / "xml/new/tools.xml");
    EXPECT_NE(text.find("<holder uniqueId=\"rack1\"/>"), std::string::npos) << text;

    auto game = commands::farm_add(WorkLock::take(), id, new_entry("vehicles", 1), "Add");
    ASSERT_FALSE(game);
    EXPECT_TRUE(game.error().message().starts_with("The map uses the game's own default vehicles list"))
        << game.error().message();
    // A refusal names the field at fault besides its message, so both are compared.
    struct Refused {
        NewEntry entry;
        std::string_view error;
        std::string_view field;  // the member the add dialog shows the message beside
    };
    NewEntry nameless = new_entry("handTools", 1);
    nameless.filename = "  ";
    // "items" is a kind the app lists but does not add to. A file name of blanks counts as none,
    // since it is judged after trimming.
    const Refused refused[] = {
        {new_entry("items", 1), "Only placeables, vehicles and hand tools can be added, not \"items\".", "kind"},
        {new_entry("handTools", 9), "Farm id must be 0 (common ground) to 8.", "farm_id"},
        {nameless, "Pick what to add first.", "filename"},
    };
    for (const Refused& r : refused) {
        auto answer = commands::farm_add(WorkLock::take(), id, r.entry, "Add");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), r.error);
        EXPECT_EQ(answer.error().field, r.field) << r.error;
    }
    // The one backup comes from the first call, so creating a list file enters the history too.
    // The four refused calls add nothing.
    EXPECT_EQ(backups(), 1u);
}

}  // namespace

namespace {

// ---- names and the shop ----

TEST(FarmNames, MachineNamesBecomeWords) {
    // A word starts at a separator, at a capital after a small letter and at a digit after a
    // letter. So "abc2Def" splits before the 2 but not after it, and "ABCTower" stays whole. Runs
    // of separators count as one. A tab turns into a blank without starting a new word, which
    // gives "X y". Some strings are written in two pieces because a hex escape takes in any hex
    // digit that follows: the c of "clair" would become part of it.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"myCoolShed_v2", "My Cool Shed V 2"},
        {"silo-big", "Silo Big"},
        {"barn12", "Barn 12"},
        {"ABCTower", "ABCTower"},
        {"abc2Def", "Abc 2Def"},
        {"aB", "A B"},
        {"  __a  ", "A"},
        {"a--b", "A B"},
        {"\xC3\x9Ftest", "Stest"},
        {"\xC3\xA9"
         "clair",
         "\xC3\x89"
         "clair"},
        {"stra\xC3\x9F"
         "e_nord",
         "Stra\xC3\x9F"
         "e Nord"},
        {"x\ty", "X y"},
        {"", ""},
        {"-_ ", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(farm::display_name(in), out) << in;
}

// The root may come with attributes, as in vehicle type="tractor", so the end tag uses just the
// part before the first blank. Without a blank, find() returns npos and substr() takes the whole
// name.
std::string store_xml(std::string_view root, std::string_view store) {
    return fmt::format("<{}>\n  <base/>\n  <storeData>{}</storeData>\n</{}>", root, store,
                       root.substr(0, root.find(' ')));
}

TEST(FarmStore, ReadsTheShopFactsOfAnItem) {
    // The root's tag decides the kind, so "vehicle" gives "vehicles". The brand goes in front of
    // the name, and one written in capitals is softened, from KORNWERK to Kornwerk.
    auto tractor = read_store_item(
        store_xml("vehicle type=\"tractor\"",
                  "<name>Field Boss</name><brand>KORNWERK</brand><category>tractorsM</category><price>125000</price>"));
    ASSERT_TRUE(tractor);
    EXPECT_EQ(tractor->kind, "vehicles");
    EXPECT_EQ(tractor->info.name, "Kornwerk Field Boss");
    EXPECT_EQ(tractor->info.category, "tractorsM");
    EXPECT_EQ(tractor->info.type_name, "tractor");
    EXPECT_EQ(tractor->info.price, 125000.0);
    EXPECT_TRUE(tractor->in_shop);

    // A brand of three capitals is taken as an abbreviation and kept, while "lizard" and "None"
    // count as no brand. Of several languages the English text is picked. A $l10n_ key is not a
    // name a user could read, so the name stays empty and the caller can fall back on something
    // else.
    const std::pair<std::string_view, std::string_view> names[] = {
        {"<name>Field Boss</name><brand>ABC</brand>", "ABC Field Boss"},
        {"<name>Field Boss</name><brand>lizard</brand>", "Field Boss"},
        {"<name>Field Boss</name><brand>None</brand>", "Field Boss"},
        {"<name><en>Barn</en><de>Scheune</de></name>", "Barn"},
        {"<name>$l10n_shopItem_silo</name>", ""},
    };
    for (const auto& [store, name] : names) {
        auto item = read_store_item(store_xml("placeable", store));
        ASSERT_TRUE(item) << store;
        EXPECT_EQ(item->info.name, name) << store;
    }
    // A price with a comma is not read as 12: it is dropped as no number at all. For showInStore
    // the blanks are trimmed but the case counts, so " false " hides the item and "False" does
    // not.
    EXPECT_EQ(read_store_item(store_xml("placeable", "<price>12,000</price>"))->info.price, std::nullopt);
    EXPECT_FALSE(read_store_item(store_xml("placeable", "<showInStore> false </showInStore>"))->in_shop);
    EXPECT_TRUE(read_store_item(store_xml("placeable", "<showInStore>False</showInStore>"))->in_shop);
    // A byte order mark, an XML declaration and a comment in front of the root do not keep the
    // item from being read.
    EXPECT_TRUE(read_store_item("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n" + store_xml("placeable", "")));

    // Five ways to be no shop item: storeData outside the root, a root of another kind, a bundle
    // of other items, XML that is not closed, and no storeData at all.
    const std::string refused[] = {"<placeable/><storeData></storeData>", store_xml("pallet", "<name>x</name>"),
                                   store_xml("placeable", "<bundleElements/>"),
                                   store_xml("placeable", "<name>x</name><open>"), "<placeable></placeable>"};
    for (const std::string& xml : refused) EXPECT_FALSE(read_store_item(xml)) << xml;
}

TEST_F(FarmCommands, ShopListsTheMapsItemsOnceAndTheGamesFromItsCache) {
    make_map({});
    // A map can name shop items in two places, in modDesc.xml and in a file that map.xml points
    // to. This sets up the second one.
    test::write_bytes(map_dir / "maps/map.xml",
                      "<map><filename>maps/map.i3d</filename><storeItems filename=\"maps/items.xml\"/></map>");
    // This is the same item as "./xml/shed.xml" in modDesc.xml, spelled with a backslash and a
    // capital. Both spellings have to come down to one item, or the shop would show it twice.
    test::write_bytes(map_dir / "maps/items.xml", "<storeItems><storeItem xmlFilename='xml\\Shed.xml'/></storeItems>");
    std::string desc = test::farm_moddesc({});
    // The items go in right before the end tag, so the descriptor stays well-formed. It replaces
    // the one make_map() wrote, which named no shop items.
    desc.insert(desc.find("</modDesc>"),
                "<storeItems><storeItem xmlFilename=\"./xml/shed.xml\"/>"
                "<storeItem xmlFilename=\"$data/placeables/x/x.xml\"/>"
                "<storeItem xmlFilename=\"xml/bigSilo_v2.xml\"/></storeItems>\n");
    test::write_bytes(map_dir / "modDesc.xml", desc);
    test::write_bytes(map_dir / "xml/Shed.xml", store_xml("placeable", "<name>b</name>"));
    // The name still has a %s to be filled in, so it cannot be shown as it is. The name made from
    // the file takes its place: bigSilo_v2 becomes "Big Silo V 2".
    test::write_bytes(map_dir / "xml/bigSilo_v2.xml", store_xml("placeable", "<name>%s Silo</name>"));
    auto items = commands::farm_store(WorkLock::take(), id);
    ASSERT_TRUE(items) << items.error().message();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].name, "b");
    // The item is given under $mapdir$ with the spelling of the file in the folder, capital
    // included, and not with that of modDesc.xml.
    EXPECT_EQ((*items)[0].filename, "$mapdir$/xml/Shed.xml");
    EXPECT_EQ((*items)[1].name, "Big Silo V 2");
    EXPECT_EQ((*items)[1].source, "map");
}

}  // namespace

namespace {

// ---- pictures ----

TEST_F(FarmCommands, OverviewIsTheMiddleHalfWithTheMapsSize) {
    make_map({});
    // Four bytes for each of the 8 x 8 pixels. The colour does not matter here, as the test looks
    // at the size and the format.
    const std::string rgba(8 * 8 * 4, '\x7f');
    // The file is a .dds while map.xml below asks for overview.png, so the picture has to be found
    // under the other ending.
    test::write_bytes(map_dir / "maps/overview.dds",
                      test::make_dds(test::dds_masks(8, 8, 0x41, 32, {0xff, 0xff00, 0xff0000, 0xff000000}), rgba));
    // A side that is not a positive number falls back to 2048: "abc", 0 and -5 do, while " 1024 "
    // is trimmed and used. The sides are judged one by one, so one bad value leaves the other
    // alone. The middle half of 8 x 8 pixels is 4 x 4. Each text is just the start tag, and the
    // loop adds the rest of the file.
    const std::pair<std::string_view, Json> cases[] = {
        {"<map width=\" 1024 \" height=\"abc\" imageFilename=\"$mapdir$/maps/overview.png\">",
         Json::parse(R"({"size":[1024.0,2048.0],"width":4,"height":4,"format":"DDS"})")},
        {"<map width=\"0\" height=\"-5\">", Json::parse(R"({"size":[2048.0,2048.0]})")},
        {"<map imageFilename=\"maps/none.png\">", Json::parse(R"({"size":[2048.0,2048.0]})")},
    };
    for (const auto& [map_xml, expected] : cases) {
        test::write_bytes(map_dir / "maps/map.xml", std::string(map_xml) + "<filename>maps/map.i3d</filename></map>");
        auto answer = commands::map_overview(WorkLock::take(), id);
        ASSERT_TRUE(answer) << answer.error().message();
        const Json json = *answer;
        EXPECT_EQ(json["size"], expected["size"]) << map_xml;
        // An expectation without a width means a map with no picture. The overview is then null,
        // and the request still succeeds because the size is known.
        if (!expected.contains("width")) {
            EXPECT_TRUE(json["overview"].is_null()) << map_xml;
            continue;
        }
        ASSERT_TRUE(json["overview"].is_object()) << map_xml;
        EXPECT_EQ(json["overview"]["width"], expected["width"]);
        EXPECT_EQ(json["overview"]["height"], expected["height"]);
        // The format is that of the file found, although the picture itself is sent as a PNG data
        // URL.
        EXPECT_EQ(json["overview"]["format"], expected["format"]);
        EXPECT_TRUE(json["overview"]["url"].get<std::string>().starts_with("data:image/png;base64,"));
    }
    // With the map tag left open there is no size to fall back on, so this is a failure and not an
    // answer without a picture.
    test::write_bytes(map_dir / "maps/map.xml", "<map>");
    auto broken = commands::map_overview(WorkLock::take(), id);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("XML: ")) << broken.error().message();
}

TEST_F(FarmCommands, IconIsTheShopPictureOfTheEntrysXml) {
    make_map({});
    // The picture's path is given from the map's root and not from the folder of this XML. It has
    // blanks round it and backslashes in it, and both have to be dealt with before the file is
    // found.
    test::write_bytes(
        map_dir / "placeables/shed/shed.xml",
        "<placeable><storeData><image> placeables\\shed\\store_shed.png </image></storeData></placeable>");
    test::write_bytes(map_dir / "placeables/shed/store_shed.png", test::make_png(32, 32, {200, 10, 10, 255}));
    test::write_bytes(map_dir / "placeables/bare.xml", "<placeable><storeData/></placeable>");
    // The answer has three outcomes: a failure, a success without a picture and a success with
    // one. That is why the checks below look through two layers.
    auto icon = commands::object_icon(id, "$mapdir$/placeables/shed/shed.xml");
    ASSERT_TRUE(icon) << icon.error().message();
    ASSERT_TRUE(icon->has_value());
    EXPECT_EQ((**icon)["width"], 32);
    EXPECT_EQ((**icon)["format"], "PNG");
    // No image named, no such file and no reference at all are ordinary states of an entry. They
    // give an answer without a picture, so a list of entries can still be shown.
    for (std::string_view none : {"$mapdir$/placeables/bare.xml", "$mapdir$/missing.xml", ""}) {
        auto answer = commands::object_icon(id, std::string(none));
        ASSERT_TRUE(answer) << none;
        EXPECT_FALSE(answer->has_value()) << none;
    }
    auto unknown = commands::object_icon("nobody", "x.xml");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "That map is no longer in the manager.");
}

// The reference and the picture its XML names are outside input: neither is read from outside
// the map, whether it gets there by an absolute path, by "..", or by a link.
class FarmIconOutside : public FarmCommands {
protected:
    // This folder sits beside "maps" in the temporary directory, so "../../outside" from the map's
    // root leads here.
    fs::path outside_xml = tmp / "outside/shed.xml";
    fs::path outside_png = tmp / "outside/store.png";

    // The outside XML is a complete item whose picture exists and is named by its full path. If
    // the command did read it, a picture would come back, so an empty answer has a meaning.
    void SetUp() override {
        make_map({});
        test::write_bytes(outside_png, test::make_png(32, 32, {200, 10, 10, 255}));
        test::write_bytes(outside_xml, store_xml(path_utf8(outside_png)));
    }
    // Inside the class this hides the function of the same name above, which takes a root and a
    // store part. Calls in the tests below build an item from its picture's path alone.
    static std::string store_xml(std::string_view image) {
        return "<placeable><storeData><image>" + std::string(image) + "</image></storeData></placeable>";
    }
    bool icon_shown(std::string_view reference) {
        auto icon = commands::object_icon(id, std::string(reference));
        // A refused reference has to give an answer without a picture, so a failure counts as an
        // error of its own. The message behind << is evaluated when the check fails, so error() is
        // not asked of a good result.
        EXPECT_TRUE(icon) << icon.error().message();
        return icon && icon->has_value();
    }
};

TEST_F(FarmIconOutside, NeitherTheEntryNorItsPictureIsReadFromOutsideTheMap) {
    // The map's own entries naming the picture outside.
    test::write_bytes(map_dir / "placeables/abs.xml", store_xml(path_utf8(outside_png)));
    // These two climb out by "..". The second starts with "data/", and its first ".." merely
    // undoes that step, so a check of how the path begins would miss where it ends.
    test::write_bytes(map_dir / "placeables/up.xml", store_xml("../../outside/store.png"));
    test::write_bytes(map_dir / "placeables/data.xml", store_xml("data/../../../outside/store.png"));
    // The same picture inside the map is shown: only where it lies differs.
    test::write_bytes(map_dir / "placeables/store.png", test::make_png(32, 32, {200, 10, 10, 255}));
    test::write_bytes(map_dir / "placeables/in.xml", store_xml("placeables/store.png"));
    // The first case is the control: without it, a command that shows no picture at all would
    // pass. The next five put the reference itself outside the map. The last three are XML files
    // inside the map that name the outside picture.
    const std::pair<std::string, bool> cases[] = {
        {"$mapdir$/placeables/in.xml", true},       {path_utf8(outside_xml), false},
        {"../../outside/shed.xml", false},          {"data/../../../outside/shed.xml", false},
        {"$mapdir$/../../outside/shed.xml", false}, {"$data/../../outside/shed.xml", false},
        {"$mapdir$/placeables/abs.xml", false},     {"$mapdir$/placeables/up.xml", false},
        {"$mapdir$/placeables/data.xml", false},
    };
    for (const auto& [reference, shown] : cases) EXPECT_EQ(icon_shown(reference), shown) << reference;
}

TEST_F(FarmIconOutside, LinksOutOfTheMapAreNotFollowed) {
    // This XML is a real file in the map and it names a path in the map. The link sits at the
    // picture, one step later than in linked.xml, so both steps have to look at where a path
    // really ends.
    test::write_bytes(map_dir / "placeables/via_link.xml", store_xml("placeables/linked.png"));
    VRN_LINK_OR_SKIP(outside_xml, map_dir / "placeables/linked.xml");
    VRN_LINK_OR_SKIP(outside_png, map_dir / "placeables/linked.png");
    EXPECT_FALSE(icon_shown("$mapdir$/placeables/linked.xml"));
    EXPECT_FALSE(icon_shown("$mapdir$/placeables/via_link.xml"));
}

}  // namespace

namespace {

// ---- the farm map ----

FarmlandPicture layer_with(std::uint32_t side, std::uint16_t id, std::uint32_t c0, std::uint32_t c1, std::uint32_t r0,
                           std::uint32_t r1) {
    // Pixels are stored row by row with 0 for no farmland. The side is widened before the
    // multiplication, so the product is worked out in size_t and not in 32 bits.
    FarmlandPicture layer{side, side, std::vector<std::uint16_t>(static_cast<std::size_t>(side) * side, 0)};
    // Both ends of the ranges are included: columns 10 to 19 are ten columns.
    for (std::uint32_t r = r0; r <= r1; ++r)
        for (std::uint32_t c = c0; c <= c1; ++c) layer.ids[static_cast<std::size_t>(r) * side + c] = id;
    return layer;
}

TEST(FarmMapFarmlands, AreaPriceLabelAndBoundsFollowThePixels) {
    // Columns 10 to 19 and rows 30 to 39 of a 1024-pixel layer on a 2048-metre map: 2 m a pixel.
    const FarmlandPicture layer = layer_with(1024, 5, 10, 19, 30, 39);
    FarmlandsXml xml;
    xml.price_per_ha = 60000;
    // The fields are the id, the price factor, the name of the seller and whether the land is
    // owned from the start. The last two entries are there to be left out.
    xml.entries = {{5, 1.5, "Anna", true}, {12, 1, "", false}, {300, 1, "", false}};
    const auto lands = list_farmlands(xml, layer, {2048, 2048});
    ASSERT_EQ(lands.size(), 1u);  // 12 has no pixel, 300 is no farmland id
    const Farmland& land = lands[0];
    EXPECT_EQ(land.id, 5u);
    // 100 pixels of 4 square metres are 400 square metres, or 0.04 hectares. At 60000 a hectare
    // and a factor of 1.5 the price is 3600.
    EXPECT_DOUBLE_EQ(land.area_ha, 0.04);
    EXPECT_DOUBLE_EQ(land.price, 60000 * 0.04 * 1.5);
    // The world's origin is the middle of the map, so 1024 metres are taken off. The label sits in
    // the middle of an even pixel near the centre: column 14 gives 14.5 * 2 - 1024 = -995, and row
    // 34 gives -955.
    EXPECT_EQ(land.label, (std::array<float, 2>{-995, -955}));
    // The order is left, top, right, bottom, measured at the pixels' outer edges: column 10 starts
    // at 10 * 2 - 1024 = -1004, and column 19 ends at 20 * 2 - 1024 = -984.
    EXPECT_EQ(land.bounds, (std::array<float, 4>{-1004, -964, -984, -944}));
    EXPECT_EQ(land.npc, "Anna");
    EXPECT_TRUE(land.default_owned);

    // The slots are indexed by farmland id, and slot 0 counts the pixels that belong to none, so
    // the two counts add up to the whole layer.
    const auto slots = farmland_stats(layer);
    EXPECT_EQ(slots[5].count, 100u);
    EXPECT_EQ(slots[0].count, 1024u * 1024u - 100u);

    // A strip one pixel wide on an odd column has no even pixel: it is labelled on itself.
    const auto strip = farmland_stats(layer_with(8, 3, 5, 5, 0, 7));
    EXPECT_EQ(strip[3].label_col, 5u);
}

TEST(FarmMapSpots, PreplacedPositionsFollowTheirGroups) {
    // Node 7 is in a group that is just moved: 100 + 10 and -40 + 20 give x 110 and z -20. Node 8
    // is in a group turned by 90 degrees, so its offset (10, 20) turns too and becomes x 20 and z
    // -10, and the two headings add up to 180. Node 9 has a uniqueId without a value and gives no
    // spot, hence two results.
    const std::string i3d = R"(<i3D><Scene>
        <TransformGroup translation="100 5 -40"><TransformGroup nodeId="7" translation="10 0 20" rotation="0 90 0"/></TransformGroup>
        <TransformGroup rotation="0 90 0"><TransformGroup nodeId="8" translation="10 0 20" rotation="0 90 0"/></TransformGroup>
      </Scene>
      <UserAttributes>
        <UserAttribute nodeId="7"><Attribute name="uniqueId" value="barn"/><Attribute name="xmlFilename" value="b.xml"/></UserAttribute>
        <UserAttribute nodeId="8"><Attribute name="uniqueId" value="shed"/></UserAttribute>
        <UserAttribute nodeId="9"><Attribute name="uniqueId"/></UserAttribute>
      </UserAttributes></i3D>)";
    auto spots = preplaced_spots_of(i3d);
    ASSERT_TRUE(spots) << spots.error().message();
    ASSERT_EQ(spots->size(), 2u);
    const PreplacedSpot& barn = spots->at("barn");
    EXPECT_EQ(barn.xml, "b.xml");
    EXPECT_NEAR(barn.x, 110, 1e-4);
    EXPECT_NEAR(barn.y, 5, 1e-4);
    EXPECT_NEAR(barn.z, -20, 1e-4);
    EXPECT_NEAR(barn.heading, 90, 1e-4);
    const PreplacedSpot& shed = spots->at("shed");
    EXPECT_NEAR(shed.x, 20, 1e-4);
    EXPECT_NEAR(shed.z, -10, 1e-4);
    // 180 and -180 are the same direction, and rounding decides which one comes out, so the sign
    // is dropped before the comparison.
    EXPECT_NEAR(std::abs(shed.heading), 180, 1e-3);
}

TEST_F(FarmCommands, FarmMapPlacesEntriesHoldersAndSuggestions) {
    // Three lists in three states: placeables and hand tools are files of the map, and the
    // vehicles list is the game's, which shows up as a path with no file behind it.
    make_map({{"defaultPlaceablesXMLFilename", "xml/placeables.xml"},
              {"defaultHandToolsXMLFilename", "xml/tools.xml"},
              {"defaultVehiclesXMLFilename", "$data/maps/mapUS/vehicles.xml"}});
    // Just the width is given, so the height falls back to 2048 and the map is not square.
    test::write_bytes(map_dir / "maps/map.xml", "<map width=\"4096\"><filename>maps/map.i3d</filename></map>");
    test::write_bytes(map_dir / "placeables/shed.xml",
                      "<placeable><storeData><name>Shed</name><price>900</price></storeData></placeable>");
    // The first entry points into another mod, but the map has a file at the same path, and that
    // is what gets suggested. The second has no file name: its name comes from the id, with
    // "preplaced_" and the number at the end left out, so preplaced_cowBarn_big_12 reads "Cow Barn
    // Big".
    test::write_bytes(
        map_dir / "xml/placeables.xml",
        test::farm_list_text(
            "placeables",
            {"<placeable filename=\"$moddir$OldName/placeables/shed.xml\" uniqueId=\"p1\" farmId=\"1\" position=\"100 0 -40\">"
             "<handToolHolder uniqueId=\" rack1 \" index=\"2\"/></placeable>",
             "<placeable uniqueId=\"preplaced_cowBarn_big_12\" position=\"0 25 0\"/>"}));
    // The tool's own price of 5 has to win over the 900 of the shop item it points to. Its holder
    // is matched with " rack1 " in the placeable, so blanks round an id do not count.
    test::write_bytes(
        map_dir / "xml/tools.xml",
        test::farm_list_text(
            "handTools",
            {"<handTool filename=\"$mapdir$/placeables/shed.xml\" uniqueId=\"t1\" price=\"5\"><holder uniqueId=\"rack1\"/></handTool>"}));
    // The last argument asks for the pictures. Without them the answer holds the figures and the
    // objects.
    auto answer = commands::farm_map(WorkLock::take(), id, false);
    ASSERT_TRUE(answer) << answer.error().message();
    const Json json = *answer;
    EXPECT_EQ(json["size"], Json::parse("[4096.0, 2048.0]"));
    EXPECT_EQ(json["notes"], Json::parse(R"(["The map names no farmlands file, so farmlands are not outlined."])"));
    ASSERT_EQ(json["files"].size(), 3u);
    EXPECT_EQ(json["files"][1]["path"], "$data/maps/mapUS/vehicles.xml");
    EXPECT_FALSE(json["files"][1]["exists"]);
    ASSERT_EQ(json["objects"].size(), 3u);
    const Json& shed = json["objects"][0];
    EXPECT_EQ(shed["source"], "mod OldName");
    EXPECT_FALSE(shed["found"]);
    EXPECT_EQ(shed["suggest"], "$mapdir$/placeables/shed.xml");
    EXPECT_EQ(shed["map_file"], "placeables/shed.xml");
    EXPECT_EQ(shed["name"], "Shed");
    EXPECT_EQ(shed["price"], 900.0);
    EXPECT_EQ(json["objects"][1]["name"], "Cow Barn Big");
    EXPECT_TRUE(json["objects"][1]["pos"].is_null());
    // A hand tool has no place of its own. It is shown where the placeable with its holder stands,
    // under that placeable's name, and its rotation stays null.
    const Json& tool = json["objects"][2];
    EXPECT_EQ(tool["holder_name"], "Shed");
    EXPECT_EQ(tool["pos"], Json::parse("[100.0, 0.0, -40.0]"));
    EXPECT_TRUE(tool["rot_y"].is_null());
    EXPECT_EQ(tool["price"], 5.0);
    // "index" is the placeable's position in its list, and "slot" is the index attribute of the
    // holder inside it.
    EXPECT_EQ(json["holders"], Json::parse(R"([{"unique_id":"rack1","kind":"placeables","index":0,"name":"Shed",
        "farm_id":1,"slot":2}])"));
}

}  // namespace

namespace {

TEST_F(FarmCommands, ZippedMapChangesAreCommittedIntoTheZip) {
    // The map here is a zip and not a folder, so this test leaves make_map() aside and writes the
    // archive and the library entry itself.
    const fs::path zip = tmp / "mods/FS25_Zipped.zip";
    const std::string list = test::farm_list_text(
        "vehicles", {"<vehicle uniqueId=\"v1\" farmId=\"1\"/>", "<vehicle uniqueId=\"v2\" farmId=\"1\"/>"});
    fs::create_directories(zip.parent_path());
    test::make_zip(zip, {{"modDesc.xml", test::farm_moddesc({{"defaultVehiclesXMLFilename", "xml/vehicles.xml"}})},
                         {"maps/map.xml", "<map><filename>maps/map.i3d</filename></map>"},
                         {"maps/map.i3d", "<i3D name=\"map\"><Files/><Scene/></i3D>"},
                         {"xml/vehicles.xml", list}});
    // The entry uses the fixture's id, so seen_of() and the backup folder work for the zip just as
    // they do for a folder.
    test::save_lib_maps(app_data_dir().value(), {test::lib_entry(id, zip, "zip")});
    auto edited = commands::farm_edit(WorkLock::take(), id, "vehicles", {{0, {{"farmId", "5"}}}, {1, {{"a", "b"}}}},
                                      "Edit two vehicles", seen_of("vehicles"));
    ASSERT_TRUE(edited) << edited.error().message();
    EXPECT_EQ((*edited)["count"], 2);
    // The read can fail, and it can succeed without finding the entry, so both layers are checked
    // before the text is used.
    auto inside = read_zip_entry(zip, "xml/vehicles.xml");
    ASSERT_TRUE(inside && *inside);
    EXPECT_EQ(**inside, test::farm_list_text("vehicles", {"<vehicle uniqueId=\"v1\" farmId=\"5\"/>",
                                                          "<vehicle uniqueId=\"v2\" farmId=\"1\" a=\"b\"/>"}));
    const auto history = list_backups(app_data_dir().value() / "backups" / id);
    // Two entries were edited in one request, and that is one step in the history.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].action, "Edit two vehicles");
}

}  // namespace

namespace {

// ---- the farm map's pictures ----

// Base64 back into bytes.
std::string base64_bytes(std::string_view text) {
    std::string bytes;
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each character adds six bits at the low end. Old bits move up and out of the unsigned value,
    // which does no harm because a byte is cut out as soon as eight bits are there.
    std::uint32_t bits = 0;
    int have = 0;
    for (char ch : text) {
        if (ch == '=') break;
        bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(ch));
        have += 6;
        // After two characters twelve bits are held: one byte goes out and four bits stay for the
        // next. Four characters give three bytes, and bits left over at the padding are dropped.
        if (have >= 8) {
            have -= 8;
            bytes.push_back(static_cast<char>((bits >> have) & 0xFF));
        }
    }
    return bytes;
}

// Neighbouring pixels get different ids along both axes, so a sample taken one column or row off
// shows up as a wrong value. The remainder keeps the ids below 251, so they fit the grid's
// one-byte cells.
std::uint16_t mixed_id(std::uint32_t c, std::uint32_t r) { return static_cast<std::uint16_t>((c * 7 + r * 13) % 251); }

TEST(FarmMapPictures, OutlineAndGridSampleTheLayerAtTheirStep) {
    struct Case {
        std::uint32_t w, h;
        std::uint32_t outline_w, outline_h;
        std::uint32_t grid_w, grid_h, grid_step;
    };
    // Both axes share one step, so the shape is kept. For the grid, 3000 x 2000 at a step of 6
    // gives 500 x 333, with the remainder of the shorter side dropped. A layer that is small
    // enough is taken as it is, with a step of 1. The outline has its own, finer step: it halves
    // 4096 and 3000 but leaves 1024 alone.
    const Case cases[] = {
        {4096, 4096, 2048, 2048, 512, 512, 8},
        {1024, 1024, 1024, 1024, 512, 512, 2},
        {3000, 2000, 1500, 1000, 500, 333, 6},
        {300, 200, 300, 200, 300, 200, 1},
    };
    for (const Case& c : cases) {
        const FarmlandPicture layer = test::farm_layer(c.w, c.h, mixed_id);
        const Rgba8Image outline = farmland_outline(layer);
        EXPECT_EQ(outline.width, c.outline_w) << c.w;
        EXPECT_EQ(outline.height, c.outline_h) << c.w;
        const FarmlandGrid grid = farmland_grid(layer);
        // These two stop the test when they fail, because the probes below index the cells by this
        // size.
        ASSERT_EQ(grid.width, c.grid_w) << c.w;
        ASSERT_EQ(grid.height, c.grid_h) << c.w;
        // A cell is sampled in the middle of its step, not at its corner. With a step of 8, cell
        // (1, 2) reads column 4 + 8 = 12 and row 4 + 16 = 20. With a step of 1 the half is 0 and
        // each cell is its own pixel.
        const std::uint32_t half = c.grid_step / 2;
        const std::pair<std::uint32_t, std::uint32_t> probes[] = {{0, 0}, {1, 2}, {c.grid_w - 1, c.grid_h - 1}};
        for (const auto& [i, j] : probes) {
            const std::uint32_t col = std::min(c.w - 1, half + i * c.grid_step);
            const std::uint32_t row = std::min(c.h - 1, half + j * c.grid_step);
            EXPECT_EQ(grid.cells[std::size_t{j} * grid.width + i], mixed_id(col, row))
                << c.w << " cell " << i << "," << j;
        }
    }
}

TEST(FarmMapPictures, BorderIsALightLineWithAShadowOneStepRightAndDown) {
    // Farmland 1 left of column 8, farmland 2 from it on.
    const FarmlandPicture layer =
        test::farm_layer(16, 8, [](std::uint32_t c, std::uint32_t) -> std::uint16_t { return c < 8 ? 1 : 2; });
    // At 16 x 8 the layer is not scaled down, so a pixel of the outline stands for one pixel of
    // the layer, and the picture can be checked point by point.
    const Rgba8Image outline = farmland_outline(layer);
    ASSERT_EQ(outline.width, 16u);
    // Four bytes a pixel, row by row. They are widened to int so that a failing check prints
    // numbers and not characters.
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = outline.pixels.data() + (std::size_t{y} * outline.width + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            std::array<int, 4> expected{0, 0, 0, 0};
            // The line lies on the last column of the left farmland, on one side of the border
            // only. Its shadow is one column to the right and one row down, which is why column 8
            // is still clear in row 0.
            if (x == 7)
                expected = {255, 255, 255, 235};
            else if (x == 8 && y > 0)
                expected = {0, 0, 0, 120};
            EXPECT_EQ(pixel(x, y), expected) << x << "," << y;
        }
    }
    // A later border wins over an earlier shadow; a shadow never covers a border.
    const FarmlandPicture steps = test::farm_layer(4, 4, [](std::uint32_t c, std::uint32_t r) -> std::uint16_t {
        // The two single pixels of farmland 9 are set so that pixel (1, 1) is both the shadow of
        // the first and the neighbour of the second.
        return (c == 0 && r == 0) || (c == 2 && r == 1) ? 9 : 1;
    });
    const Rgba8Image crossed = farmland_outline(steps);
    const std::uint8_t* at_1_1 = crossed.pixels.data() + (1 * 4 + 1) * 4;
    EXPECT_EQ(at_1_1[3], 235);  // the shadow of (0, 0), then the border beside (2, 1)

    // A layer with one farmland and no border has to give a fully clear picture: the edge of the
    // layer itself is not drawn as a line.
    const FarmlandPicture one =
        test::farm_layer(64, 64, [](std::uint32_t, std::uint32_t) -> std::uint16_t { return 4; });
    const Rgba8Image clear = farmland_outline(one);
    EXPECT_TRUE(std::ranges::all_of(clear.pixels, [](std::uint8_t b) { return b == 0; }));
    const FarmlandGrid grid = farmland_grid(one);
    EXPECT_TRUE(std::ranges::all_of(grid.cells, [](std::uint8_t b) { return b == 4; }));
}

class FarmMapWithPictures : public FarmCommands {
protected:
    // The attributes are put right behind the height, so they have to start with a blank. The map
    // is 1024 metres wide and the layer 256 pixels, so a pixel is 4 metres. Farmland 1 fills the
    // left half and 2 the right. The overview picture is left to the tests, which differ in just
    // that.
    void make_pictured_map(std::string_view map_attrs) {
        make_map({});
        test::write_bytes(map_dir / "maps/map.xml",
                          fmt::format("<map width=\"1024\" height=\"1024\"{}><filename>maps/map.i3d</filename>"
                                      "<farmlands filename=\"maps/farmlands.xml\"/></map>",
                                      map_attrs));
        test::write_bytes(map_dir / "maps/farmlands.xml",
                          "<map><farmlands densityMapFilename=\"maps/farmlands.png\" pricePerHa=\"1000\">"
                          "<farmland id=\"1\"/><farmland id=\"2\"/></farmlands></map>");
        test::write_bytes(
            map_dir / "maps/farmlands.png",
            test::farm_layer_png(test::farm_layer(
                256, 256, [](std::uint32_t c, std::uint32_t) -> std::uint16_t { return c < 128 ? 1 : 2; })));
    }
    // On a failure the message is recorded and a null value returned, so the checks that follow
    // fail too instead of reading through an error.
    Json farm_map(bool pictures) {
        auto answer = commands::farm_map(WorkLock::take(), id, pictures);
        EXPECT_TRUE(answer) << answer.error().message();
        return answer ? Json(*answer) : Json();
    }
};

TEST_F(FarmMapWithPictures, PicturesAndFieldsComeOnlyWhenAskedFor) {
    make_pictured_map(" imageFilename=\"maps/overview.png\"");
    test::write_bytes(map_dir / "maps/overview.dds",
                      test::make_dds(test::dds_masks(16, 16, 0x41, 32, {0xff, 0xff00, 0xff0000, 0xff000000}),
                                     std::string(16 * 16 * 4, '\x40')));
    // Without the flag, the pictures and the fields are null and not missing, so a reader of the
    // answer finds the same keys in both cases.
    const Json without = farm_map(false);
    EXPECT_TRUE(without["pictures"].is_null());
    EXPECT_TRUE(without["fields"].is_null());
    EXPECT_EQ(without["notes"], Json::array());

    const Json with = farm_map(true);
    EXPECT_EQ(with["notes"], Json::array());
    const Json& pictures = with["pictures"];
    EXPECT_TRUE(pictures["outline"].get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_EQ(pictures["grid_size"], Json::parse("[256, 256]"));
    EXPECT_EQ(with["fields"], Json::parse(R"({"list":[],"notes":[]})"));
    // The keys are compared as a whole and in order, which shows that the overview picture is not
    // sent along here. It has a request of its own.
    std::vector<std::string> keys;
    for (const auto& item : pictures.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"outline", "grid", "grid_size"}));
    // The grid travels as Base64 with one byte a cell, row by row. In the first row the cells 127
    // and 128 lie on either side of the border between the two farmlands.
    const std::string cells = base64_bytes(pictures["grid"].get<std::string>());
    ASSERT_EQ(cells.size(), 256u * 256u);
    EXPECT_EQ(cells[127], 1);
    EXPECT_EQ(cells[128], 2);
}

// The map picture travels as PNG bytes of its middle half, apart from the farm map.
TEST_F(FarmMapWithPictures, MapPictureIsTheMiddleHalfAsPngBytes) {
    make_pictured_map(" imageFilename=\"maps/overview.png\"");
    std::string rgba(16 * 16 * 4, '\x40');
    // The first byte of each pixel is red. It is the column times 16, from 0 to 240, so a red
    // value tells which column a pixel came from.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = static_cast<char>(i / 4 % 16 * 16);  // red grows to the right
    test::write_bytes(map_dir / "maps/overview.dds",
                      test::make_dds(test::dds_masks(16, 16, 0x41, 32, {0xff, 0xff00, 0xff0000, 0xff000000}), rgba));
    // The picture is asked for by the map id alone, and a success may still hold no picture, hence
    // the second check.
    auto answer = commands::map_picture(id);
    ASSERT_TRUE(answer) << answer.error().message();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->content_type, "image/png");
    auto image = decode_png_rgba((*answer)->bytes);
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(image->width, 8u);
    EXPECT_EQ(image->height, 8u);
    EXPECT_EQ(image->pixels[0], 4 * 16);  // column 4 of the 16 is the first of the middle half
}

// The farmland figures and pictures are kept between requests: a change of the layer or of the
// farm list must still show at the next one.
TEST_F(FarmMapWithPictures, ChangedLayerOrFarmListGivesNewFigures) {
    make_pictured_map("");
    // Looks a farmland up by its id and not by its position, as the list gets shorter later in
    // this test. A missing one gives a null value.
    const auto land_of = [](const Json& json, std::uint32_t land_id) {
        for (const Json& land : json["farmlands"])
            if (land["id"] == land_id) return land;
        return Json();
    };
    const Json first = farm_map(true);
    EXPECT_DOUBLE_EQ(land_of(first, 1)["area_ha"].get<double>(), 52.4288);  // 128 x 256 pixels of 4 m x 4 m
    // Nothing has changed between the two requests, so whatever is kept has to give the same
    // figures and the same picture as the first time.
    const Json again = farm_map(true);
    EXPECT_EQ(again["farmlands"], first["farmlands"]);
    EXPECT_EQ(again["pictures"]["outline"], first["pictures"]["outline"]);

    // Farmland 1 shrinks to 64 x 192 pixels, or 19.6608 hectares. The picture keeps its 256 x 256
    // pixels, so its dimensions give no hint that it has changed.
    test::write_bytes(
        map_dir / "maps/farmlands.png",
        test::farm_layer_png(test::farm_layer(
            256, 256, [](std::uint32_t c, std::uint32_t r) -> std::uint16_t { return c < 64 && r < 192 ? 1 : 2; })));
    // Saved a moment later, as any real edit is: the layer is known by its size and time.
    fs::last_write_time(map_dir / "maps/farmlands.png",
                        fs::last_write_time(map_dir / "maps/farmlands.png") + std::chrono::seconds(2));
    const Json layer_changed = farm_map(true);
    EXPECT_DOUBLE_EQ(land_of(layer_changed, 1)["area_ha"].get<double>(), 64 * 192 * 16 / 10000.0);
    // The figures and both pictures depend on the layer, so all of them have to be made anew, not
    // just the areas.
    EXPECT_NE(layer_changed["pictures"]["outline"], first["pictures"]["outline"]);
    EXPECT_NE(layer_changed["pictures"]["grid"], first["pictures"]["grid"]);

    // Now the layer stays and the list changes: farmland 1 is no longer named, and the price and
    // the factor of farmland 2 are new. The area of 85.1968 hectares still comes from the layer of
    // the step before, and the price is 2000 * 85.1968 * 0.5.
    test::write_bytes(map_dir / "maps/farmlands.xml",
                      "<map><farmlands densityMapFilename=\"maps/farmlands.png\" pricePerHa=\"2000\">"
                      "<farmland id=\"2\" priceScale=\"0.5\"/></farmlands></map>");
    const Json list_changed = farm_map(false);
    ASSERT_EQ(list_changed["farmlands"].size(), 1u);
    const Json land = land_of(list_changed, 2);
    EXPECT_DOUBLE_EQ(land["area_ha"].get<double>(), (256 * 256 - 64 * 192) * 16 / 10000.0);
    EXPECT_DOUBLE_EQ(land["price"].get<double>(), 2000 * land["area_ha"].get<double>() * 0.5);
}

TEST_F(FarmMapWithPictures, MissingOrBrokenOverviewIsANoteAndTheOutlineStays) {
    // No picture named and a named one that is missing come to the same note. The third file
    // exists but holds no picture, and its message ends in a reason that may vary, so just the
    // beginning is compared.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "The overview picture named in map.xml was not found, so the map has no background."},
        {" imageFilename=\"maps/none.png\"",
         "The overview picture named in map.xml was not found, so the map has no background."},
        {" imageFilename=\"maps/broken.png\"", "The overview picture could not be read: "},
    };
    for (const auto& [attrs, note] : cases) {
        make_pictured_map(attrs);
        // The file is written in each round, but just the last case names it.
        test::write_bytes(map_dir / "maps/broken.png", "not a picture");
        const Json json = farm_map(true);
        auto picture = commands::map_picture(id);
        // A missing picture is the farm map's note; one that cannot be read is the picture's refusal.
        if (picture) {
            EXPECT_FALSE(picture->has_value()) << attrs;
            ASSERT_EQ(json["notes"].size(), 1u) << attrs;
            EXPECT_EQ(json["notes"][0].get<std::string>(), note);
        } else {
            EXPECT_EQ(json["notes"], Json::array()) << attrs;
            EXPECT_TRUE(picture.error().message().starts_with(note)) << picture.error().message();
        }
        // Ties each case to its branch above. Without this line, a missing picture that came back
        // as a failure could pass through the wrong branch.
        EXPECT_EQ(picture.has_value(), attrs.find("broken") == std::string_view::npos) << attrs;
        // The outline and the grid come from the farmland layer, so trouble with the overview must
        // not take them away.
        EXPECT_TRUE(json["pictures"]["outline"].is_string());
        EXPECT_TRUE(json["pictures"]["grid"].is_string());
    }
    // Without a farmland layer there is no outline and no grid.
    fs::remove(map_dir / "maps/farmlands.png");
    // The grid's size is [0, 0] and not null, so a reader can use the two numbers without a check
    // of their own.
    const Json bare = farm_map(true);
    EXPECT_TRUE(bare["pictures"]["outline"].is_null());
    EXPECT_TRUE(bare["pictures"]["grid"].is_null());
    EXPECT_EQ(bare["pictures"]["grid_size"], Json::parse("[0, 0]"));
}

}  // namespace
