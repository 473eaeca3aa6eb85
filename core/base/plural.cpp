#include "core/base/plural.hpp"

#include <fmt/format.h>

namespace vrn {

namespace {

constexpr bool is_vowel_before_y(char c) { return c == 'a' || c == 'e' || c == 'o' || c == 'u'; }

}  // namespace

std::string plural_count(std::uint64_t count, std::string_view noun) {
    if (count == 1) return fmt::format("1 {}", noun);
    // A byte of a multi-byte character before the "y" is never one of the ASCII vowels.
    const bool ends_in_y = !noun.empty() && noun.back() == 'y';
    if (ends_in_y && (noun.size() == 1 || !is_vowel_before_y(noun[noun.size() - 2])))
        return fmt::format("{} {}ies", count, noun.substr(0, noun.size() - 1));
    return fmt::format("{} {}s", count, noun);
}

}  // namespace vrn
