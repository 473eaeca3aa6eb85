/*
 * Checks the reading of a complete TestRunner file, from raw text to outcome, test entries,
 * findings and facts. Bytes and tags that XML does not allow are mended, the results element is
 * read, and findings are sorted by severity at the end. The tested map's path is read from the
 * same file and makes the reported paths relative. Most tests go through parsed, while those about
 * damage and errors call parse_test_result directly to see the error.
 */
#include "core/editor/testresult/reader.hpp"

#include <gtest/gtest.h>

#include "core/formats/xml/xml.hpp"
#include "support/formats/testrunner_results.hpp"

namespace vrn {
namespace {

using test::collector_entry;
using test::test_group_entry;
using test::test_result_xml;

// A failed parse marks the test as failed but does not stop it. The empty result keeps the caller
// from reading a value that is not there.
TestResult parsed(std::string_view text) {
    auto result = parse_test_result(text);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    return result ? std::move(*result) : TestResult{};
}

TEST(ParseTestResult, ReadsOutcomeTestsAndNotes) {
    // Comments are the notes: they are trimmed, repeats are dropped and "no problems found" is
    // ignored in any case. An entry without a name is called Collector or Test. Only the exact
    // word False makes an entry fail; the lower-case false counts as passed.
    const TestResult result = parsed(test_result_xml(
        "C:/mods/MyMap", "PASS",
        test_group_entry("Store", "True", "<!-- no problems found -->") +
            collector_entry("", "False", "<!-- No Problems Found --><!-- a note --><x><!--  a note  --></x>text") +
            collector_entry("", "false", "") + test_group_entry("", "", "<!-- a note --><!-- other -->")));
    EXPECT_EQ(result.outcome, "PASS");
    EXPECT_EQ(result.groups, (std::vector<TestCaseResult>{{"Store", {}, true},
                                                          {"Collector", {"a note"}, false},
                                                          {"Collector", {}, true},
                                                          {"Test", {"a note", "other"}, true}}));
    // A name attribute that is present but empty stays empty instead of getting the default name,
    // and 0 counts as passed.
    const TestResult empty_name = parsed(test_result_xml(
        "", "", R"(<datacollectorinfo datacollector="" successful="0"/><testGroup name="" passed="False"/>)"));
    EXPECT_EQ(empty_name.groups, (std::vector<TestCaseResult>{{"", {}, true}, {"", {}, false}}));
}

TEST(ParseTestResult, ReadsOnlyEntriesOneLevelBelowResults) {
    // Direct sits one level too high, Deep one too low, other is no test entry and the second
    // results element is not read, which leaves A alone.
    const TestResult result = parsed(
        R"(<r><results testrunOutcome="FAIL"><testGroup name="Direct"/><g><testGroup name="A"><testGroup name="Deep"/></testGroup>)"
        R"(<other name="O"/></g></results><results><g><testGroup name="Second"/></g></results></r>)");
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(result.groups[0].name, "A");
    EXPECT_EQ(result.outcome, "FAIL");
}

TEST(ParseTestResult, AFileWithoutResultsIsEmpty) {
    // A missing results element is no error: the outcome and the lists are just empty.
    const TestResult result = parsed("<testRunResult><testdatapath>C:/x</testdatapath></testRunResult>");
    EXPECT_EQ(result.outcome, "");
    EXPECT_TRUE(result.groups.empty() && result.findings.empty());
    // The results element may also be the root.
    const TestResult root = parsed(R"(<results testrunOutcome="PASS"><g><testGroup name="T"/></g></results>)");
    EXPECT_EQ(root.outcome, "PASS");
    EXPECT_EQ(root.groups.size(), 1u);
}

TEST(TestDataContext, LowerCasesThePathAndNamesTheMap) {
    // The path loses its closing slash but keeps .zip, while the name loses every .zip at its end:
    // x.zip.zip gives x. Ü is lowered too, and an empty text gives two empty strings.
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {R"(C:\Mods\GreenValley.zip\)", "c:/mods/greenvalley.zip", "greenvalley"},
        {"D:/work/MyMap/", "d:/work/mymap", "mymap"},
        {"D:/work/x.zip.zip", "d:/work/x.zip.zip", "x"},
        {"Map", "map", "map"},
        {"D:/Karten/GRÜNE", "d:/karten/grüne", "grüne"},
        {"", "", ""},
    };
    for (const auto& [text, path, name] : cases) {
        const TestDataContext context = test_data_context(text);
        EXPECT_EQ(context.path, path) << text;
        EXPECT_EQ(context.name, name) << text;
    }
}

TEST(ParseTestResult, MakesPathsRelativeToTheTestedMap) {
    // The map was tested as a zip. A file may be reported below the full zip path or below the
    // bare map name, and both are cut to the part inside the map.
    const TestResult result = parsed(
        test_result_xml(R"(C:\Mods\GreenValley.zip\)", "FAIL",
                        test_group_entry("Files", "False",
                                         R"(<unusedFiles><unusedFile file="c:\mods\GreenValley.zip\maps\a.dds"/>)"
                                         R"(<unusedFile file="GreenValley/maps/b.dds"/></unusedFiles>)")));
    EXPECT_EQ(result.facts.unused_files, (std::vector<std::string>{"maps/a.dds", "maps/b.dds"}));
    // Reading the text alone sets no time.
    EXPECT_FALSE(result.facts.result_time.has_value());
}

TEST(ParseTestResult, SortsFindingsBySeverityKeepingTheirOrder) {
    // slotUsage moves from first to last and shapeTooBig passes polycount, while physicsInvalid
    // stays ahead of shapeTooBig as in the input.
    const TestResult result = parsed(test_result_xml(
        "", "FAIL",
        test_group_entry("T", "False",
                         "<slotUsage>1</slotUsage><physicsInvalid>1</physicsInvalid><polycount>1</polycount>"
                         "<shapeTooBig>1</shapeTooBig>")));
    std::vector<std::string> kinds;
    for (const TestGroup& group : result.findings) kinds.push_back(group.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"physicsInvalid", "shapeTooBig", "polycount", "slotUsage"}));
}

