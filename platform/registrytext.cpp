/*
 * Turns the UTF-16 units of a registry value into UTF-8. registry_text_value checks the type,
 * trims the end and walks the units, joining surrogate pairs; append_registry_utf8 writes each
 * resulting code point as one to four bytes.
 */
#include "platform/registry.hpp"

// The decoding of registry values, the same on every system (the tests check it everywhere).
namespace vrn::platform {

namespace {

// Expects a code point that is no surrogate, which the caller sees to. 0x20AC takes the three-byte
// branch and becomes E2 82 AC.
void append_registry_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::optional<std::string> registry_text_value(std::uint32_t type, std::u16string_view data) {
    if (type != reg_sz && type != reg_expand_sz && type != reg_multi_sz) return std::nullopt;
    while (!data.empty() && data.back() == u'\0') data.remove_suffix(1);
    std::string out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char16_t unit = data[i];
        if (unit == u'\0') {
            // With the end already trimmed, only inner NULs get here: the multi-string "a\0b\0\0"
            // gives "a\nb", while the other two types keep theirs as a NUL byte.
            out += type == reg_multi_sz ? '\n' : '\0';
        } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < data.size() && data[i + 1] >= 0xDC00 &&
                   data[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            append_registry_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(data[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_registry_utf8(out, 0xFFFD);
        } else {
            append_registry_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace vrn::platform
