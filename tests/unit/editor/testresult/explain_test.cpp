/*
 * Checks how the raw output of a test run is turned into one finding for the user, with a title,
 * an explanation, steps, the lines around the error and, where there is one, a repair. The cases
 * write log text by hand, pass it with a `TestedMap`, and compare the parts of the result. That
 * pair holds the map's path as the log names it and, optionally, the folder its files may be read
 * from; without the second, no file is opened. An XML error takes precedence over the other kinds,
 * and output with no known error gives no finding. The last case fixes the JSON form.
 */
#include "core/editor/testresult/explain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/system/links.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using NumberedLines = std::vector<std::pair<std::uint64_t, std::string>>;

// The closing step for XML errors. Files that could not be opened end with a shorter sentence
// instead.
constexpr std::string_view kRunAgain =
    "The TestRunner stops at the first file it cannot read. After the fix, run it again to see the full report.";

// A map folder "map" in a temporary folder, tested and read in place.
class ExplainTestLog : public ::testing::Test {
protected:
    TestedMap map() const { return {dir_ / "map", dir_ / "map"}; }
    // Builds the two lines that belong together, the file on one and the message with its position
    // on the next, after an ordinary log line. The line ends are `\r\n`, so a reader that splits
    // at `\n` has to drop the rest.
    std::string parse_error(std::string_view file, std::string_view message, int line) const {
        return "10:00:00 INFO x - start\r\nXML parse error in " + std::string(file) + "\r\n" + std::string(message) +
               ": line " + std::to_string(line) + ", column 4\r\n";
    }
    std::string in_map(std::string_view rel) const { return (dir_ / "map" / rel).string(); }

    TempDir dir_;
};

TEST_F(ExplainTestLog, ParseErrorsAreExplainedByTheFirstKindTheMessageNames) {
    struct Case {
        std::string_view message;
        std::string_view explain_start;
        std::optional<std::string> fix;
        std::size_t steps;
    };
    // The first message names two kinds, and the declaration wins over the mismatched tag.
    // `Duplicate Attribute` shows that case is ignored, and the last row falls through to the
    // general explanation. The named file does not exist here, so these results, the `xml_prolog`
    // repair included, come from the message alone.
    const Case cases[] = {
        {"XML declaration not at start of external entity (mismatched tag)", "The file has an empty line", "xml_prolog",
         3},
        {"not well-formed (invalid token)", "The line holds a character", std::nullopt, 3},
        {"junk after document element", "There is content after the root", std::nullopt, 2},
        {"no element found", "The file ends in the middle", std::nullopt, 3},
        {"Duplicate Attribute", "An element has the same attribute twice.", std::nullopt, 2},
        {"something else", "The file is not valid XML", std::nullopt, 2},
    };
    for (const Case& c : cases) {
        const auto finding = explain_test_log(parse_error(in_map("maps/a.xml"), c.message, 1), map());
        ASSERT_TRUE(finding) << c.message;
        EXPECT_EQ(finding->title, "XML error: " + std::string(c.message));
        EXPECT_TRUE(finding->explain.starts_with(c.explain_start)) << c.message << ": " << finding->explain;
        EXPECT_EQ(finding->fix, c.fix) << c.message;
        ASSERT_EQ(finding->steps.size(), c.steps) << c.message;
        EXPECT_EQ(finding->steps.back(), kRunAgain);
        EXPECT_EQ(finding->file, in_map("maps/a.xml")) << "a carriage return is not part of the path";
        // `file` stays as the log wrote it, while `map_file` is relative to the map and present
        // only for files inside it.
        EXPECT_EQ(finding->map_file, "maps/a.xml");
        EXPECT_EQ(finding->line, 1u);
    }
}