TEST(ParseTestResult, ReadsTheSampleWithEverySectionKind) {
    const TestResult result = parsed(test::sample_test_result());
    EXPECT_EQ(result.outcome, "FAIL");
    ASSERT_EQ(result.groups.size(), 3u);
    EXPECT_EQ(result.groups[0], (TestCaseResult{"Files", {"3 problems"}, false}));
    EXPECT_EQ(result.groups[2], (TestCaseResult{"I3D", {}, true}));
    const IssueFacts& facts = result.facts;
    EXPECT_EQ(facts.unused_files, (std::vector<std::string>{"maps/old.dds"}));
    EXPECT_EQ(facts.basegame_copies, (std::vector<FilePair>{{"x.dds", "$data/shared/x.dds"}}));
    EXPECT_EQ(facts.max_directory_depth, 5u);
    EXPECT_EQ(facts.desc_version_max, "99");
    EXPECT_EQ(facts.extra_descriptors, (std::vector<std::string>{"sub/modDesc.xml"}));
    EXPECT_EQ(facts.missing_file_refs, (std::vector<std::string>{"maps/map.i3d"}));
    EXPECT_EQ(facts.store_icons, (std::vector<FilePair>{{"store_a.png", "shed.png"}}));
    // The three texture checks concern different files, so each has its own entry and the index
    // tells which check filled it.
    ASSERT_EQ(facts.files.size(), 3u);
    EXPECT_TRUE(facts.files[0].not_power_of_two);
    EXPECT_EQ(facts.files[1].required_format, "BC7");
    EXPECT_EQ(facts.files[2].texture_limit, 8192u);
    // The sort puts errors in front, so the two ends of the list show the most and the least
    // severe kind.
    EXPECT_EQ(result.findings.front().severity, "error");
    EXPECT_EQ(result.findings.back().severity, "info");
    for (const TestGroup& group : result.findings) EXPECT_NE(group.kind, "editorPath");
}

TEST(ParseTestResult, RepairsDamagedFiles) {
    // Whatever the damage, the repaired text must still give the Store entry and the unused file,
    // so a repair that merely parses but loses content fails here.
    for (const test::DamagedResult& damaged : test::damaged_test_results()) {
        auto result = parse_test_result(damaged.text);
        ASSERT_TRUE(result.has_value()) << damaged.what << ": " << result.error().message();
        ASSERT_FALSE(result->groups.empty()) << damaged.what;
        EXPECT_EQ(result->groups[0].name, "Store") << damaged.what;
        EXPECT_EQ(result->facts.unused_files, (std::vector<std::string>{"maps/a.dds"})) << damaged.what;
    }
}

TEST(ParseTestResult, RenamesInvalidTagsBeforeTheFirstParse) {
    // An XML name cannot begin with a digit, so the tag gets an underscore in front, and the
    // finding shows the changed name.
    const TestResult result =
        parsed(test_result_xml("", "FAIL", test_group_entry("T", "False", "<1stCheck>x</1stCheck>")));
    ASSERT_EQ(result.findings.size(), 1u);
    EXPECT_EQ(result.findings[0].kind, "_1stCheck");
}

TEST(ParseTestResult, ReturnsTheFirstParseErrorWhenTheRepairFails) {
    // Text before the root element is not something the repair can mend.
    const std::string text = "junk before <r/>";
    auto result = parse_test_result(text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, CoreError::Kind::Xml);
    EXPECT_TRUE(result.error().text.starts_with("TestRunner result: ")) << result.error().text;
    // The error must be the one for the untouched text, not for the repaired one. The label given
    // to parse_xml has to match the reader's, as it is part of the message.
    EXPECT_EQ(result.error().text, parse_xml(text, "TestRunner result").error().text);
}

TEST(ParseTestResult, ReadsBytesThatAreNotUtf8) {
    // The bytes ff and fe never occur in UTF-8. They become U+FFFD, so one bad byte does not cost
    // the whole result.
    const TestResult result =
        parsed(test_result_xml("", "FAIL", test_group_entry("T\xff", "False", "<myCheck>a\xfe</myCheck>")));
    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_EQ(result.groups[0].name, "T\uFFFD");
}

}  // namespace
}  // namespace vrn
