#include "core/formats/xml/xmlrepair.hpp"

#include <algorithm>

#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

namespace {

bool can_be_read(std::string_view text) { return parse_xml(trim_start_white_space(text), "text").has_value(); }

// Byte length of the white-space character at `pos`, 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
    std::size_t len = 1;
    const char32_t cp = decode_utf8(text, pos, len);
    return is_white_space(cp) ? len : 0;
}

struct SelfClosed {
    std::string_view name;
    std::size_t slash;  // offset of its '/'
};

struct Open {
    std::string_view name;  // empty for the document level
    std::vector<SelfClosed> self_closed;
};

// Skips a comment, CDATA section, processing instruction or other declaration starting at
// `lt`. Gives the offset after it, `lt` when it is none of these, npos when it is unterminated.
std::size_t skip_special(std::string_view text, std::size_t lt) {
    struct Marker {
        std::string_view open;
        std::string_view close;
    };
    // Order matters: "<!" matches the first two as well.
    static constexpr Marker kMarkers[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
    const std::string_view rest = text.substr(lt);
    for (const Marker& m : kMarkers) {
        if (!rest.starts_with(m.open)) continue;
        const std::size_t close = text.find(m.close, lt + m.open.size());
        return close == std::string_view::npos ? close : close + m.close.size();
    }
    return lt;
}

// Offset just past a tag's name that starts at `name_start`; none when the text ends inside it.
std::optional<std::size_t> tag_name_end(std::string_view text, std::size_t name_start) {
    std::size_t name_end = name_start;
    while (true) {
        if (name_end >= text.size()) return std::nullopt;
        const char c = text[name_end];
        if (c == '/' || c == '>' || white_space_at(text, name_end) != 0) return name_end;
        ++name_end;
    }
}

// The tag ends at the first '>' outside a quoted value; text.size() when there is none.
std::size_t tag_close(std::string_view text, std::size_t from) {
    std::size_t gt = from;
    char quote = 0;
    for (; gt < text.size(); ++gt) {
        const char c = text[gt];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    return gt;
}

// The end tag closes the most recent self-closed element of its name inside the open element;
// whatever followed that element now lies inside it and cannot be reopened. False when no
// self-closed element of that name is there to reopen.
bool reopen_for_end_tag(Open& top, std::string_view name, std::vector<std::size_t>& removed) {
    auto it = std::find_if(top.self_closed.rbegin(), top.self_closed.rend(),
                           [&](const SelfClosed& s) { return s.name == name; });
    if (it == top.self_closed.rend()) return false;
    const auto index = static_cast<std::size_t>(std::distance(it, top.self_closed.rend())) - 1;
    removed.push_back(top.self_closed[index].slash);
    top.self_closed.resize(index);
    return true;
}

// The offsets of the '/' to remove, in the order the end tags asking for them come; none when
// the markup is unterminated or an end tag matches nothing.
std::optional<std::vector<std::size_t>> slashes_to_remove(std::string_view text) {
    std::vector<Open> stack(1);
    std::vector<std::size_t> removed;
    std::size_t pos = 0;
    while (true) {
        const std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) break;
        const std::size_t after = skip_special(text, lt);
        if (after == std::string_view::npos) return std::nullopt;
        if (after != lt) {
            pos = after;
            continue;
        }

        const bool is_end = lt + 1 < text.size() && text[lt + 1] == '/';
        const std::size_t name_start = lt + (is_end ? 2 : 1);
        const std::optional<std::size_t> name_end = tag_name_end(text, name_start);
        if (!name_end) return std::nullopt;
        const std::string_view name = text.substr(name_start, *name_end - name_start);
        const std::size_t gt = tag_close(text, *name_end);
        if (gt >= text.size()) return std::nullopt;
        pos = gt + 1;

        Open& top = stack.back();
        if (!is_end) {
            const std::string_view inner = trim_end_white_space(text.substr(*name_end, gt - *name_end));
            if (inner.ends_with('/')) {
                top.self_closed.push_back({name, *name_end + inner.size() - 1});
            } else {
                stack.push_back({name, {}});
            }
        } else if (stack.size() > 1 && top.name == name) {
            stack.pop_back();
        } else if (!reopen_for_end_tag(top, name, removed)) {
            return std::nullopt;
        }
    }
    return removed;
}

// The text with the '/' at each of the sorted offsets left out.
std::string without_slashes(std::string_view text, const std::vector<std::size_t>& removed) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (const std::size_t slash : removed) {
        out.append(text.substr(from, slash - from));
        from = slash + 1;
    }
    out.append(text.substr(from));
    return out;
}

// The name and line of the element each removed '/' belonged to, in text order.
std::vector<ReopenedElement> reopened_elements(std::string_view text, const std::vector<std::size_t>& removed) {
    std::vector<ReopenedElement> reopened;
    std::size_t line = 1;
    std::size_t counted = 0;
    for (const std::size_t slash : removed) {
        line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                                    text.begin() + static_cast<std::ptrdiff_t>(slash), '\n'));
        counted = slash;
        const std::size_t lt = text.rfind('<', slash);
        std::size_t end = lt + 1;
        while (end < slash && text[end] != '>' && text[end] != '/' && white_space_at(text, end) == 0) ++end;
        reopened.push_back({std::string(text.substr(lt + 1, end - lt - 1)), line});
    }
    return reopened;
}

}  // namespace

std::optional<ReopenResult> reopen_selfclosing(std::string_view text) {
    if (can_be_read(text)) return std::nullopt;

    std::optional<std::vector<std::size_t>> removed = slashes_to_remove(text);
    if (!removed || removed->empty()) return std::nullopt;
    std::sort(removed->begin(), removed->end());

    ReopenResult result;
    result.text = without_slashes(text, *removed);
    if (!can_be_read(result.text)) return std::nullopt;
    result.reopened = reopened_elements(text, *removed);
    return result;
}

}  // namespace vrn
