/*
 * Walks parsed elements by local name and cuts byte ranges out of raw XML text. child_element
 * finds the first match and next_child_element goes on from a given sibling; NamedChildren chains
 * the two, while walk_xml_path repeats the first once per level. The text functions need no parsed
 * tree and work on byte offsets.
 */
#include "core/formats/xml/xmlread.hpp"

#include <algorithm>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

XmlNode child_element(const XmlNode& element, std::string_view name) {
    if (!element) return {};
    for (XmlNode child : element.child_elements())
        if (child.name() == name) return child;
    return {};
}

XmlNode next_child_element(const XmlNode& previous, std::string_view name) {
    if (!previous) return {};
    for (XmlNode n = previous.next_sibling_element(); n; n = n.next_sibling_element())
        if (n.name() == name) return n;
    return {};
}

// Only the first match is looked up here; each later one is searched when the iterator advances.
NamedChildren child_elements_named(const XmlNode& element, std::string_view name) {
    return NamedChildren(child_element(element, name), name);
}

XmlNode walk_xml_path(const XmlNode& element, std::string_view dotted_path) {
    XmlNode current = element;
    std::size_t pos = 0;
    for (;;) {
        const auto dot = dotted_path.find('.', pos);
        const std::string_view segment =
            dotted_path.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // An empty path, a leading or trailing dot and a doubled dot all end here, so "a..b" and
        // "a." give an empty node.
        if (segment.empty()) return {};
        current = child_element(current, segment);
        if (!current) return {};
        if (dot == std::string_view::npos) return current;
        pos = dot + 1;
    }
}

std::optional<std::uint32_t> attribute_u32(const XmlNode& element, std::string_view name) {
    if (!element) return std::nullopt;
    const auto raw = element.attribute(name);
    return raw ? read_game_u32(*raw) : std::nullopt;
}

std::string strip_xml_comments(std::string_view text) {
    std::string out(text);
    std::size_t pos = 0;
    while ((pos = text.find("<!--", pos)) != std::string_view::npos) {
        const auto close = text.find("-->", pos);
        // A comment that is never closed is blanked to the end of the text.
        const std::size_t end = close == std::string_view::npos ? text.size() : close + 3;
        for (std::size_t i = pos; i < end; ++i)
            if (out[i] != '\n' && out[i] != '\r') out[i] = ' ';
        pos = end;
    }
    return out;
}

std::optional<ByteRange> element_text_span(std::string_view text, std::size_t start, std::size_t end) {
    end = std::min(end, text.size());
    if (start >= end) return std::nullopt;
    const std::size_t tag_close = start_tag_end(text, start);
    const std::size_t open = tag_close + 1;
    // Also reached when the start tag has no '>', since start_tag_end then gives the last offset
    // of the text.
    if (open >= end) return std::nullopt;
    if (tag_close > start && text[tag_close - 1] == '/') return std::nullopt;
    // For "<a>hi</a>" as [0, 9) the start tag closes at 2 and the last "</" is at 5, giving {3,
    // 5}; "<a></a>" gives the empty range {3, 3}, not none.
    const auto rel = text.substr(start, end - start).rfind("</");
    if (rel == std::string_view::npos) return std::nullopt;
    const std::size_t close = start + rel;
    // The "</" found may lie inside the start tag itself, in a quoted value.
    if (close < open) return std::nullopt;
    return ByteRange{open, close};
}

std::string rel_slash_path(const std::filesystem::path& base, const std::filesystem::path& path) {
    std::string out = rel_path(base, path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string find_slash_from(std::string_view text, std::size_t end) {
    // "a/b/c" with end 3 looks at "a/b" and gives "a".
    const auto slash = text.substr(0, std::min(end, text.size())).rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(text.substr(0, slash));
}

}  // namespace vrn