TEST_F(ExplainTestLog, AMismatchedTagFromASelfClosedElementOffersTheRepair) {
    struct Case {
        std::string_view body;
        std::string_view first_step;
    };
    const Case cases[] = {
        {"<map>\n  <a/>\n  </a>\n</map>\n",
         "<a ... /> on line 2 is written as self-closing (ends in />), but </a> further down closes it. Click \"Fix and run again\": the app removes the / from the opening tag."},
        {"<map>\n  <a/>\n  </a>\n  <b/>x</b>\n</map>\n",
         "</a> further down closes it. Click \"Fix and run again\": the app removes the / from the opening tag, here and at 1 more place."},
        {"<map>\n  <a/>\n  </a>\n  <b/>x</b><c/>y</c>\n</map>\n", "the opening tag, here and at 2 more places."},
    };
    for (const Case& c : cases) {
        // Each row replaces the same file, since this repair is offered from the file's content
        // and not from the message.
        dir_.write("map/maps/a.xml", c.body);
        const auto finding = explain_test_log(parse_error(in_map("maps/a.xml"), "mismatched tag", 3), map());
        ASSERT_TRUE(finding);
        EXPECT_EQ(finding->fix, "xml_selfclose");
        EXPECT_TRUE(finding->explain.starts_with("An element is closed that is not open")) << finding->explain;
        ASSERT_EQ(finding->steps.size(), 3u);
        // Just the end is compared, so the rows can leave out the beginning of the sentence.
        EXPECT_TRUE(finding->steps[0].ends_with(c.first_step)) << finding->steps[0];
        EXPECT_EQ(finding->steps[1], "By hand: open the file and delete the / at the end of that opening tag.");
    }

    // Another mismatch, or a file that is not there, gets the plain explanation.
    dir_.write("map/maps/b.xml", "<map>\n  <a>\n  </b>\n</map>\n");
    for (std::string_view file : {"maps/b.xml", "maps/missing.xml"}) {
        const auto plain = explain_test_log(parse_error(in_map(file), "mismatched tag", 3), map());
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->fix, std::nullopt) << file;
        EXPECT_TRUE(plain->explain.starts_with("An element is closed with the wrong name")) << file;
        EXPECT_EQ(plain->steps.size(), 3u);
    }
}

