/*
 * Finds the byte length of the longest prefix within the character limit, then returns the value
 * whole or formats that prefix with the total count.
 */
#include "core/base/quoted.hpp"

#include <fmt/format.h>

#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view cut = "{}… ({} in all)";
    std::string_view character = "character";
} quoted_texts;

}  // namespace

std::string quoted_value(std::string_view value) {
    const std::size_t kept = utf8_prefix_bytes(value, kQuotedValueChars);
    if (kept == value.size()) return std::string(value);
    // The kept part already accounts for 120 characters, so only the rest is counted: 30 more give
    // 150.
    const std::size_t chars = kQuotedValueChars + utf8_char_count(value.substr(kept));
    return fmt::format(quoted_texts.cut, value.substr(0, kept), plural_count(chars, quoted_texts.character));
}

}  // namespace vrn
