/*
 * Checks helpers for file fixes: finding the game file that a broken reference meant, choosing a
 * free name, reading channel counts out of tags and cutting an element out of its text. File
 * lookups run against temporary folders that stand in for the game, while the text helpers get
 * literal strings. What a lookup learned about a game folder is kept, so a test that needs another
 * set of files needs a fresh folder.
 */
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/fixsteps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

struct GameCase {
    std::vector<std::string_view> game_files;  // below data/
    std::string_view reference;
    // Empty when no file has the name or when several fit equally well: for c/wood_diffuse.dds,
    // neither a/ nor b/ agrees with c/, so nothing is guessed. The answer keeps the extension of
    // the reference, so tex/grass.png is answered as such although the file there is
    // tex/grass.dds.
    std::optional<std::string_view> answer;
};

TEST(BrokenReferences, FindTheOneGameFileWhoseFoldersAgreeBest) {
    const std::vector<GameCase> cases = {
        {{"a/textures/wood_diffuse.dds", "b/other/wood_diffuse.dds"},
         "maps/textures/wood_diffuse.dds",
         "a/textures/wood_diffuse.dds"},
        {{"x/wood.dds"}, "textures/wood.dds", "x/wood.dds"},
        {{"a/wood_diffuse.dds", "b/wood_diffuse.dds"}, "c/wood_diffuse.dds", std::nullopt},
        {{"shaders/vehicleShader.xml"}, "Shaders/VehicleShader.XML", "shaders/vehicleShader.xml"},
        {{"tex/grass.dds"}, "tex/grass.png", "tex/grass.png"},
        {{"tex/grass.dds", "tex/grass.png"}, "tex/grass.png", std::nullopt},
        {{"tex/other.dds"}, "tex/grass.png", std::nullopt},
    };
    for (const GameCase& c : cases) {
        SCOPED_TRACE(std::string(c.reference));
        // A new folder for each case, since files of an earlier case would become extra candidates
        // and the kept index would not show the new ones.
        test::TempDir game;
        for (std::string_view file : c.game_files) game.write("data/" + std::string(file), "x");
        EXPECT_EQ(resolve_broken_reference(game.path(), c.reference), c.answer);
    }
}

TEST(BrokenReferences, TheGameFolderIsIndexedOnceAlsoWhenEmpty) {
    test::TempDir game;
    EXPECT_FALSE(resolve_broken_reference(game.path(), "tex/grass.dds"));
    game.write("data/tex/grass.dds", "x");
    // The first call found an empty folder and that result is kept, so the file written in between
    // stays unseen.
    EXPECT_FALSE(resolve_broken_reference(game.path(), "tex/grass.dds"));
}

// Letters are counted, not bytes: "grüß" to "grus" is two replacements, although both letters take
// two bytes in UTF-8. A swapped pair is not edited again, so "ca" to "abc" costs 3 and not the 2
// of swapping first and then putting b between.
TEST(BrokenReferences, EditDistanceCountsNeighbouringSwapsAsOne) {
    struct Case {
        std::string_view a, b;
        std::size_t distance;
    };
    for (const Case& c : std::vector<Case>{{"abc", "acb", 1},
                                           {"flaw", "lawn", 2},
                                           {"", "abc", 3},
                                           {"ab", "ab", 0},
                                           {"ca", "abc", 3},
                                           {"grüß", "grus", 2},
                                           {"wood", "", 4}})
        EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

TEST(GameDataFiles, TryThePathThenItsOtherNamesAndStayInsideData) {
    test::TempDir game;
    game.write("data/shaders/game.dds", "x");
    // A folder with a picture's name must not pass for a file.
    fs::create_directories(game / "data/folder.png");
    const auto found = game_data_file(game.path(), "shaders\\game.png");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->rel, "shaders/game.dds");
    EXPECT_EQ(found->full, game / "data/shaders/game.dds");
    EXPECT_FALSE(game_data_file(game.path(), "folder.png"));
    // This path leads back into data/ to a file that exists, yet it is refused for stepping out on
    // the way.
    EXPECT_FALSE(game_data_file(game.path(), "../data/shaders/game.dds"));
    EXPECT_FALSE(game_data_file(std::nullopt, "shaders/game.dds"));
}

TEST(FileFixHelpers, FreePathsAreNumberedBeforeTheExtensionOfSingleFiles) {
    // Taken paths are in lower case and the comparison ignores case, while the answer keeps the
    // case asked for: A.dds meets tex/a.dds and tex/a_2.dds and becomes tex/A_3.dds.
    const std::unordered_set<std::string> taken = {"tex/a.dds", "tex/a_2.dds", "tex/b", "b"};
    EXPECT_EQ(first_free_path("A.dds", "tex", {}, true), "tex/A.dds");
    EXPECT_EQ(first_free_path("A.dds", "tex", taken, true), "tex/A_3.dds");
    EXPECT_EQ(first_free_path("b", "tex", taken, false), "tex/b_2");
    EXPECT_EQ(first_free_path("b", "", taken, false), "b_2");
    // With the last argument false the number goes at the very end, even after something that
    // looks like an extension.
    EXPECT_EQ(first_free_path("a.dds", "tex", taken, false), "tex/a.dds_2");
    std::unordered_set<std::string> full = {"x"};
    // Numbering starts at 2 and gives up after 999, so with these names taken there is no answer
    // instead of an endless search.
    for (int n = 2; n <= 999; ++n) full.insert("x_" + std::to_string(n));
    EXPECT_FALSE(first_free_path("x", "", full, false));
}

