#pragma once
// Percent-encoded text ("%41" for "A"), as addresses, form values and the page's byte headers carry
// it.

#include <string>
#include <string_view>

namespace vrn {

// The value of a hexadecimal digit, -1 for any other character.
int hex_digit_value(char c);

// The text with each "%" and two hexadecimal digits decoded to that byte, and "+" as a space when
// `plus_is_space`; a "%" without two digits after it stays as it is.
std::string percent_decoded(std::string_view text, bool plus_is_space);

// The text with every byte but letters, digits and "-_.~/:" percent-encoded, so that any text
// can stand in a header; decodeURIComponent reads it back.
std::string percent_encoded(std::string_view text);

}  // namespace vrn
