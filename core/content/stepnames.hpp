#pragma once
// Name forms the content steps compare by: crop and fill-type names are trimmed and their ASCII
// letters upper-cased (other letters stay), since the game matches them that way.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/content/records.hpp"
#include "core/formats/xml.hpp"

namespace vrn {

inline std::string upper_ascii_letters(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

inline std::string trimmed_upper(std::string_view text) { return upper_ascii_letters(trim_white_space(text)); }

// The source text of an element as its document holds it, from its '<' to the end of its end tag.
inline std::string_view element_span_text(std::string_view text, const XmlNode& element) {
    return text.substr(element.start(), element.end() - element.start());
}

// The names of the items of one kind ("crop", "fill"), for asking whether a name is the map's own.
inline std::unordered_set<std::string> names_of_kind(const std::vector<Item>& items, std::string_view kind) {
    std::unordered_set<std::string> out;
    for (const Item& item : items) {
        if (item.kind == kind) out.insert(item.name);
    }
    return out;
}

}  // namespace vrn
