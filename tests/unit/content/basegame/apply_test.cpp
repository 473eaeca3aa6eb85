/*
 * Checks that chosen rows of a base game comparison are carried out on the map's files, with a
 * backup to go back to. The fixture writes a fake game and a map, locates them and opens a backup;
 * apply then works from the keys alone, while the plan tests build rows by hand and pass them to
 * apply_base_game_plan. Tests look at the result, the bytes on disk and the backup's manifest,
 * since a refused call must leave the files and the manifest as they were. The last tests take
 * apply_file_edits, which turns edits at offsets into a new text, and the JSON form of the result
 * by themselves.
 */
#include "core/content/basegame/apply.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "support/system/fileopfault.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/content/game_folder.hpp"
#include "support/system/tempdir.hpp"
#include "support/content/base_game_rows.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::string>;

constexpr std::string_view kBaseGameApplyBom = "\xEF\xBB\xBF";
const std::string kBaseGameApplyFillFile = "maps/config/fillTypes.xml";
const std::string kSprayFile = "maps/config/sprayTypes.xml";

// The entry has to hold the weight 0.78; without it find gives npos and replace throws
// std::out_of_range.
std::string with_weight(std::string entry, std::string_view weight) {
    const std::string game_weight = "massPerLiter=\"0.78\"";
    entry.replace(entry.find(game_weight), game_weight.size(), fmt::format("massPerLiter=\"{}\"", weight));
    return entry;
}

// A generated map below dir/map with its own fill types and spray types, against the fake game
// below dir/game: OAT differs in weight and price, BARLEY in price only, WHEAT not at all, LIME
// in its rate. The spray file begins with a byte-order mark.
class BaseGameApplyTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::GameFolder game = test::sample_game_folder();
    test::ContentMap map;
    test::LocatedContentMap located;
    // Empty until SetUp has opened the backup. finish_backup and rollback_backup take it by move,
    // so no apply may follow them in a test.
    std::optional<Backup> backup;

    void SetUp() override {
        game.fill_types = test::game_fill_type("WHEAT", "0.32") + test::game_fill_type("BARLEY", "0.30") +
                          test::game_fill_type("OAT", "0.45");
        // CHEESE exists only in the map and gets no row, as the game has no entry to compare it
        // with.
        map.fill_types = test::game_fill_type("WHEAT", "0.32") + test::game_fill_type("BARLEY", "0.35") +
                         with_weight(test::game_fill_type("OAT", "0.5"), "0.9") +
                         "<fillType name=\"CHEESE\" unitShort=\"kg\"/>\n";
        map.map_xml_extra = "    <sprayTypes filename=\"" + kSprayFile + "\"/>\n";
        map.files.push_back({kSprayFile, std::string(kBaseGameApplyBom) +
                                             "<map>\n<sprayTypes>\n"
                                             "    <sprayType name=\"LIME\" litersPerSecond=\"0.5\"/>\n"
                                             "</sprayTypes>\n</map>\n"});
        // Both folders have to be on disk before they are located, and the backup is opened last,
        // on the map as it is before any change.
        test::write_game_folder(dir / "game", game);
        test::write_content_map(dir / "map", map);
        located = test::locate_content_map(dir / "map", dir / "game");
        auto opened = begin_backup(dir / "backups", dir / "map", "Use the base game's settings");
        ASSERT_TRUE(opened.has_value());
        backup.emplace(std::move(*opened));
    }

    // No plan is passed in: the keys are checked against what the comparison lists at this moment,
    // which is how a key can be out of date.
    Result<BaseGameResult> apply(const Keys& keys) {
        return apply_base_game(located.files, located.env, *backup, std::nullopt, keys);
    }

    BaseGamePlan compare() {
        auto plan = compare_with_base_game(located.files, located.env, std::nullopt);
        EXPECT_TRUE(plan.has_value());
        return plan ? std::move(*plan) : BaseGamePlan();
    }

    // Gives the file's bytes with the byte-order mark still in place, which the checks on the
    // spray file rely on.
    std::string read(std::string_view rel) { return dir.read("map/" + std::string(rel)); }
};

