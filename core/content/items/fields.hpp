#pragma once
// The settings of a library item that the item editor offers as form fields (a fill type's price
// and handling, a tree's growth, a shop item's name, price and recipes, a crop's yields, field
// work and planting months, and English names from the pack's texts), read from the item's XML
// parts together with where each value lives. The table is derived afresh from the parts each
// time; a save builds it again to find where a changed value goes and writes it with
// write_field_value, which changes only the bytes of that value.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/content/items/parts.hpp"
#include "core/content/records.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

// How a value is edited and checked when saved.
enum class FieldKind : std::uint8_t { Number, Bool, Text };

// "number", "bool" or "text".
std::string_view field_kind_name(FieldKind kind);

// Where a field's value is read from and written back to.
namespace target {

// An attribute of the element the path reaches in a part's XML (the root element for no steps).
struct Attribute {
    std::string part_id;
    std::vector<Step> path;
    std::string attribute;
    bool operator==(const Attribute&) const = default;
};

// The text of the element the path reaches in a part's XML.
struct ElementText {
    std::string part_id;
    std::vector<Step> path;
    bool operator==(const ElementText&) const = default;
};

// The English text of a key of the pack's texts.
struct EnglishText {
    std::string key;
    bool operator==(const EnglishText&) const = default;
};

}  // namespace target

using FieldTarget = std::variant<target::Attribute, target::ElementText, target::EnglishText>;

struct ItemField {
    std::string id;
    std::string label;
    std::string group;
    FieldKind kind = FieldKind::Text;
    std::string value;
    std::string hint;
    FieldTarget target;  // not sent to the front end
    bool operator==(const ItemField&) const = default;
};

// {"id", "label", "group", "kind", "value", "hint"}
void to_json(nlohmann::ordered_json& json, const ItemField& field);

// The label of the field with the name shown in the shop.
inline constexpr std::string_view shop_name_label = "Name shown in the shop";

// "attr|<part>|<path>|<attribute>", "text|<part>|<tags>" or "l10n|<key>". A path is written as
// its steps joined with '/', each its tag followed, when it selects by an attribute, by
// "[name=value]"; an element text's path is its tags alone.
std::string field_id(const FieldTarget& target);

// The fields the item's parts hold, in the order the editor shows them. Never fails: a part that
// is missing or does not parse, or a value whose element is not there, gives fewer fields.
std::vector<ItemField> build_field_table(const Pack& pack, const Item& item, const std::vector<ItemPart>& parts);

// The first field with that id, or null.
const ItemField* find_field(const std::vector<ItemField>& fields, std::string_view id);

// The part's text with the field's value replaced by `value` (plain text, escaped here) and every
// other byte kept. The text is parsed under the part's label (that error is passed on); an
// element that is no longer there, or for an element text one without a text node, fails with
// "{field label}: the element it belongs to is no longer in the XML."
Result<std::string> write_field_value(std::string_view part_text, std::string_view part_label,
                                      const target::Attribute& where, std::string_view field_label,
                                      std::string_view value);
Result<std::string> write_field_value(std::string_view part_text, std::string_view part_label,
                                      const target::ElementText& where, std::string_view field_label,
                                      std::string_view value);

}  // namespace vrn
