/*
 * Checks the titles and explanations of the fixes and the wording of counts, grouped numbers and
 * sizes shown to the user. The expected texts are literal, so a change of wording or rounding
 * shows up here.
 */
#include <gtest/gtest.h>

#include "core/base/plural.hpp"
#include "core/fixes/fixplan.hpp"

namespace vrn {
namespace {

TEST(FixTexts, EveryIdHasTitleAndExplanationAndUnknownIdsHaveNone) {
    const auto ids = fix_ids_in_order();
    // The count and both ends are fixed here, so adding a fix or changing the first or last one
    // means changing these lines.
    ASSERT_EQ(ids.size(), 41u);
    EXPECT_EQ(ids.front(), "xml_prolog");
    EXPECT_EQ(ids.back(), "empty_dirs");
    for (std::string_view id : ids) {
        EXPECT_FALSE(fix_text(id).title.empty()) << id;
        EXPECT_FALSE(fix_text(id).detail.empty()) << id;
    }
    EXPECT_EQ(fix_text("game_shaders").title, "Use the game's shaders instead of copies");
    EXPECT_TRUE(fix_text("Game_Shaders").title.empty());
    EXPECT_TRUE(fix_text("unknown").detail.empty());
}

TEST(FixTexts, CountedNouns) {
    // A final y becomes "ies" unless a letter such as the a of "day" stands before it. The rule
    // looks at lower case: "boY" just gets an s, and the A of "bAy" does not keep the y.
    const struct {
        std::uint64_t count;
        const char* noun;
        const char* text;
    } cases[] = {
        {1, "reference", "1 reference"},
        {0, "reference", "0 references"},
        {2, "entry", "2 entries"},
        {1, "entry", "1 entry"},
        {5, "key", "5 keys"},
        {2, "day", "2 days"},
        {2, "iy", "2 iies"},
        {2, "boY", "2 boYs"},
        {2, "bAy", "2 bAies"},
        {3, "", "3 s"},
        {2, "y", "2 ies"},
        {2, "empty line", "2 empty lines"},
        {2, "\xC3\xA9y", "2 \xC3\xA9ies"},
        {1000, "file", "1,000 files"},
        {16384, "entry", "16,384 entries"},
    };
    for (const auto& c : cases) EXPECT_EQ(plural_count(c.count, c.noun), c.text) << c.noun;
}

TEST(FixTexts, NumbersInGroupsOfThree) {
    const struct {
        std::uint64_t n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {4096, "4,096"},
        {65536, "65,536"},
        {100000, "100,000"},
        {16777216, "16,777,216"},
        {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) EXPECT_EQ(grouped(c.n), c.text);
}

// Every size the back end writes follows the page's rule: one layer reads the same in a table and
// in the line that tells what was done with it.
TEST(Grouped, SizesAndSidesReadAsThePageWritesThem) {
    // The unit is chosen from the bytes before rounding, so 1,048,575 stays in KB and reads "1,024
    // KB". Halves round up: 1535 is 1.499 KB and gives 1, while 1536 is 1.5 KB and gives 2.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {150695, "147 KB"},
        {1535, "1 KB"},
        {1536, "2 KB"},
        {700000, "684 KB"},
        {1048575, "1,024 KB"},
        {1048576, "1.0 MB"},
        {5767168, "5.5 MB"},
        {2500000, "2.4 MB"},
        {1ull << 30, "1.00 GB"},
        {(1ull << 30) * 5 / 4, "1.25 GB"},
    };
    for (const auto& c : sizes) EXPECT_EQ(bytes_text(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(sides_text(2048, 2048), "2,048 x 2,048");
    EXPECT_EQ(sides_text(256, 512), "256 x 512");
}

}  // namespace
}  // namespace vrn