using test::keys_of;

TEST_F(BaseGameApplyTest, NoKeysWriteNothing) {
    const std::string fills = read(kBaseGameApplyFillFile);
    // Choosing nothing is a success with an empty result, and the backup records no file.
    auto result = apply({});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, BaseGameResult{});
    EXPECT_EQ(read(kBaseGameApplyFillFile), fills);
    EXPECT_TRUE(backup->manifest.files.empty());
}

TEST_F(BaseGameApplyTest, AnEntryWithItsCoveredPricesGoesWhole) {
    ASSERT_EQ(keys_of(compare()), (Keys{"price:BARLEY", "fill:OAT", "price:OAT", "spray:LIME"}));
    const std::string before = read(kBaseGameApplyFillFile);

    // Taking out the whole entry takes its prices along, so the fill row covers the price row and
    // done has one line for two keys. Applied separately, a removal inside another removal would
    // be refused as an overlap.
    auto result = apply({"price:OAT", "fill:OAT"});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->done, Keys{"Oat: the game's fill type"});
    EXPECT_EQ(result->files, Keys{kBaseGameApplyFillFile});
    EXPECT_TRUE(result->notes.empty());

    const std::string after = read(kBaseGameApplyFillFile);
    EXPECT_EQ(after.find("name=\"OAT\""), std::string::npos);
    // Only the entry went, with its line; its neighbours stay byte for byte.
    const std::string oat = with_weight(test::game_fill_type("OAT", "0.5"), "0.9");
    std::string expected = before;
    expected.erase(expected.find(oat), oat.size());
    EXPECT_EQ(after, expected);
    // With the map's own OAT entry gone, neither its fill row nor its price row is listed any
    // more.
    EXPECT_EQ(keys_of(compare()), (Keys{"price:BARLEY", "spray:LIME"}));
    EXPECT_EQ(backup->manifest.files.size(), 1u);
}

TEST_F(BaseGameApplyTest, PricesAloneTakeOnlyTheEconomyOutOfAnEntryThatDiffersOtherwiseToo) {
    // Only the prices go: the entry stays in the file with its weight of 0.9, and the fill row
    // remains with that as its one change.
    auto result = apply({"price:OAT"});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->done, Keys{"Oat: the game's prices"});

    const BaseGamePlan plan = compare();
    EXPECT_EQ(keys_of(plan), (Keys{"price:BARLEY", "fill:OAT", "spray:LIME"}));
    ASSERT_EQ(plan.choices[1].changes.size(), 1u);
    EXPECT_EQ(plan.choices[1].changes[0].what, "Weight per litre");
    EXPECT_NE(read(kBaseGameApplyFillFile).find("<physics massPerLiter=\"0.9\""), std::string::npos);
}

TEST_F(BaseGameApplyTest, RowsOfSeveralFilesAreAppliedByKeyAndWrittenByPath) {
    auto result = apply({"spray:LIME", "price:BARLEY", "fill:OAT"});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // The lines follow the sorted keys (fill:OAT, price:BARLEY, spray:LIME), not the order given
    // nor that of the comparison, which lists BARLEY first.
    EXPECT_EQ(result->done,
              (Keys{"Oat: the game's fill type", "Barley: the game's prices", "Lime: the game's spray rate"}));
    EXPECT_EQ(result->files, (Keys{kBaseGameApplyFillFile, kSprayFile}));
    // price:OAT was not chosen, but it went with the whole OAT entry, so nothing is left to list.
    EXPECT_TRUE(compare().choices.empty());
    // The spray file keeps its byte-order mark.
    EXPECT_EQ(read(kSprayFile), std::string(kBaseGameApplyBom) + "<map>\n<sprayTypes>\n</sprayTypes>\n</map>\n");

    // The finished change reverts through its backup.
    auto manifest = finish_backup(std::move(*backup));
    ASSERT_TRUE(manifest.has_value());
    const std::string fills_after = read(kBaseGameApplyFillFile);
    // The revert finds the change by the id from its manifest. All four rows come back, the one
    // that was only covered included.
    ASSERT_TRUE(revert_backup(dir / "backups", dir / "map", manifest->id).has_value());
    EXPECT_EQ(keys_of(compare()), (Keys{"price:BARLEY", "fill:OAT", "price:OAT", "spray:LIME"}));
    EXPECT_NE(read(kBaseGameApplyFillFile), fills_after);
    EXPECT_EQ(read(kSprayFile).substr(0, 3), kBaseGameApplyBom);
}

