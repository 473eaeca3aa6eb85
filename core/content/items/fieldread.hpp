#pragma once
// Reading the item editor's fields out of parsed parts; shared by the sections of the field table
// (core/content/itemfields.cpp, itemshopfields.cpp). Not for use elsewhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/items/fields.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn::itemfield {

// A part with its parsed text. `part` points into the caller's list of parts.
struct ParsedPart {
    const ItemPart* part = nullptr;
    XmlDocument doc;
};

// The part parsed under `name`; none when there is no part or its text does not parse.
std::optional<ParsedPart> parse_part(const ItemPart* part, std::string_view name);

// What a field shows beside its value.
struct FieldLook {
    std::string label;
    std::string group;
    FieldKind kind = FieldKind::Text;
    std::string hint;
};

// "a/b/c" as steps without attribute filters; "" is the root element.
std::vector<Step> tag_steps(std::string_view slash_path);

// The element the whole path reaches; empty when a step does not match.
XmlNode element_at(const XmlDocument& doc, const std::vector<Step>& path);

// The attribute field of the element the path reaches, when every step matches. Its value is the
// trimmed attribute, or, without the attribute, "false" for a bool and empty otherwise.
void add_attribute_field(std::vector<ItemField>& fields, const ParsedPart& part, std::vector<Step> path,
                         std::string attribute, FieldLook look);

// The English text field of a "$l10n_" name whose key the pack's English texts hold.
std::optional<ItemField> english_name_field(const Pack& pack, std::string_view name, FieldLook look);

enum class SectionEnd { Continue, EndTable };

// The shop name, price, upkeep, lifetime and production recipes of the item's shop item file part.
SectionEnd add_shop_fields(std::vector<ItemField>& fields, const Pack& pack, const Item& item,
                           const std::vector<ItemPart>& parts);

}  // namespace vrn::itemfield
