/*
 * Decodes and encodes byte by byte, so a multi-byte UTF-8 character becomes one escape for each of
 * its bytes. percent_decoded reads back what percent_encoded writes with either setting of
 * plus_is_space, since "%" and "+" are themselves encoded.
 */
#include "core/base/percent.hpp"

namespace vrn {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The second digit stands at i + 2, so a final "%4" is left as it is. In "%41" hi is 4 and
        // lo is 1: 4 * 16 + 1 is 65, "A".
        const int hi = c == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hex_digit_value(text[i + 2]) : -1;
        if (lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string percent_encoded(std::string_view text) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           std::string_view("-_.~/:").find(c) != std::string_view::npos;
        if (plain) {
            out += c;
            continue;
        }
        // As a signed char, a byte from 0x80 up would give a negative index.
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

}  // namespace vrn