TEST_F(BaseGameApplyTest, KeysTheComparisonNoLongerListsAreRefusedTheLastFirst) {
    const std::string fills = read(kBaseGameApplyFillFile);
    // fill:WHEAT has no row because the map's wheat equals the game's. In the second case
    // fill:NOPE is unknown too, but the message names spray:GONE, the last in key order. The valid
    // keys beside them are not applied either.
    const struct {
        Keys keys;
        std::string message;
    } cases[] = {
        {{"fill:OAT", "fill:WHEAT"}, "fill:WHEAT is no longer something the map changes; read the list again."},
        {{"fill:NOPE", "price:OAT", "spray:GONE"},
         "spray:GONE is no longer something the map changes; read the list again."},
    };
    for (const auto& c : cases) {
        auto result = apply(c.keys);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), c.message);
    }
    EXPECT_EQ(read(kBaseGameApplyFillFile), fills);
    EXPECT_TRUE(backup->manifest.files.empty());
}

TEST_F(BaseGameApplyTest, WithoutTheGameNothingIsApplied) {
    // fill:OAT is a key the comparison would list, so the error comes from the missing game folder
    // alone.
    located.env.game_dir.reset();
    auto result = apply({"fill:OAT"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), kNoGameFolderProblem);
}

TEST_F(BaseGameApplyTest, AWriteThatFailsLeavesTheWrittenFilesToTheBackup) {
    const std::string fills = read(kBaseGameApplyFillFile);
    const std::string sprays = read(kSprayFile);
    {
        // Files are written in path order, so fillTypes.xml is already changed when the write of
        // sprayTypes.xml fails. The apply leaves it that way, and the caller has to roll back. The
        // block ends the injected failure before the rollback runs.
        test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::WriteFile, "sprayTypes.xml"),
                                      .error = std::errc::no_space_on_device});
        auto result = apply({"fill:OAT", "spray:LIME"});
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(read(kBaseGameApplyFillFile), fills);
    }
    ASSERT_TRUE(rollback_backup(std::move(*backup)).has_value());
    EXPECT_EQ(read(kBaseGameApplyFillFile), fills);
    EXPECT_EQ(read(kSprayFile), sprays);
}

// Plans made by hand, for rows the comparisons of this test's map do not make.
class BaseGamePlanApplyTest : public BaseGameApplyTest {
protected:
    BaseGamePlan plan;

    fs::path file(std::string_view rel) { return dir / "map" / rel; }

    // A row whose edit takes out the file's first element `tag` (one with attributes).
    void add_row(BaseGameChoice row, std::string_view rel, const std::string& tag) {
        const std::string text = read_text(file(rel)).value_or("");
        // The blank after the name keeps sprayType from matching <sprayTypes>; it is also why the
        // element needs an attribute.
        const std::size_t start = text.find("<" + tag + " ");
        const std::size_t tag_end = text.find('>', start);
        // The end is one past the element. A tag closed by "/>" ends at its own bracket; otherwise
        // the first closing tag counts, whose length is the name plus 3, for economy 7 + 3 = 10.
        // An element holding another of the same name would be cut short.
        const std::size_t end =
            text[tag_end - 1] == '/' ? tag_end + 1 : text.find("</" + tag + ">", start) + tag.size() + 3;
        add_choice(plan, std::move(row), {{file(rel), RemoveSpan{start, end}}});
    }