TEST_F(ExplainTestLog, TheContextHoldsTheLinesAroundTheError) {
    std::string text;
    for (int n = 1; n <= 12; ++n) text += "line " + std::to_string(n) + "\r\n";
    dir_.write("map/maps/a.xml", text);
    // Returns the line numbers shown for an error at `line`. The finding is used without a check,
    // because the log passed in holds a parse error each time.
    const auto numbers = [&](int line) {
        std::vector<std::uint64_t> shown;
        const auto finding = explain_test_log(parse_error(in_map("maps/a.xml"), "x", line), map());
        for (const auto& [number, _] : finding->context) shown.push_back(number);
        return shown;
    };
    EXPECT_EQ(numbers(10), (std::vector<std::uint64_t>{7, 8, 9, 10, 11}));
    EXPECT_EQ(numbers(2), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(numbers(4), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(numbers(5), (std::vector<std::uint64_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(numbers(12), (std::vector<std::uint64_t>{9, 10, 11, 12}));
    EXPECT_EQ(explain_test_log(parse_error(in_map("maps/a.xml"), "x", 1), map())->context.front().second, "line 1");

    // Lines are cut by characters, not bytes; an empty line before the declaration keeps its number.
    std::string long_line(300, 'x');
    // Each step swaps one `x` for a two-byte letter, placed right after the earlier ones. The line
    // keeps 300 characters but grows to 310 bytes.
    for (int n = 0; n < 10; ++n) long_line.replace(n * 2, 1, "\xC3\xA4");
    dir_.write("map/maps/b.xml", "\n" + long_line + "\n");
    const auto cut = explain_test_log(parse_error(in_map("maps/b.xml"), "XML declaration not at start", 2), map());
    // Two lines, not three: the newline at the end of the file does not start another one.
    ASSERT_EQ(cut->context.size(), 2u);
    EXPECT_EQ(cut->context[0], (std::pair<std::uint64_t, std::string>{1, ""}));
    // 250 bytes are ten two-byte letters and 230 times `x`, so the cut falls at 240 characters.
    // Counting bytes would stop ten characters earlier.
    EXPECT_EQ(cut->context[1].second, long_line.substr(0, 250));
}

TEST_F(ExplainTestLog, FilesOutsideTheMapAreNeitherReadNorOffered) {
    dir_.write("secret.xml", "<a/>\nsecret\n");
    dir_.write("map/maps/a.xml", "<a/>\nmap\n");
    // The same outside file is named by full path, through `..` and relative to the map, followed
    // by a path on a drive. The log is text from outside the app, so a path in it must not decide
    // on its own what is read and shown.
    for (const std::string& named :
         {(dir_ / "secret.xml").string(), in_map("../secret.xml"), in_map("maps/../../secret.xml"),
          std::string("../secret.xml"), std::string("C:/secret.xml")}) {
        const auto finding = explain_test_log(parse_error(named, "junk after document element", 2), map());
        ASSERT_TRUE(finding) << named;
        // The name is still reported as the log gave it; just the reading and the map-relative
        // path are withheld.
        EXPECT_EQ(finding->file, named);
        EXPECT_EQ(finding->map_file, std::nullopt) << named;
        EXPECT_TRUE(finding->context.empty()) << named;
    }
    // A link inside the map that leads out of it is not followed.
    VRN_LINK_OR_SKIP(dir_.path(), dir_ / "map/out");
    // By its text this path lies inside the map, so comparing names is not enough: links have to
    // be resolved before the file is opened.
    EXPECT_TRUE(explain_test_log(parse_error(in_map("out/secret.xml"), "x", 2), map())->context.empty());

    // A `..` that stays inside is accepted. The folder `maps/x` is never created, so the path has
    // to be shortened before it is used for reading.
    const auto inside = explain_test_log(parse_error(in_map("maps/x/../a.xml"), "x", 2), map());
    EXPECT_EQ(inside->map_file, "maps/a.xml");
    EXPECT_EQ(inside->context, (NumberedLines{{1, "<a/>"}, {2, "map"}}));
    // Without anywhere to read the map's files, nothing is read.
    EXPECT_TRUE(
        explain_test_log(parse_error(in_map("maps/a.xml"), "x", 2), {dir_ / "map", std::nullopt})->context.empty());
}

TEST(MapRelativeLogPath, OnlyPathsThatStayInsideTheMap) {
    const fs::path tested = "/mods/FS25_Map";
    struct Case {
        std::string_view named;
        std::optional<std::string> expected;
    };
    // The map's path must end at a separator, which is why `FS25_Mapx` does not count as inside
    // `FS25_Map`. The map folder itself names no file and gives nothing. A colon is refused in a
    // relative path as well: on Windows `C:win.ini` refers to a drive and `a.xml:stream` to a
    // second stream of a file.
    const Case cases[] = {
        {"/mods/FS25_Map/maps/map.xml", "maps/map.xml"},
        {"\\mods\\FS25_Map\\maps\\.\\map.xml", "maps/map.xml"},
        {"maps/map.xml", "maps/map.xml"},
        {"maps/x/../map.xml ", "maps/map.xml"},
        {"/mods/FS25_Map", std::nullopt},
        {"/mods/FS25_Map/..", std::nullopt},
        {"/mods/FS25_Map/../FS25_Other/map.xml", std::nullopt},
        {"/mods/FS25_Mapx/map.xml", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"../FS25_Other/map.xml", std::nullopt},
        {"C:/Windows/win.ini", std::nullopt},
        {"C:win.ini", std::nullopt},
        {"maps/a.xml:stream", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(map_relative_log_path(c.named, tested), c.expected) << c.named;
    EXPECT_EQ(map_relative_log_path("c:\\Mods\\FS25_Map\\maps\\map.xml", "C:/Mods/FS25_Map"), "maps/map.xml")
        << "drive letters compare without regard to case";
}

TEST(ExplainUnopenedFile, GameCopiesLongPathsAndOthers) {
    const TestedMap map{"C:/mods/FS25_Map", std::nullopt};
    // The quoted path has its backslashes doubled, as Python prints them. They must be made single
    // before the length is taken: the real path has 73 characters, the doubled one would give 80.
    const std::string game =
        "C:\\\\mods\\\\FS25_Map\\\\Program Files (x86)\\\\Farming Simulator 25\\\\data\\\\maps\\\\x.dds";
    const auto copy = explain_test_log("OSError: [Errno 2] No such file or directory: '" + game + "'\n", map);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title, "A copy of the game's folder is inside the map");
    EXPECT_EQ(copy->file, "C:\\mods\\FS25_Map\\Program Files (x86)\\Farming Simulator 25\\data\\maps\\x.dds");
    EXPECT_EQ(copy->fix, "embedded_game");
    EXPECT_TRUE(copy->explain.contains("The resulting path is 73 characters long, and those")) << copy->explain;
    EXPECT_EQ(copy->line, std::nullopt);
    EXPECT_TRUE(copy->context.empty());

    const std::string deep_game = "C:/Farming Simulator 25/data/" + std::string(230, 'd');
    EXPECT_TRUE(explain_test_log("No such file or directory: '" + deep_game + "'", map)
                    ->explain.contains("259 characters long, more than Windows allows (260), and"));

    struct Case {
        std::size_t length;
        std::string_view title;
    };
    // The two lengths sit on either side of the limit: 249 characters is still an ordinary
    // failure, 250 is too long.
    for (const Case c : {Case{249, "A file could not be opened"}, Case{250, "File path too long"}}) {
        // Characters are counted, not bytes.
        std::string path = "C:/mods/\xC3\xA4";
        // The beginning is nine characters but ten bytes, hence the 9 taken off. The first row is
        // therefore 250 bytes long, and a count of bytes would wrongly call it too long.
        path += std::string(c.length - 9, 'p');
        const auto finding = explain_test_log("No such file or directory: '" + path + "'", map);
        ASSERT_TRUE(finding);
        EXPECT_EQ(finding->title, c.title);
        EXPECT_EQ(finding->fix, std::nullopt);
        EXPECT_EQ(finding->steps.size(), 3u);
        EXPECT_EQ(finding->steps.back(), "Then run the TestRunner again.");
    }
}

TEST(ExplainCriticalLine, TheMissingEditorAndOtherErrors) {
    const TestedMap map{"/mods/FS25_Map", std::nullopt};
    const auto editor = explain_test_log("10:00 CRITICAL runner - No editor installation path given\n", map);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title, "GIANTS Editor was not found");
    EXPECT_EQ(editor->steps, (std::vector<std::string>{"Open Settings and set the GIANTS Editor location (editor.exe).",
                                                       "Then run the TestRunner again."}));

    // Differs from the known message by its small first letter and the absent last word, so it
    // gets the general title. The explanation is the text after the dash, with the spaces at the
    // end removed.
    const auto other = explain_test_log("10:00 CRITICAL runner - no editor installation path   \n", map);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->title, "The TestRunner stopped with an error");
    EXPECT_EQ(other->explain, "no editor installation path");
    EXPECT_EQ(other->file, std::nullopt);
    EXPECT_EQ(other->fix, std::nullopt);
}

TEST(ExplainTestLogOrder, AParseErrorComesFirstAndPlainOutputExplainsNothing) {
    const TestedMap map{"/mods/FS25_Map", std::nullopt};
    // All three kinds of error are present and the parse error comes last, yet it is the one
    // reported: the kind decides, not the position in the log. The title holds the message without
    // its line and column.
    const auto first = explain_test_log(
        "1 CRITICAL r - stopped\nNo such file or directory: '/x'\nXML parse error in /x.xml\nbad: line 3, column 1\n",
        map);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, "XML error: bad");
    // A percentage and a passed check are ordinary output, and like an empty log they must not
    // produce a finding.
    EXPECT_EQ(explain_test_log("Checking the map... 100%\nPASS Store\n", map), std::nullopt);
    EXPECT_EQ(explain_test_log("", map), std::nullopt);
}

TEST(TestDetailJson, FieldsInTheirOrderAndNullsForWhatIsNotThere) {
    TestFinding finding;
    finding.title = "t";
    finding.explain = "e";
    finding.steps = {"s"};
    finding.file = "f.xml";
    finding.line = 2;
    // The second line holds a single space, which has to reach the output as it is, not trimmed or
    // dropped.
    finding.context = {{1, "a"}, {2, " "}};
    TestDetail detail;
    detail.fatal = finding;
    // Compared as text, so the order of the fields counts too. `ordered_json` keeps the order of
    // insertion, where the plain `json` type would sort the keys. Each context line becomes a pair
    // of number and text, and fields that were not set are written as null and not left out.
    EXPECT_EQ(nlohmann::ordered_json(detail).dump(),
              R"({"results":null,"fatal":{"title":"t","explain":"e","steps":["s"],"file":"f.xml","line":2,)"
              R"("context":[[1,"a"],[2," "]],"fix":null,"map_file":null},"problem":null})");
}

}  // namespace
}  // namespace vrn
