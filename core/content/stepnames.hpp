#pragma once
// Name forms the content steps share: an element's source text, and the names of the items of
// one kind. Crop and fill-type names compare as upper_name gives them.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/content/namesets.hpp"
#include "core/content/records.hpp"
#include "core/formats/xml.hpp"

namespace vrn {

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
