#pragma once
// A value read from a file, as a finding or a refusal quotes it. A map's file may hold an
// attribute of megabytes; quoted whole, it would make an answer of as many megabytes and a message
// nobody reads, so every quote of such a value goes through here.

#include <cstddef>
#include <string>
#include <string_view>

namespace vrn {

// The characters of a value a message quotes at most.
inline constexpr std::size_t kQuotedValueChars = 120;

// The value whole when it has at most kQuotedValueChars characters; else its first ones, "…" and
// its full length ("abc… (16,777,216 characters in all)"). Never cut inside a character.
std::string quoted_value(std::string_view value);

}  // namespace vrn
