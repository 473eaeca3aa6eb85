#pragma once
// Name forms the content steps share: an element's source text, the names of the items of one
// kind and whether an item is already listed. Crop and fill-type names compare as upper_name gives them.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/content/namesets.hpp"
#include "core/content/records.hpp"
#include "core/formats/xml/xml.hpp"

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

// Whether the items already hold the item "KIND:NAME" (keys compare byte for byte).
inline bool has_item_key(const std::vector<Item>& items, std::string_view kind, std::string_view name) {
    const std::string key = std::string(kind) + ":" + std::string(name);
    for (const Item& item : items) {
        if (item.key == key) return true;
    }
    return false;
}

}  // namespace vrn