TEST(FileFixHelpers, ChannelsComeFromTheFirstTagThatNamesTheFile) {
    // The first tag of a.png has a count of 300, which is not accepted, and the first tag of b.png
    // has none. Both are passed over for the next tag of the same file.
    constexpr std::string_view kText =
        "<Layer file=\"a.png\" numChannels=\"300\"/>\n<Layer file=\"a.png\" numChannels = \"4\"/>\n"
        "<Layer file=\"b.png\"/><Layer file=\"b.png\" numChannels=\"2\">";
    EXPECT_EQ(num_channels_in_tags(kText, "a.png"), 4u);
    EXPECT_EQ(num_channels_in_tags(kText, "b.png"), 2u);
    EXPECT_FALSE(num_channels_in_tags(kText, "A.png"));
    // Leading zeros do not make a number too large: 23 digits still read as 9, while 23 nines are
    // refused.
    EXPECT_EQ(num_channels_in_tags("<x file=\"c.png\" numChannels=\"00000000000000000000009\">", "c.png"), 9u);
    EXPECT_FALSE(num_channels_in_tags("<x file=\"c.png\" numChannels=\"99999999999999999999999\">", "c.png"));
    EXPECT_EQ(num_channels_in_tags("<x file=\"c.png\" numChannels=\"007\">", "c.png"), 7u);
    EXPECT_EQ(channel_text(true, 1, "?"), "1 channel");
    EXPECT_EQ(channel_text(false, 3, "unknown"), "unknown");
}

TEST(FileFixHelpers, AnElementAloneOnItsLinesGoesWithThem) {
    struct Case {
        std::string_view text, element;
        std::size_t start;
        std::string_view removed;
    };
    const std::vector<Case> cases = {
        {"<a>\n    <b/>\n</a>\n", "<b/>", 4, "    <b/>\n"},
        {"<a><b/> tail\n</a>", "<b/>", 3, "<b/>"},
        {"<a/>\n  <b/>", "<b/>", 5, "  <b/>"},
        {"<b/>\r\n<c/>", "<b/>", 0, "<b/>\r\n"},
    };
    for (const Case& c : cases) {
        // In the first case the element is found at 8, but the span starts at 4 to take the
        // indentation along. Text behind the element on its line, as in the second case, keeps the
        // span to the element itself.
        const std::size_t start = c.text.find(c.element);
        const TextSpan span = removal_span_text(c.text, start, start + c.element.size());
        EXPECT_EQ(span.start, c.start) << c.text;
        EXPECT_EQ(span.text, c.removed) << c.text;
    }
    EXPECT_TRUE(entry_under_prefix_not_excluded("tex/", {}, "tex/a.dds", 1));
    // The number is looked up in the set of excluded ones, so a matching prefix alone is not
    // enough.
    EXPECT_FALSE(entry_under_prefix_not_excluded("tex/", {1}, "tex/a.dds", 1));
    EXPECT_FALSE(entry_under_prefix_not_excluded("Tex/", {}, "tex/a.dds", 1));
}

TEST(FileFixHelpers, LookupsInI3dDocuments) {
    constexpr std::string_view kI3d =
        "<i3D><Files><File fileId=\"7\" filename=\"..\\shaders\\VehicleShader.xml\"/>"
        "<File fileId=\"8\" filename=\"vehicleshader.xml\"/><File filename=\"vehicleShader.xml\"/></Files>"
        "<Scene><TransformGroup name=\"top\" dynamic=\" TRUE \"><Shape name=\"a\"/>"
        "<TransformGroup name=\"b\"><Shape name=\"c\"/></TransformGroup></TransformGroup></Scene>"
        "<sounds><!-- <place/> --></sounds><place/><sounds><x><place/></x></sounds></i3D>";
    const auto doc = parse_xml(kI3d, "test.i3d");
    ASSERT_TRUE(doc);
    // Folders and case are ignored when names are compared, and the third File adds nothing
    // because it has no fileId.
    EXPECT_EQ(file_ids_named(*doc, "vehicleshader.xml"), (std::unordered_set<std::string>{"7", "8"}));
}

TEST(FileFixHelpers, WriteTimesFollowTheFile) {
    test::TempDir dir;
    dir.write("a.txt", "x");
    const auto first = file_write_time_in(dir.path(), "a.txt");
    ASSERT_TRUE(first);
    fs::last_write_time(dir / "a.txt", fs::last_write_time(dir / "a.txt") + std::chrono::seconds(2));
    // Two seconds are 20,000,000 steps, so the value counts in units of 100 ns.
    EXPECT_EQ(file_write_time_in(dir.path(), "a.txt"), *first + 20'000'000);
    EXPECT_FALSE(file_write_time_in(dir.path(), "missing.txt"));
}

}  // namespace
}  // namespace vrn
