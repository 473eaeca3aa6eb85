/*
 * Checks how issue codes become the texts a user reads, and how a finished result travels as JSON.
 * find_issue_kind looks a code up in the table of issue_kinds, and key_label splits a code into
 * words. issue_text adds one issue to a list of groups, taking title, severity, help and fix from
 * the row that fits or making do with the code itself. The JSON tests then pin the exact form of a
 * TestResult and the reading of a single item.
 */
#include "core/editor/testresult/texts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <string>

namespace vrn {
namespace {

struct TestResultLabelCase {
    std::string_view key;
    std::string_view label;
};

// A word starts at an underscore, at a capital after a lower-case letter, and at the last capital
// of a run when a lower-case letter follows: XMLFile splits as XML and File. A digit before a
// capital does not split, so Level2Name stays one word, while i3dInfo splits after the d.
TEST(KeyLabel, SplitsTheKeyIntoLowerCaseWords) {
    const TestResultLabelCase cases[] = {
        {"dependencyNotFound", "dependency not found"},
        {"XMLFile", "xml file"},
        {"i3dInfo", "i3d info"},
        {"Level2Name", "level2name"},
        {"store_item", "store item"},
        {"storeIcon", "store icon"},
        {"file_id", "file id"},
        {"", ""},
        {"grüneWiese", "grüne wiese"},  // a lower-case letter outside ASCII before the capital
        {"ÄrgerÜber", "ärger über"},
        {"ÖLStand", "öl stand"},
    };
    for (const TestResultLabelCase& c : cases) EXPECT_EQ(key_label(c.key), c.label) << c.key;
}

TEST(IssueKinds, TheTableHoldsEveryCodeOnceWithAKnownSeverity) {
    // Pins the size of the table, so adding or removing a row means changing this number too.
    EXPECT_EQ(issue_kinds().size(), 86u);
    for (const IssueKind& kind : issue_kinds()) {
        // Once: no other row, of the same code or of one that reads the same in any case, takes it.
        EXPECT_EQ(find_issue_kind(kind.code), &kind) << kind.code << " is taken by another row";
        EXPECT_TRUE(kind.severity == "error" || kind.severity == "warning" || kind.severity == "info") << kind.code;
        EXPECT_FALSE(kind.title.empty()) << kind.code;
        EXPECT_FALSE(kind.help.empty()) << kind.code;
        // A row that matches in any case has to store its code in lower case already.
        if (kind.any_case) {
            EXPECT_EQ(std::string(kind.code), [&] {
                std::string lower(kind.code);
                // The cast to unsigned char is needed because std::tolower is undefined for
                // negative values, which a plain char may hold.
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return lower;
            }()) << kind.code;
        }
    }
    const IssueKind* overview = find_issue_kind("overviewresolution");
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->help, find_issue_kind("mapoverviewresolution")->help);
    // 46 is the length of the expected text, so only the beginning of the help is compared; change
    // both together.
    EXPECT_EQ(find_issue_kind("clipDistance")->help.substr(0, 46), "These small objects are drawn from 2000 metres");
    EXPECT_TRUE(find_issue_kind("missingChangelog")->help.contains("a line \"Changelog 1.0.1.0:\" and"));
}

struct FiledCase {
    std::string_view group;
    std::string_view code;
    std::string_view file;
    std::string_view kind;
    std::string_view title;
    std::string_view severity;
    std::optional<std::string_view> fix;
};

// The same code can fall to different rows by test and file. "filenotfound" from XMLCollector
// becomes xmlFileNotFound; from Store it becomes storeItemNotFound, except for a modDesc.xml in a
// subfolder, which keeps its code and gets the fix extra_descs. Case matters for some rows only:
// PARSEERROR still finds its row, but FileNotFound does not and gets a title made from its own
// words and no fix.
TEST(IssueText, FilesTheIssueUnderTheRowThatTakesItsCode) {
    const FiledCase cases[] = {
        {"XMLCollector", "filenotfound", "maps/x.xml", "xmlFileNotFound", "XML names a file that is not there",
         "warning", "broken_refs"},
        {"Store", "filenotfound", "store/items.xml", "storeItemNotFound", "Store item file not found", "warning",
         "broken_refs"},
        {"Store", "filenotfound", "modDesc.xml", "storeItemNotFound", "Store item file not found", "warning",
         "broken_refs"},
        {"Store", "filenotfound", "sub/ModDesc.XML", "filenotfound", "Store item file not found", "warning",
         "extra_descs"},
        {"Store", "FileNotFound", "sub/x.xml", "FileNotFound", "File not found", "warning", std::nullopt},
        {"I3D", "ParseError", "a.i3d", "ParseError", "i3d the TestRunner cannot read", "warning", "broken_refs"},
        {"I3D", "PARSEERROR", "a.i3d", "PARSEERROR", "i3d the TestRunner cannot read", "warning", "broken_refs"},
        {"Mods", "DependencyNotFound", "", "DependencyNotFound", "Dependency not found", "warning", std::nullopt},
        {"Mods", "dependencyNotFound", "", "dependencyNotFound", "Entry from a mod that is not a dependency", "warning",
         "mod_refs"},
        {"I3D", "editorNote", "", "editorNote", "Editor note", "info", std::nullopt},
        {"I3D", "storageNotes", "", "storageNotes", "Storage notes", "info", std::nullopt},
        {"I3D", "someNewCheck", "", "someNewCheck", "Some new check", "warning", std::nullopt},
        {"I3D", "", "", "", "", "warning", std::nullopt},
        {"I3D", "physicsInvalid", "", "physicsInvalid", "Invalid physics settings", "error", "physics"},
        // The code whose facts the stray-lights fix reads is the one its row takes.
        {"I3D", "outsideComponentLight", "a.i3d", "outsideComponentLight", "Light outside a component", "warning",
         "stray_lights"},
        {"I3D", "OUTSIDECOMPONENTLIGHT", "a.i3d", "OUTSIDECOMPONENTLIGHT", "Light outside a component", "warning",
         "stray_lights"},
    };
    for (const FiledCase& c : cases) {
        // A fresh list for each case, or two cases with the same test and code would merge into
        // one group.
        std::vector<TestGroup> groups;
        issue_text(groups, c.group, c.code, std::string(c.file), "details");
        ASSERT_EQ(groups.size(), 1u) << c.code;
        const TestGroup& g = groups.front();
        EXPECT_EQ(g.group, c.group);
        EXPECT_EQ(g.kind, c.kind) << c.code;
        EXPECT_EQ(g.title, c.title) << c.code;
        EXPECT_EQ(g.severity, c.severity) << c.code;
        EXPECT_EQ(g.fix, c.fix) << c.code;
        EXPECT_EQ(g.total, 1u);
        EXPECT_EQ(g.items, (std::vector<TestGroupItem>{{std::string(c.file), "details"}}));
        // Help may be empty only where no row has the code. Cases filed under another kind are
        // left out, because a row did take them.
        if (!find_issue_kind(c.code) && c.kind == c.code) {
            EXPECT_EQ(g.help, "") << c.code;
        }
    }
}

// A group is identified by the test and the code exactly as written, even for a code whose table
// row ignores case. The fourth issue goes back into the first group although others were added in
// between, and groups keep the order in which they first appeared.
TEST(IssueText, GroupsByTestAndExactCode) {
    std::vector<TestGroup> groups;
    issue_text(groups, "A", "ParseError", "x.i3d", "1");
    issue_text(groups, "A", "parseerror", "y.i3d", "2");
    issue_text(groups, "B", "ParseError", "z.i3d", "3");
    issue_text(groups, "A", "ParseError", "w.i3d", "4");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].total, 2u);
    EXPECT_EQ(groups[0].items.back(), (TestGroupItem{"w.i3d", "4"}));
    EXPECT_EQ(groups[1].kind, "parseerror");
    EXPECT_EQ(groups[2].group, "B");
}

