/*
 * Checks the readers that turn text into numbers, with tables that pair each input with the
 * expected value or with an empty optional where the text must be refused. Two of the tables run
 * the same text through several readers, so a row also shows where these part: 2.5 is a decimal
 * but no whole number. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/numbers.hpp"

using namespace vrn;

TEST(GameNumbersTest, TrimAnOptionalSignAndTheWholeTextMustBeTheNumber) {
    struct Case {
        std::string text;
        // An empty optional means refusal. 9223372036854775808 is one past the largest int64, so
        // it has no whole value but still reads as a decimal, while its negative is exactly the
        // smallest int64 and fits.
        std::optional<std::int64_t> whole;
        std::optional<double> decimal;
    };
    const Case cases[] = {
        {"12", 12, 12.0},
        {"  +12\t\n", 12, 12.0},
        {"-12", -12, -12.0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0},
        {"9223372036854775808", std::nullopt, 9223372036854775808.0},
        {"2.5", std::nullopt, 2.5},
        {"+.5", std::nullopt, 0.5},
        {"1e3", std::nullopt, 1000.0},
        {"+-5", std::nullopt, std::nullopt},
        {"-+5", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"12 m", std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt},
        // White space beyond ASCII is trimmed too (no-break and ideographic spaces).
        {"\xC2\xA0"
         "7",
         7, 7.0},
        {"-7\xE3\x80\x80", -7, -7.0},
    };
    for (const Case& c : cases) {
        // Comparing the optionals themselves checks refusal and value in one step. The quotes in
        // the message make rows of white space visible.
        EXPECT_EQ(read_game_whole(c.text), c.whole) << '"' << c.text << '"';
        EXPECT_EQ(read_game_decimal(c.text), c.decimal) << '"' << c.text << '"';
    }
    EXPECT_EQ(read_game_float(" -0.25 "), -0.25f);
    EXPECT_TRUE(std::isinf(*read_game_decimal("inf"))) << "callers that need a size refuse it themselves";
    EXPECT_EQ(read_game_decimal(" -Infinity"), -HUGE_VAL);
    EXPECT_EQ(read_game_decimal("+INF"), HUGE_VAL);
    // NaN is unequal even to itself, so an equality check against it could not pass.
    EXPECT_TRUE(std::isnan(*read_game_decimal("NaN")));
    EXPECT_EQ(read_game_decimal("nan(1)"), std::nullopt);
    EXPECT_EQ(read_game_decimal("infinit"), std::nullopt);
}

TEST(GameNumbersTest, DecimalsOutOfRangeRoundToAnInfinityOrZero) {
    // Out-of-range text still gives a value. 0.0001e400 is 1e396, above the largest double of
    // about 1.8e308, and 1000e-330 is 1e-327, too small for even the smallest subnormal. The last
    // row's exponent does not itself fit a signed 64-bit integer.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1e999", HUGE_VAL},
        {"-1e999", -HUGE_VAL},
        {"0.0001e400", HUGE_VAL},
        {"1e-999", 0.0},
        {"-1e-999", -0.0},
        {"1000e-330", 0.0},
        {"1e99999999999999999999", HUGE_VAL},
    };
    for (const auto& c : cases) {
        const auto value = read_game_decimal(c.text);
        // Ends the test on a refusal, before the empty optional would be dereferenced below.
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
        // -0.0 == 0.0 holds, so only the sign bit tells whether -1e-999 kept its sign.
        EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.text;
    }
    // 1e39 is an ordinary double but exceeds the largest float, about 3.4e38, so the float's own
    // range decides here.
    EXPECT_EQ(read_game_float(" 1e39 "), HUGE_VALF);
    EXPECT_EQ(read_game_decimal("1e999x"), std::nullopt);
}

// The TestRunner's index paths, read alike by the collision states and the physics findings; the
// rows below the first four are where the two readers they had disagreed.
TEST(GameNumbersTest, NodeIndexPathsAreTheRootThenDigitsBetweenBars) {
    using Positions = std::optional<std::vector<std::uint64_t>>;
    // The root is required but left out of the result: "-1|3|5" gives 3 and 5. "-1" alone gives an
    // empty vector, which is a valid path and not the same as a refusal.
    const std::pair<std::string_view, Positions> cases[] = {
        {"-1|3|5", std::vector<std::uint64_t>{3, 5}},
        {"-1", std::vector<std::uint64_t>{}},
        {"-1|03", std::vector<std::uint64_t>{3}},
        {"-1||3", std::nullopt},
        {"-1|-3", std::nullopt},  // a negative position
        {"5|3", std::nullopt},    // no root
        {"-10|3", std::nullopt},  // another root
        {"-1|+3", std::nullopt},  // a sign
        {"-1|3|", std::nullopt},  // an empty last part
        {"-1|3 ", std::nullopt},  // a space
        {"-1|3x", std::nullopt},  // more than digits
        {"-1|18446744073709551615", std::vector<std::uint64_t>{UINT64_MAX}},
        {"-1|18446744073709551616", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, positions] : cases) EXPECT_EQ(read_node_index_path(text), positions) << text;
}

TEST(GameNumbersTest, UnsignedNumbersTakeOnePlusAndDigitsOnly) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> trimmed;  // read_game_unsigned
        // 4294967296 is one past the largest 32-bit value and must be refused, not wrapped to 0.
        std::optional<std::uint32_t> u32;
        // This reader does not trim: " 7\t" is 7 for the other two but refused here.
        std::optional<std::uint64_t> plain;  // read_plain_unsigned
    };
    const Case cases[] = {
        {"7", 7, 7u, 7},
        {"+7", 7, 7u, 7},
        {" 7\t", 7, 7u, std::nullopt},
        {"0116", 116, 116u, 116},
        {"4294967295", 4294967295u, 4294967295u, 4294967295u},
        {"4294967296", 4294967296u, std::nullopt, 4294967296u},
        {"18446744073709551615", UINT64_MAX, std::nullopt, UINT64_MAX},
        {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
        {"-0", std::nullopt, std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt, std::nullopt},
        {"0x1F", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_game_unsigned(c.text), c.trimmed) << '"' << c.text << '"';
        EXPECT_EQ(read_game_u32(c.text), c.u32) << '"' << c.text << '"';
        EXPECT_EQ(read_plain_unsigned(c.text), c.plain) << '"' << c.text << '"';
    }
    // The second argument is the largest value accepted, itself included.
    EXPECT_EQ(read_plain_unsigned("999", 998), std::nullopt);
    EXPECT_EQ(read_plain_unsigned("998", 998), 998u);
}
