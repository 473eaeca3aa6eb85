/*
 * Turns paths into UTF-8 text and back, code point by code point on Windows and by a plain copy
 * elsewhere. On Windows path_utf8 joins a surrogate pair into one code point and utf8_path splits
 * it again. generic_path_utf8 and path_with_suffix build on these two.
 */
#include "core/base/pathtext.hpp"

#include "core/base/unicode.hpp"

namespace vrn {

#ifdef _WIN32

namespace {

bool is_high_surrogate_unit(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate_unit(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string path_utf8(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    std::string out;
    out.reserve(wide.size());
    for (std::size_t at = 0; at < wide.size(); ++at) {
        const wchar_t unit = wide[at];
        char32_t cp = static_cast<char32_t>(unit);
        // U+1F600 is stored as D83D DE00, and 0x10000 + (0x3D << 10) + 0x200 gives it back. The
        // test of at + 1 keeps a high surrogate at the very end from reading past the text.
        if (is_high_surrogate_unit(unit) && at + 1 < wide.size() && is_low_surrogate_unit(wide[at + 1])) {
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                 (static_cast<char32_t>(wide[at + 1]) - 0xDC00);
            ++at;
        } else if (is_high_surrogate_unit(unit) || is_low_surrogate_unit(unit)) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

std::filesystem::path utf8_path(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t len = 1;
        const char32_t cp = decode_utf8(text, at, len);
        at += len;
        if (cp < 0x10000) {
            wide.push_back(static_cast<wchar_t>(cp));
        } else {
            wide.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return std::filesystem::path(std::move(wide));
}

#else

std::string path_utf8(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

#endif

std::string generic_path_utf8(const std::filesystem::path& path) {
    std::string text = path_utf8(path);
#ifdef _WIN32
    // Only on Windows: elsewhere a backslash is an ordinary character of a name.
    for (char& c : text)
        if (c == '\\') c = '/';
#endif
    return text;
}

std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path base = path;
    // "a/b/" ends in an empty name, so its parent "a/b" is taken; "/" has no relative part and
    // stays.
    if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();
    const std::filesystem::path name = base.filename();
    // Appending to "." or ".." would make a different name: ".." with ".bak" gives "../.bak", not
    // "...bak".
    if (name.empty() || name == "." || name == "..") return base / utf8_path(suffix);
    return base.parent_path() / std::filesystem::path(name.native() + utf8_path(suffix).native());
}

}  // namespace vrn
