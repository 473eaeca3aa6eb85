// A value quoted in a message: whole up to its limit, else cut where no character is split, with
// "…" and the whole value's length.

#include <gtest/gtest.h>

#include <string>

#include "core/base/quoted.hpp"
#include "core/base/unicode.hpp"

namespace {

using vrn::kQuotedValueChars;
using vrn::quoted_value;

TEST(QuotedValueTest, LongValuesAreCutAtACharacter) {
    const std::string at_limit(kQuotedValueChars, 'a');
    // "é" is two bytes and "€" three: the cut falls where a byte-count cut would split them.
    const std::string two_byte = std::string(kQuotedValueChars - 1, 'a') + "é" + "ééé";
    const std::string three_byte = std::string(kQuotedValueChars - 2, 'a') + "€€" + "€";
    struct Case {
        const char* what;
        std::string value;
        std::string quoted;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"short", "items/silo.xml", "items/silo.xml"},
        {"exactly at the limit", at_limit, at_limit},
        {"one character past", at_limit + "b", at_limit + "… (121 characters in all)"},
        {"two-byte characters at the cut", two_byte,
         std::string(kQuotedValueChars - 1, 'a') + "é… (123 characters in all)"},
        {"three-byte characters at the cut", three_byte,
         std::string(kQuotedValueChars - 2, 'a') + "€€… (121 characters in all)"},
        {"a huge value", std::string(1 << 20, 'x'),
         std::string(kQuotedValueChars, 'x') + "… (1,048,576 characters in all)"},
    };
    for (const Case& c : cases) {
        const std::string quoted = quoted_value(c.value);
        EXPECT_EQ(quoted, c.quoted) << c.what;
        EXPECT_TRUE(vrn::is_valid_utf8(quoted)) << c.what;
    }
}

}  // namespace
