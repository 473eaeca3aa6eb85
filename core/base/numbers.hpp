#pragma once
// Numbers as the game reads them from its files: white space around them is dropped, one sign
// ('+' or '-') may stand in front, and the whole of the rest must be the number, or it is none.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vrn {

// A whole number: decimal digits alone after the sign, within 64 bits.
std::optional<std::int64_t> read_game_whole(std::string_view text);
// A decimal number as from_chars reads one (digits with an optional point and exponent; also
// "inf" and "nan", which callers that need a size refuse themselves).
std::optional<double> read_game_decimal(std::string_view text);
// The same in single precision, for the values the game keeps as floats.
std::optional<float> read_game_float(std::string_view text);

}  // namespace vrn
