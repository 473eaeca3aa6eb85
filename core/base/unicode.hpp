#pragma once
// UTF-8 and Unicode helpers shared by the whole core: lossy decoding, the White_Space class,
// full lower-casing (utf8proc underneath) and ASCII case folding.

#include <cstdint>
#include <string>
#include <string_view>

// The characters Unicode calls white space, as one class of a regular expression (RE2 syntax); a
// macro so that patterns can be written as adjacent string literals around it.
#define VRN_UNICODE_SPACE_CLASS \
    R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])"

namespace vrn {

// Decodes bytes as UTF-8, each invalid sequence (maximal subpart) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at `pos` of valid UTF-8 and sets `len` to its byte length.
// Invalid bytes decode as U+FFFD with length 1.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& len);
void append_utf8(std::string& out, char32_t cp);
// The characters of a text, an invalid byte counted as one.
std::size_t utf8_char_count(std::string_view text);
// The bytes of the text's first `chars` characters (all of it when it has fewer): a cut there
// splits no character.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t chars);

// Unicode White_Space.
bool is_white_space(char32_t cp);
// A word character of a Unicode word boundary (\b, \w): letters, letter numbers, marks, decimal
// digits, connector punctuation and the two joiners U+200C and U+200D.
bool is_word_char(char32_t cp);
// Whether the whole character starting at `pos` / ending just before `pos` is a word character
// (false at the text's ends; a stray or cut byte is no letter).
bool word_char_at(std::string_view text, std::size_t pos);
bool word_char_before(std::string_view text, std::size_t pos);
// Length in bytes of the white space at the start / end of the text.
std::size_t leading_white_space(std::string_view text);
std::size_t trailing_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
// Calls visit(token) for every run of characters that are not white space, in order.
template <class Visit>
void for_each_space_separated(std::string_view text, Visit&& visit) {
    std::size_t begin = 0;
    bool in_token = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t len = 1;
        const bool space = is_white_space(decode_utf8(text, at, len));
        if (space && in_token) visit(text.substr(begin, at - begin));
        if (!space && !in_token) begin = at;
        in_token = !space;
        at += len;
    }
    if (in_token) visit(text.substr(begin));
}

// Full Unicode lower-case mapping (special casing such as U+0130 and a final capital sigma included).
std::string to_lower_unicode(std::string_view text);
// Simple Unicode upper-case mapping, one code point for one.
std::string to_upper_unicode(std::string_view text);

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);

}  // namespace vrn
