/*
 * Decides by Unicode general category whether the character at, or just before, a byte position in
 * UTF-8 text belongs to a word.
 */
#include "core/content/scan/wordchars.hpp"

#include <utf8proc.h>

#include "core/base/unicode.hpp"

namespace vrn {

bool is_word_char(char32_t cp) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_PC: return true;
        default: return false;
    }
}

bool word_char_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    std::size_t len = 0;
    return is_word_char(decode_utf8(text, pos, len));
}

bool word_char_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return false;
    // Steps back over continuation bytes to the lead byte, at most four bytes in all, the longest
    // UTF-8 sequence. For a two-byte letter ending at position 2, it goes from 1 to 0, and the
    // decoded length of 2 confirms that the character ends there.
    std::size_t from = pos - 1;
    while (from > 0 && pos - from < 4 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
    std::size_t len = 0;
    const char32_t cp = decode_utf8(text, from, len);
    return from + len == pos && is_word_char(cp);  // a stray continuation byte is no letter
}

}  // namespace vrn
