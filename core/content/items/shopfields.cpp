// The shop section of the item editor's field table: the name, price, upkeep and lifetime of a
// shop item file and the settings of its production recipes.

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/content/filluse.hpp"
#include "core/content/items/fieldread.hpp"
#include "core/content/namesets.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"

namespace vrn::itemfield {

namespace {

constexpr std::string_view shop_part_name = "store item";
constexpr std::string_view shop_group = "Shop";

constexpr std::string_view shop_name_path = "storeData/name";
constexpr std::string_view shop_english_name_label = "Name shown in the shop (English)";

struct ShopNumberRow {
    std::string_view path;
    std::string_view label;
    std::string_view hint;
};

constexpr ShopNumberRow kShopNumberRows[] = {
    {"storeData/price", "Price", "What it costs to buy"},
    {"storeData/dailyUpkeep", "Daily upkeep", ""},
    {"storeData/lifetime", "Lifetime", ""},
};

constexpr std::string_view production_tag = "production";
constexpr std::string_view production_id_attribute = "id";
constexpr std::string_view recipe_group_template = "Recipe: {}";
constexpr std::string_view cycles_attribute = "cyclesPerHour";
constexpr std::string_view cycles_label = "Cycles per hour";
constexpr std::string_view cycles_hint = "How often the recipe runs in an hour";
constexpr std::string_view costs_attribute = "costsPerActiveHour";
constexpr std::string_view costs_label = "Cost per active hour";

// Inputs, then outputs: the list element, the step's tag for one entry, the word of the label.
struct RecipeSide {
    std::string_view list_tag;
    std::string_view entry_tag;
    std::string_view word;
};

constexpr RecipeSide kRecipeSides[] = {{"inputs", "input", "In"}, {"outputs", "output", "Out"}};
constexpr std::string_view fill_type_attribute = "fillType";
constexpr std::string_view amount_attribute = "amount";
constexpr std::string_view amount_label_template = "{}: {} per cycle";

// An element whose value is its text: no child elements, only text and comments.
bool holds_only_text(const XmlNode& element) { return !element.first_child_element(); }

ItemField element_text_field(const ParsedPart& part, std::vector<Step> path, std::string value, FieldLook look) {
    target::ElementText where{part.part->id, std::move(path)};
    std::string id = field_id(where);
    return {std::move(id),    std::move(look.label), std::move(look.group), look.kind,
            std::move(value), std::move(look.hint),  std::move(where)};
}

void add_shop_name_field(std::vector<ItemField>& fields, const Pack& pack, const ParsedPart& part) {
    std::vector<Step> path = tag_steps(shop_name_path);
    const XmlNode name = element_at(part.doc, path);
    // A name given as one element per language has no single value to edit.
    if (!name || !holds_only_text(name)) return;
    const std::string_view text = trim_white_space(name.text().value_or(""));
    if (text.empty()) return;
    if (text.starts_with(kTextKeyPrefix)) {
        auto field = english_name_field(
            pack, text, {std::string(shop_english_name_label), std::string(shop_group), FieldKind::Text, ""});
        if (field) fields.push_back(std::move(*field));
        return;
    }
    fields.push_back(element_text_field(part, std::move(path), std::string(text),
                                        {std::string(shop_name_label), std::string(shop_group), FieldKind::Text, ""}));
}

void add_shop_number_field(std::vector<ItemField>& fields, const ParsedPart& part, const ShopNumberRow& row) {
    std::vector<Step> path = tag_steps(row.path);
    const XmlNode element = element_at(part.doc, path);
    if (!element || !holds_only_text(element)) return;
    std::string value(trim_white_space(element.text().value_or("")));
    fields.push_back(element_text_field(
        part, std::move(path), std::move(value),
        {std::string(row.label), std::string(shop_group), FieldKind::Number, std::string(row.hint)}));
}

// The tags of the production's ancestors below the root element, then the production chosen by
// its id.
std::vector<Step> production_path(const XmlDocument& doc, const XmlNode& production, std::string_view id) {
    std::vector<Step> path;
    for (XmlNode up = production.parent(); up && up != doc.root(); up = up.parent()) {
        path.emplace_back(std::string(up.name()));
    }
    std::ranges::reverse(path);
    path.emplace_back(std::string(production_tag), std::string(production_id_attribute), std::string(id));
    return path;
}

// One amount field per fill type of the production's inputs (outputs). Paths pick the first
// element of a tag and fill type, so an entry is offered only when its path leads back to it: a
// repeated fill type, one differing only in letter case, or an entry in a second list would
// otherwise show and change the first one's amount.
void add_recipe_side_fields(std::vector<ItemField>& fields, const ParsedPart& part, const XmlNode& production,
                            const std::vector<Step>& production_steps, const RecipeSide& side,
                            const std::string& group) {
    for (const XmlNode list : child_elements_named(production, side.list_tag)) {
        for (const XmlNode entry : list.child_elements()) {
            const auto fill_type = entry.attribute(fill_type_attribute);
            if (!fill_type) continue;
            const std::string_view value = trim_white_space(*fill_type);
            std::vector<Step> path = production_steps;
            path.emplace_back(std::string(side.list_tag));
            path.emplace_back(std::string(side.entry_tag), std::string(fill_type_attribute), std::string(value));
            if (element_at(part.doc, path) != entry) continue;
            add_attribute_field(fields, part, std::move(path), std::string(amount_attribute),
                                {fmt::format(fmt::runtime(amount_label_template), side.word, upper_name(value)), group,
                                 FieldKind::Number, ""});
        }
    }
}

void add_recipe_fields(std::vector<ItemField>& fields, const ParsedPart& part) {
    std::unordered_set<std::string> met;
    for (const XmlNode node : part.doc.root().descendants()) {
        if (!node.is_element() || node.name() != production_tag) continue;
        const auto id = node.attribute(production_id_attribute);
        if (!id || !met.insert(std::string(*id)).second) continue;
        const std::vector<Step> path = production_path(part.doc, node, trim_white_space(*id));
        // Ids compare trimmed and ignoring letter case, so the path may lead to an earlier one.
        if (element_at(part.doc, path) != node) continue;
        const std::string group = fmt::format(fmt::runtime(recipe_group_template), *id);
        add_attribute_field(fields, part, path, std::string(cycles_attribute),
                            {std::string(cycles_label), group, FieldKind::Number, std::string(cycles_hint)});
        add_attribute_field(fields, part, path, std::string(costs_attribute),
                            {std::string(costs_label), group, FieldKind::Number, ""});
        for (const RecipeSide& side : kRecipeSides) add_recipe_side_fields(fields, part, node, path, side, group);
    }
}

}  // namespace

SectionEnd add_shop_fields(std::vector<ItemField>& fields, const Pack& pack, const Item& item,
                           const std::vector<ItemPart>& parts) {
    const auto shop_file = item_store_xml(item);
    if (!shop_file) return SectionEnd::Continue;
    const ItemPart* shop_part = find_part(parts, file_part_id(*shop_file));
    if (shop_part == nullptr) return SectionEnd::Continue;
    const auto part = parse_part(shop_part, shop_part_name);
    if (!part) return SectionEnd::EndTable;
    add_shop_name_field(fields, pack, *part);
    for (const ShopNumberRow& row : kShopNumberRows) add_shop_number_field(fields, *part, row);
    add_recipe_fields(fields, *part);
    return SectionEnd::Continue;
}

}  // namespace vrn::itemfield
