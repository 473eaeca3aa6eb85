#pragma once
// Word characters as the content texts' patterns see them (letters, marks, decimal digits and
// connector punctuation), for the word boundaries the pattern engine only knows in ASCII.

#include <cstddef>
#include <string_view>

namespace vrn {

bool is_word_char(char32_t cp);

// Whether the code point starting at `pos` / ending just before `pos` is a word character
// (false at the text's ends).
bool word_char_at(std::string_view text, std::size_t pos);
bool word_char_before(std::string_view text, std::size_t pos);

}  // namespace vrn
