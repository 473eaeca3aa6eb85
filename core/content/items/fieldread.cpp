/*
 * Turns XML parts and pack texts into editor fields: a part is parsed, a path is followed to an
 * element, and an attribute there becomes a field with its value, look and target. A place that
 * does not exist yields no field rather than an error, so callers can simply try each row of their
 * tables.
 */
#include "core/content/items/fieldread.hpp"

#include <utility>

#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn::itemfield {

namespace {

constexpr std::string_view english = "en";
constexpr std::string_view absent_bool_value = "false";

}  // namespace

std::optional<ParsedPart> parse_part(const ItemPart* part, std::string_view name) {
    if (part == nullptr) return std::nullopt;
    auto doc = parse_xml(part->text, name);
    if (!doc) return std::nullopt;
    return ParsedPart{part, std::move(*doc)};
}

std::vector<Step> tag_steps(std::string_view slash_path) {
    std::vector<Step> steps;
    while (!slash_path.empty()) {
        const std::size_t slash = slash_path.find('/');
        // When no slash is left, find gives npos and substr takes the whole rest. So
        // "economy/factors" gives two steps, and "" never enters the loop and gives none.
        steps.emplace_back(std::string(slash_path.substr(0, slash)));
        slash_path = slash == std::string_view::npos ? std::string_view() : slash_path.substr(slash + 1);
    }
    return steps;
}

XmlNode element_at(const XmlDocument& doc, const std::vector<Step>& path) {
    const PathMatch found = find_path(doc, path);
    // find_path also reports how many steps matched, so an element reached by only part of the
    // path is turned away here.
    return found.count == path.size() ? found.element : XmlNode();
}

void add_attribute_field(std::vector<ItemField>& fields, const ParsedPart& part, std::vector<Step> path,
                         std::string attribute, FieldLook look) {
    const XmlNode element = element_at(part.doc, path);
    if (!element) return;
    std::string value;
    if (const auto written = element.attribute(attribute)) {
        value = std::string(trim_white_space(*written));
    } else if (look.kind == FieldKind::Bool) {
        value = std::string(absent_bool_value);
    }
    target::Attribute where{part.part->id, std::move(path), std::move(attribute)};
    // The id is built from the finished target, so it has to be made before the target is moved
    // into the field.
    std::string id = field_id(where);
    fields.push_back({std::move(id), std::move(look.label), std::move(look.group), look.kind, std::move(value),
                      std::move(look.hint), std::move(where)});
}

std::optional<ItemField> english_name_field(const Pack& pack, std::string_view name, FieldLook look) {
    name = trim_white_space(name);
    if (!name.starts_with(kTextKeyPrefix)) return std::nullopt;
    const std::string key(name.substr(kTextKeyPrefix.size()));
    const auto texts = pack.l10n.find(std::string(english));
    if (texts == pack.l10n.end()) return std::nullopt;
    const auto text = texts->second.find(key);
    // Without an English text there is no field at all, not an empty one.
    if (text == texts->second.end()) return std::nullopt;
    target::EnglishText where{key};
    std::string id = field_id(where);
    return ItemField{std::move(id), std::move(look.label), std::move(look.group), look.kind,
                     text->second,  std::move(look.hint),  std::move(where)};
}

}  // namespace vrn::itemfield
