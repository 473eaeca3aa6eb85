/*
 * Checks how console output is cleaned, how a path is cut down to the part below the game's data
 * folder, and how the report patterns read a log. The first two groups run tables of input and
 * expected result through one function each, with the row's name or path printed on failure. The
 * pattern tests match sample logs with RE2 and compare the captured text. A last test checks that
 * each thread has its own compiled pattern.
 */
#include "core/editor/testtext.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vrn {
namespace {

TEST(CleanConsoleText, KeepsWhatEachLineShowsLast) {
    struct Case {
        std::string_view name;
        std::string input;
        std::string expected;
    };
    // Blanks after a carriage return do not replace the text before it, but a piece holding only
    // colour codes does, although nothing of it is left once the codes are gone. Each expected
    // text ends in exactly one line feed, even for empty input.
    const Case cases[] = {
        {"progress redrawn in place", "10%\r55%\r100%", "100%\n"},
        {"carriage return then blanks", "done\r   ", "done\n"},
        {"erase-line before the last state", "\x1b[2K\rdone", "done\n"},
        {"cursor to column one", "working\x1b[1Gready", "ready\n"},
        {"colour codes removed", "\x1b[32mPASS\x1b[0m: store", "PASS: store\n"},
        {"a piece of colour codes only wins and leaves an empty line", "text\r\x1b[0m", "\n"},
        {"windows line ends", "a\r\nb\r\n", "a\nb\n"},
        {"trailing line feeds collapse", "a\n\n\n", "a\n"},
        {"an empty line between lines stays", "a\n\nb", "a\n\nb\n"},
        {"trailing unicode blanks dropped, leading kept", "  x\xC2\xA0\xE3\x80\x80", "  x\n"},
        {"empty text", "", "\n"},
        {"terminal query sequences", "\x1b[?25lhidden cursor\x1b[?25h", "hidden cursor\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_console_text(c.input), c.expected) << c.name;
}

TEST(CleanConsoleText, StripAnsiEscapesLeavesOtherEscapes) {
    // A colour code is removed even without numbers, as in \x1b[m, while the title sequence, which
    // starts with ] instead of [, stays whole.
    EXPECT_EQ(strip_ansi_escapes("\x1b[1;31mred\x1b[m \x1b]0;title"), "red \x1b]0;title");
}

TEST(GameDataRelativePath, FindsThePartBelowTheGamesDataFolder) {
    struct Case {
        std::string_view path;
        // nullopt means no game data folder was found; an empty value means the path is that
        // folder itself.
        std::optional<std::string_view> expected;
    };
    // Only a data folder directly below a game folder counts, and the first such one wins:
    // x/data/y keeps its inner data, while the data before FarmingSimulator is passed over. Case
    // and spaces in the game's name do not matter.
    const Case cases[] = {
        {"C:/Program Files (x86)/Steam/steamapps/common/Farming Simulator 25/data/maps/map.xml", "maps/map.xml"},
        {"D:/Games/FarmingSimulator2025/Data/shared/x.dds", "shared/x.dds"},
        {"C:/mods/mymap/data/x.dds", std::nullopt},
        {"C:/Farming Simulator 25/data/x/data/y", "x/data/y"},
        {"C:/mods/data/FarmingSimulator/data/Y.dds", "Y.dds"},
        {"C:/games/farmingsimulator/data/", ""},
        {"farming simulator 22/data/a", "a"},
        {"/data/a", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(game_data_relative_path(c.path), c.expected) << c.path;
}

TEST(ConsolePatterns, ReadTheTestRunnersReports) {
    std::string file, message, line, column;
    EXPECT_TRUE(RE2::PartialMatch("XML parse error in C:/m/maps/map.xml\r\nmismatched tag: line 12, column 4",
                                  re_xml_parse_error(), &file, &message, &line, &column));
    EXPECT_EQ(file, "C:/m/maps/map.xml");
    EXPECT_EQ(message, "mismatched tag");
    EXPECT_EQ(line, "12");
    EXPECT_EQ(column, "4");

    std::string missing;
    EXPECT_TRUE(RE2::PartialMatch("[Errno 2] No such file or directory: 'C:/m/x.dds'", re_file_not_found(), &missing));
    EXPECT_EQ(missing, "C:/m/x.dds");
    // A quoted path may not run over a line end.
    EXPECT_FALSE(RE2::PartialMatch("No such file or directory: 'a\nb'", re_file_not_found()));

    std::string critical;
    EXPECT_TRUE(
        RE2::PartialMatch("12:00:01 INFO x - fine\n12:00:02 CRITICAL runner - GIANTS Editor did not start\nnext",
                          re_critical_line(), &critical));
    EXPECT_EQ(critical, "GIANTS Editor did not start");
    // \S is a Unicode class: a non-breaking space does not count as part of a word.
    EXPECT_FALSE(
        RE2::PartialMatch("a\xC2\xA0"
                          "b CRITICAL x - m",
                          re_critical_line()));
}

TEST(ConsolePatterns, EachThreadCompilesItsOwn) {
    const RE2* here = &re_ansi_escape();
    const RE2* there = nullptr;
    std::thread([&] { there = &re_ansi_escape(); }).join();
    // The other thread has ended, so there is compared as an address only and must not be
    // dereferenced.
    EXPECT_NE(here, there);
    EXPECT_EQ(here, &re_ansi_escape());
    EXPECT_TRUE(here->ok());
    EXPECT_TRUE(re_xml_parse_error().ok() && re_file_not_found().ok() && re_critical_line().ok());
}

}  // namespace
}  // namespace vrn
