/*
 * Decodes, checks, measures, trims and case-maps UTF-8 text held as plain bytes. Everything that
 * looks at a non-ASCII character goes through valid_sequence, directly or by way of decode_utf8,
 * so the whole file agrees on what valid UTF-8 is. Invalid bytes raise no error: they turn into
 * U+FFFD, which counts as neither white space nor a word character, so trimming and word tests
 * stop at them. The functions share no state; character categories and case mappings come from
 * utf8proc.
 */
#include "core/base/unicode.hpp"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace vrn {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence at `pos`, or 0 when the bytes there are not valid UTF-8.
// On failure `bad` is the length of the maximal invalid subpart (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& bad) {
    // Reads s[pos] unchecked, so the caller makes sure that pos is inside the text. When 0 is
    // returned, `cp` may be unset or half built and must not be used.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    bad = 1;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t need;
    // Bounds of the second byte, narrowed for four lead bytes: E0 and F0 would otherwise allow
    // overlong forms, ED the surrogates U+D800 to U+DFFF, and F4 values above U+10FFFF. Later
    // bytes have the full range 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // 80 to BF are continuation bytes, C0 and C1 could only begin overlong forms, and F5 to FF
        // lie beyond Unicode: none of them starts a character.
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[pos + i]);
        const unsigned char l = (i == 1) ? lo : 0x80;
        const unsigned char h = (i == 1) ? hi : 0xBF;
        if (b < l || b > h) return 0;
        cp = (cp << 6) | (b & 0x3F);
        // Counts the bytes accepted so far. For E2 82 41 the third byte fails with `bad` at 2, so
        // the first two are replaced together and 41 is looked at again as a letter.
        bad = i + 1;
    }
    return need + 1;
}

// The first byte at or after `i` that is not ASCII: eight bytes at a time, as scenes and lists are
// nearly all ASCII.
std::size_t past_ascii(std::string_view bytes, std::size_t i) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    while (i + 8 <= bytes.size()) {
        std::uint64_t word;
        // memcpy, because the position need not be aligned for a 64-bit read. The mask tests the
        // top bit of all eight bytes at once, whatever the byte order; the byte loop below then
        // finds the exact place, or finishes a tail shorter than eight bytes.
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & kHighBits) != 0) break;
        i += 8;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            i = past_ascii(bytes, i);
            continue;
        }
        char32_t cp;
        std::size_t bad;
        const std::size_t n = valid_sequence(bytes, i, cp, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    std::size_t run = 0;  // start of the pending run of valid bytes
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            i = past_ascii(bytes, i);
            continue;
        }
        char32_t cp;
        std::size_t bad;
        const std::size_t n = valid_sequence(bytes, i, cp, bad);
        if (n != 0) {
            i += n;
            continue;
        }
        // Valid bytes are copied in whole runs, only when an invalid part ends the run or the text
        // ends. For 61 FF 62 this appends "a", then U+FFFD, and the final append adds "b". The
        // result can outgrow the reserved size, as one bad byte becomes three.
        out.append(bytes.substr(run, i - run));
        append_utf8(out, kReplacement);
        i += bad;
        run = i;
    }
    out.append(bytes.substr(run));
    return out;
}

char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& len) {
    char32_t cp;
    std::size_t bad;
    const std::size_t n = valid_sequence(text, pos, cp, bad);
    // Steps over one byte and not over the whole invalid part, unlike utf8_lossy: a text of just
    // E2 82 counts as two characters here, but becomes a single U+FFFD there. The length is at
    // least 1 either way, so loops that add it always move on. `pos` must be inside the text.
    if (n == 0) {
        len = 1;
        return kReplacement;
    }
    len = n;
    return cp;
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t at = 0, len = 0; at < text.size(); at += len, ++chars) decode_utf8(text, at, len);
    return chars;
}

// For "aéb" and two characters the result is 3, as é takes two bytes. With `chars` at 0 it is 0.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t chars) {
    std::size_t at = 0;
    for (std::size_t len = 0; chars > 0 && at < text.size(); at += len, --chars) decode_utf8(text, at, len);
    return at;
}

// Expects a code point up to U+10FFFF that is no surrogate; this is not checked. U+20AC, for
// example, falls in the three-byte case and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_white_space(char32_t cp) {
    // The two early returns settle ASCII, the bulk of most texts, without the switch: space and
    // U+0009 to U+000D are white space, other characters below U+0085 are not.
    if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    if (cp < 0x85) return false;
    switch (cp) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

