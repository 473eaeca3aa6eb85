#pragma once
// Numbers as the game reads them from its files: white space around them is dropped, one sign
// ('+' or '-') may stand in front, and the whole of the rest must be the number, or it is none.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vrn {

// A whole number: decimal digits alone after the sign, within 64 bits.
std::optional<std::int64_t> read_game_whole(std::string_view text);
// A decimal number as from_chars reads one (digits with an optional point and exponent; also
// "inf", "infinity" and "nan" in any case, which callers that need a size refuse themselves). A
// number too large for a double reads as an infinity and one too small as zero, as the game's
// reader rounds them.
std::optional<double> read_game_decimal(std::string_view text);
// The same in single precision, for the values the game keeps as floats.
std::optional<float> read_game_float(std::string_view text);

// The game's counts, ids and indices: one optional '+' and decimal digits alone, nothing around
// them, at most `largest`; a '-' (even before a zero) is refused.
std::optional<std::uint64_t> read_plain_unsigned(std::string_view text, std::uint64_t largest = UINT64_MAX);
// The same with the white space around the number dropped first, as attribute values are read.
std::optional<std::uint64_t> read_game_unsigned(std::string_view text, std::uint64_t largest = UINT64_MAX);
std::optional<std::uint32_t> read_game_u32(std::string_view text);

// An i3d node's index path as the TestRunner writes it, "-1|3|5": -1 for the root, then each
// level's position. The positions after the -1; none unless it starts with "-1" and each part after
// a bar is decimal digits alone within 64 bits (no sign, no space, none empty).
std::optional<std::vector<std::uint64_t>> read_node_index_path(std::string_view text);

}  // namespace vrn
