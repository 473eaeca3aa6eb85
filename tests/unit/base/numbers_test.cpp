#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/base/numbers.hpp"

using namespace vrn;

TEST(GameNumbersTest, TrimAnOptionalSignAndTheWholeTextMustBeTheNumber) {
    struct Case {
        std::string text;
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_game_whole(c.text), c.whole) << '"' << c.text << '"';
        EXPECT_EQ(read_game_decimal(c.text), c.decimal) << '"' << c.text << '"';
    }
    EXPECT_EQ(read_game_float(" -0.25 "), -0.25f);
    EXPECT_TRUE(std::isinf(*read_game_decimal("inf"))) << "callers that need a size refuse it themselves";
}