    Result<BaseGameResult> apply_plan(const Keys& keys) {
        // Applies the plan as it was built, without a new comparison that would not know these
        // rows.
        return apply_base_game_plan(located.files, plan, *backup, keys);
    }
};

TEST_F(BaseGamePlanApplyTest, NeededRowsAreAppliedTooAndABlockedOneStopsAll) {
    // crop:WHEAT and calendar:WHEAT need each other, so following the needs has to stop at rows
    // already taken.
    add_row({.key = "crop:WHEAT", .group = "crops", .title = "Wheat", .needs = {"calendar:WHEAT"}}, kSprayFile,
            "sprayType");
    add_choice(plan, {.key = "calendar:WHEAT", .group = "calendar", .title = "Wheat", .needs = {"crop:WHEAT"}}, {});
    add_choice(plan, {.key = "file:animals", .group = "animals", .title = "Animals"}, {});
    // Two keys are asked for, but calendar:WHEAT comes along, and done lists all three in key
    // order. Rows without edits are reported as done too, while files has just the one file an
    // edit touched. The crop and calendar rows share one note.
    auto result = apply_plan({"file:animals", "crop:WHEAT"});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->done,
              (Keys{"Wheat: the game's crop calendar", "Wheat: the game's crop", "Animals: the game's file"}));
    EXPECT_EQ(result->files, Keys{kSprayFile});
    EXPECT_EQ(result->notes,
              (Keys{"Crop and calendar changes show in a new savegame; a running savegame keeps the growth it has.",
                    "Animals already in a savegame keep their breed; a new savegame starts with the game's animals."}));

    const std::string sprays = read(kSprayFile);
    add_choice(plan, {.key = "file:npcs", .group = "files", .title = "NPCs", .needs = {"file:weather"}}, {});
    add_choice(plan,
               {.key = "file:weather",
                .group = "files",
                .title = "Weather",
                .status = "blocked",
                .reason = "It points at the game's own map."},
               {});
    add_row({.key = "price:OAT", .group = "prices", .title = "Oat"}, kBaseGameApplyFillFile, "economy");
    // The blocked row is not asked for, only needed by file:npcs. That is enough to refuse the
    // call, and the message carries the blocked row's title and reason, not those of the row
    // chosen.
    auto blocked = apply_plan({"file:npcs", "price:OAT"});
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().message(), "Weather: It points at the game's own map.");
    EXPECT_EQ(read(kSprayFile), sprays);
}