// Issues f0 to f400 are added. The last one raises total to 401 but is not stored, so total and
// not items.size() is the number of issues.
TEST(IssueText, KeepsTheFirst400IssuesAndCountsTheRest) {
    std::vector<TestGroup> groups;
    for (int i = 0; i < 401; ++i) issue_text(groups, "T", "unusedFiles", "f" + std::to_string(i), "");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].total, 401u);
    ASSERT_EQ(groups[0].items.size(), 400u);
    EXPECT_EQ(groups[0].items.front().file, "f0");
    EXPECT_EQ(groups[0].items.back().file, "f399");
}

TEST(TestResultJson, SendsTheRunWithoutItsFacts) {
    TestResult result;
    result.outcome = "FAIL";
    result.groups.push_back({"Store", {"a note"}, false});
    issue_text(result.findings, "Store", "polycount", "maps/a.i3d", "too many");
    result.facts.unused_files.push_back("x");
    // ordered_json keeps keys in the order they were written, so the comparison below also pins
    // the order of the fields. The unused file put into facts must not appear in it.
    const nlohmann::ordered_json json = result;
    EXPECT_EQ(json.dump(),
              R"({"outcome":"FAIL","groups":[{"name":"Store","passed":false,"notes":["a note"]}],)"
              R"("findings":[{"group":"Store","kind":"polycount","severity":"warning","title":"High polygon count",)"
              R"("help":")" +
                  std::string(find_issue_kind("polycount")->help) +
                  R"(","fix":null,"total":1,"items":[{"file":"maps/a.i3d","text":"too many"}]}]})");
    // Empty lists are sent as [] and not left out, so a reader can rely on the keys.
    const nlohmann::ordered_json empty = TestResult{};
    EXPECT_EQ(empty.dump(), R"({"outcome":"","groups":[],"findings":[]})");
}

TEST(TestResultJson, AnItemSentBackReadsAsItWasWritten) {
    const TestGroupItem item{"maps/a.i3d", "too many"};
    TestGroupItem read;
    ASSERT_TRUE(decode_json(nlohmann::ordered_json(item), read));
    EXPECT_EQ(read, item);
    // An object with both fields as strings is required: an array in field order, a missing field
    // and a number in place of a string are each refused with a message that names the reason.
    const struct {
        const char* json;
        const char* reason;
    } refused[] = {
        {R"(["maps/a.i3d","too many"])", "invalid type: sequence, expected struct TestGroupItem"},
        {R"({"file":"maps/a.i3d"})", "missing field `text`"},
        {R"({"file":1,"text":"t"})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : refused) {
        const Status status = decode_json(nlohmann::ordered_json::parse(c.json), read);
        // An ASSERT, because the error may be read only from a status that failed.
        ASSERT_FALSE(status) << c.json;
        EXPECT_EQ(status.error().text, c.reason) << c.json;
    }
}

}  // namespace
}  // namespace vrn