bool is_word_char(char32_t cp) {
    // Tested ahead of the categories, because both joiners are format characters, which the switch
    // would turn down.
    if (cp == 0x200C || cp == 0x200D) return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_NL:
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
    if (pos == 0 || pos > text.size()) return false;
    // Steps back over continuation bytes to a possible first byte, at most four bytes in all, the
    // longest UTF-8 character.
    std::size_t from = pos - 1;
    while (from > 0 && pos - from < 4 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
    std::size_t len = 0;
    // The text is cut at `pos`, so a character that straddles it decodes as U+FFFD and does not
    // count. The length test below refuses a stray continuation byte: in 61 80 with `pos` 2 the
    // decode gives "a" with length 1, which does not reach 2.
    const char32_t cp = decode_utf8(text.substr(0, pos), from, len);
    return from + len == pos && is_word_char(cp);
}

std::size_t leading_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len;
        const char32_t cp = decode_utf8(text, i, len);
        if (!is_white_space(cp)) break;
        i += len;
    }
    return i;
}

// Works backwards one character at a time. For "x" followed by C2 A0 (a no-break space) it steps
// from A0 to C2, accepts the pair, stops at "x" and returns 2.
std::size_t trailing_white_space(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        // Step back to the first byte of the character that ends at `end`.
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t len;
        const char32_t cp = decode_utf8(text, start, len);
        if (start + len != end) {
            // Not a whole character: treat the last byte alone, which is never white space.
            break;
        }
        if (!is_white_space(cp)) break;
        end = start;
    }
    return text.size() - end;
}

std::string_view trim_start_white_space(std::string_view text) { return text.substr(leading_white_space(text)); }

std::string_view trim_end_white_space(std::string_view text) {
    return text.substr(0, text.size() - trailing_white_space(text));
}

std::string_view trim_white_space(std::string_view text) { return trim_end_white_space(trim_start_white_space(text)); }

namespace {

// Decides by category first and then by whether a case mapping changes the character, which
// catches, for example, the circled letters, whose category is a symbol.
bool is_cased(char32_t cp) {
    const auto* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
    switch (p->category) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT: return true;
        default:
            // Other_Lowercase / Other_Uppercase letters are rare enough that the
            // lower/upper mapping test catches the ones that matter.
            return utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)) != static_cast<utf8proc_int32_t>(cp) ||
                   utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)) != static_cast<utf8proc_int32_t>(cp);
    }
}

bool is_case_ignorable(char32_t cp) {
    if (cp == '\'' || cp == '.' || cp == ':' || cp == 0x00AD || cp == 0x2019 || cp == 0x00B7) return true;
    const auto* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
    switch (p->category) {
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_SK: return true;
        default: return false;
    }
}

// A capital sigma lower-cases to the final form when a cased letter precedes it and none follows
// (case-ignorable characters skipped on both sides).
bool is_final_sigma(std::string_view text, std::size_t pos, std::size_t len) {
    bool before = false;
    std::size_t i = pos;
    // Walks back to the nearest character that is not case-ignorable; that one alone decides.
    // Ignorable is tested before cased, so a modifier letter that is both is skipped.
    while (i > 0) {
        std::size_t start = i - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t l;
        const char32_t cp = decode_utf8(text, start, l);
        i = start;
        if (is_case_ignorable(cp)) continue;
        before = is_cased(cp);
        break;
    }
    if (!before) return false;
    // Looks forward in the same way. The last sigma of ΟΔΟΣ has a letter before it and none after,
    // so it is final; in ΑΣ'Α the apostrophe is skipped and the Α after it makes the sigma an
    // ordinary one.
    i = pos + len;
    while (i < text.size()) {
        std::size_t l;
        const char32_t cp = decode_utf8(text, i, l);
        i += l;
        if (is_case_ignorable(cp)) continue;
        return !is_cased(cp);
    }
    return true;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(ascii_lower(static_cast<char>(b)));
            ++i;
            continue;
        }
        std::size_t len;
        const char32_t cp = decode_utf8(text, i, len);
        // Handled apart because utf8proc_tolower returns one code point and this letter
        // lower-cases to two.
        if (cp == 0x130) {
            out += "i\xCC\x87";  // i followed by a combining dot above
        } else if (cp == 0x3A3) {
            // The context is looked up in the source text, where `i` and `len` apply; offsets in
            // `out` can differ, since a mapping may change a character's byte length.
            append_utf8(out, is_final_sigma(text, i, len) ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
        }
        i += len;
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Bytes outside A to Z must match exactly, so accented letters that differ in case are unequal.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    // The size test has to come first: with a longer suffix the subtraction would wrap around.
    return text.size() >= suffix.size() && iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

std::string to_upper_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t len = 1;
        const char32_t cp = decode_utf8(text, pos, len);
        append_utf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp))));
        pos += len;
    }
    return out;
}

}  // namespace vrn