// Every edited file is read back as XML before the first is written: one that would not read
// leaves all of them as they were.
TEST_F(BaseGamePlanApplyTest, NothingIsWrittenWhenAnEditedFileWouldNotRead) {
    const std::string fills = read(kBaseGameApplyFillFile);
    const std::string sprays = read(kSprayFile);
    add_row({.key = "spray:LIME", .group = "sprays", .title = "Lime"}, kSprayFile, "sprayType");
    const std::string fill_text = read_text(file(kBaseGameApplyFillFile)).value_or("");
    // The span covers the 10 characters of "<fillTypes". The new text makes it an element fill
    // with a bare word Types, which is not well-formed XML and no longer matches its end tag.
    add_choice(plan, {.key = "fill:OAT", .group = "fills", .title = "Oat"},
               {{file(kBaseGameApplyFillFile),
                 ReplaceSpan{fill_text.find("<fillTypes"), fill_text.find("<fillTypes") + 10, "<fill Types"}}});

    // The spray edit would read well by itself and is held back all the same. The manifest stays
    // empty, so the failure comes before any file is recorded in the backup.
    auto result = apply_plan({"spray:LIME", "fill:OAT"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, CoreError::Kind::Xml);
    EXPECT_NE(result.error().message().find(kBaseGameApplyFillFile), std::string::npos) << result.error().message();
    EXPECT_EQ(read(kBaseGameApplyFillFile), fills);
    EXPECT_EQ(read(kSprayFile), sprays);
    EXPECT_TRUE(backup->manifest.files.empty());
}

// ---- the edits of one text ----

struct EditCase {
    const char* what;
    // The paths in the edits do not show in the expected texts: the messages that name a file use
    // the label passed to apply_file_edits.
    std::vector<FileEdit> edits;
    std::string expected;  // the new text, or the error's text
    bool fails = false;
};

TEST(ApplyFileEdits, EditsApplyFromTheEndAndMayNotOverlap) {
    // <b> spans 8-18, <c> 23-34, <d/> 26-30.
    const std::string text = "<a>\n    <b x=\"1\"/>\n    <c><d/></c>\n</a>\n";
    const std::string overlap = "Two changes to m/f.xml overlap; choose fewer at once.";
    // Offsets refer to the text before any edit, so edits work from the end backwards: taking out
    // the line of <b> first would remove 15 characters and move <c> from 23 to 8. SetAttribute
    // adds a missing attribute and replaces an existing one; at one position the later edit wins,
    // so x ends as 3. Overlaps are refused even between equal removals; 8-25 and 23-34 share
    // 23-25. The text has 40 characters, so a span to 99 fails, as does an attribute at 5, which
    // is a blank.
    const EditCase cases[] = {
        {"a removal takes its line", {{"f", RemoveSpan{8, 18}}}, "<a>\n    <c><d/></c>\n</a>\n"},
        {"recorded in any order",
         {{"f", RemoveSpan{8, 18}}, {"f", ReplaceSpan{26, 30, "<e/>"}}, {"f", SetAttribute{23, "y", "2"}}},
         "<a>\n    <c y=\"2\"><e/></c>\n</a>\n"},
        {"a child goes last",
         {{"f", InsertChild{23, "  <e/>  "}}, {"f", RemoveSpan{8, 18}}},
         "<a>\n    <c><d/>\n        <e/>\n    </c>\n</a>\n"},
        {"one position keeps the recorded order",
         {{"f", SetAttribute{8, "x", "2"}}, {"f", SetAttribute{8, "x", "3"}}},
         "<a>\n    <b x=\"3\"/>\n    <c><d/></c>\n</a>\n"},
        {"a removal inside another", {{"f", RemoveSpan{23, 34}}, {"f", RemoveSpan{26, 30}}}, overlap, true},
        {"a replacement reaching into a removal",
         {{"f", ReplaceSpan{8, 25, ""}}, {"f", RemoveSpan{23, 34}}},
         overlap,
         true},
        {"two removals of one element", {{"f", RemoveSpan{8, 18}}, {"f", RemoveSpan{8, 18}}}, overlap, true},
        {"no element starts there",
         {{"f", InsertChild{9, "<e/>"}}},
         "The foliage file changed while it was read.",
         true},
        {"a span past the end",
         {{"f", RemoveSpan{30, 99}}},
         "m/f.xml changed while it was read; read the list again.",
         true},
        {"an attribute not at a tag",
         {{"f", SetAttribute{5, "x", "1"}}},
         "m/f.xml changed while it was read; read the list again.",
         true},
    };
    for (const EditCase& c : cases) {
        auto result = apply_file_edits(text, c.edits, "m/f.xml");
        if (c.fails) {
            ASSERT_FALSE(result.has_value()) << c.what;
            EXPECT_EQ(result.error().message(), c.expected) << c.what;
        } else {
            ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error().message();
            EXPECT_EQ(*result, c.expected) << c.what;
        }
    }
}

TEST(BaseGameResultJson, ListsDoneFilesAndNotesInThatOrder) {
    // The notes are empty here and still appear as [], so a reader of the JSON finds the key in
    // either case.
    const nlohmann::ordered_json json = BaseGameResult{{"Oat: the game's fill type"}, {"maps/f.xml"}, {}};
    EXPECT_EQ(json.dump(), R"({"done":["Oat: the game's fill type"],"files":["maps/f.xml"],"notes":[]})");
}

}  // namespace
}  // namespace vrn
