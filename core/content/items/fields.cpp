/*
 * Builds the table of editable fields for an item and gives each field an id derived from where
 * its value is stored. build_field_table runs the sections in a fixed order (fill or tree
 * definition, shop item file, foliage), all appending to one shared list, and the SectionEnd a
 * section returns decides whether later ones run. Rows come from constant tables of path,
 * attribute and label, or from loops over twelve months. find_field picks a field out of such a
 * list by its id.
 */
#include "core/content/items/fields.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/unicode.hpp"
#include "core/content/items/fieldread.hpp"

namespace vrn {

namespace {

// field_kind_name indexes this with the enumerator's number, so the names have to stand in the
// order of FieldKind's enumerators.
constexpr std::string_view kFieldKindNames[] = {"number", "bool", "text"};

// The prefixes keep the ids of the three kinds of target apart, so an attribute and a text never
// share an id. Changing one changes every id built from it.
constexpr std::string_view attribute_id_prefix = "attr|";
constexpr std::string_view element_text_id_prefix = "text|";
constexpr std::string_view english_text_id_prefix = "l10n|";

// An attribute field at a fixed place: its path from the part's root element as "a/b", "" for
// the root element itself.
struct AttributeRow {
    std::string_view path;
    std::string_view attribute;
    std::string_view label;
    std::string_view group;
    FieldKind kind;
    std::string_view hint;
};

// The game's year begins in March.
constexpr std::array<std::string_view, 12> kMonthsFromMarch = {"March",    "April",    "May",       "June",
                                                               "July",     "August",   "September", "October",
                                                               "November", "December", "January",   "February"};

constexpr std::string_view name_label = "Name shown in game (English)";
constexpr std::string_view name_group = "Name";
constexpr std::string_view title_attribute = "title";

constexpr std::string_view fill_part_name = "fill type";
constexpr AttributeRow kFillPriceRow = {"economy",         "pricePerLiter",
                                        "Price per liter", "Sale price",
                                        FieldKind::Number, "Base selling price before the monthly factor"};
constexpr std::string_view factor_group = "Monthly price factor";
// Kept apart from the price row because fields are shown in the order they are appended: the price
// comes first, then the twelve monthly factors, then these.
constexpr AttributeRow kFillRowsAfterFactors[] = {
    {"", "showOnPriceTable", "Show on the price table", "Sale price", FieldKind::Bool, ""},
    {"physics", "massPerLiter", "Mass per liter (kg)", "Handling", FieldKind::Number, ""},
    {"physics", "maxPhysicalSurfaceAngle", "Heap angle (degrees)", "Handling", FieldKind::Number, ""},
};

// part_labelled finds the part by exact comparison with this text, so it has to equal the label
// the part was given. Otherwise a tree item ends up with no fields.
constexpr std::string_view tree_definition_label = "Tree type definition";
constexpr std::string_view tree_part_name = "tree type";
constexpr AttributeRow kTreeRows[] = {
    {"", "growthTimeHours", "Growth time (hours)", "Growth", FieldKind::Number,
     "In-game hours from sapling to fully grown"},
    {"", "saplingPrice", "Sapling price", "Growth", FieldKind::Number, ""},
};

constexpr std::string_view foliage_part_name = "foliage";
// Three rows use the same attribute, litersPerSqm, and differ in their path. The path is part of
// the field id, which keeps them distinct.
constexpr AttributeRow kCropRows[] = {
    {"fruitType/harvest", "litersPerSqm", "Yield (liters per m²)", "Yield and seed", FieldKind::Number, ""},
    {"fruitType/seeding", "litersPerSqm", "Seed use (liters per m²)", "Yield and seed", FieldKind::Number, ""},
    {"fruitType/windrow", "litersPerSqm", "Straw / windrow (liters per m²)", "Yield and seed", FieldKind::Number, ""},
    {"fruitType/windrow", "fillType", "Windrow fill type", "Yield and seed", FieldKind::Text, ""},
    {"fruitType", "useForFieldMissions", "Offered as field contracts", "Field work", FieldKind::Bool, ""},
    {"fruitType/seeding", "needsRolling", "Needs rolling after seeding", "Field work", FieldKind::Bool, ""},
    {"fruitType/growth", "growthRequiresLime", "Needs lime to grow fully", "Field work", FieldKind::Bool, ""},
};
// The growth periods in the order of kMonthsFromMarch.
constexpr std::array<std::string_view, 12> kGrowthPeriods = {
    "EARLY_SPRING", "MID_SPRING", "LATE_SPRING", "EARLY_SUMMER", "MID_SUMMER", "LATE_SUMMER",
    "EARLY_AUTUMN", "MID_AUTUMN", "LATE_AUTUMN", "EARLY_WINTER", "MID_WINTER", "LATE_WINTER"};
constexpr std::string_view planting_group = "Planting months";

using itemfield::FieldLook;
using itemfield::ParsedPart;
using itemfield::SectionEnd;

// Writes attribute filters in brackets, so that siblings with the same tag get different ids: the
// third price factor gives "economy/factors/factor[period=3]".
std::string path_id_text(const std::vector<Step>& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += '/';
        text += path[i].tag;
        if (path[i].attr) text += fmt::format("[{}={}]", path[i].attr->first, path[i].attr->second);
    }
    return text;
}

// Leaves the filters out, so the same path would give "economy/factors/factor" here.
std::string path_tags(const std::vector<Step>& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += '/';
        text += path[i].tag;
    }
    return text;
}

FieldLook look_of(const AttributeRow& row) {
    return {std::string(row.label), std::string(row.group), row.kind, std::string(row.hint)};
}

void add_row(std::vector<ItemField>& fields, const ParsedPart& part, const AttributeRow& row) {
    itemfield::add_attribute_field(fields, part, itemfield::tag_steps(row.path), std::string(row.attribute),
                                   look_of(row));
}

// The result points into parts, so it holds only as long as that vector is neither changed nor
// destroyed. Null means that no part has the label, and parse_part accepts that.
const ItemPart* part_labelled(const std::vector<ItemPart>& parts, std::string_view label) {
    const auto found = std::ranges::find(parts, label, &ItemPart::label);
    return found == parts.end() ? nullptr : &*found;
}

// The in-game name from the definition's "title", when it is a text of the pack.
void add_title_name_field(std::vector<ItemField>& fields, const Pack& pack, const ParsedPart& part) {
    const auto title = part.doc.root().attribute(title_attribute);
    if (!title) return;
    auto field = itemfield::english_name_field(pack, *title,
                                               {std::string(name_label), std::string(name_group), FieldKind::Text, ""});
    if (field) fields.push_back(std::move(*field));
}

// Without a readable definition there is nothing to edit, so this ends the whole table and not
// just its own section. The check comes before the first field is added.
SectionEnd add_fill_fields(std::vector<ItemField>& fields, const Pack& pack, const std::vector<ItemPart>& parts) {
    const auto part = itemfield::parse_part(part_labelled(parts, fill_definition_label), fill_part_name);
    if (!part) return SectionEnd::EndTable;
    add_title_name_field(fields, pack, *part);
    add_row(fields, *part, kFillPriceRow);
    for (std::size_t i = 0; i < kMonthsFromMarch.size(); ++i) {
        // Periods count from 1 and start in March, while the array counts from 0: i = 0 gives
        // period "1" for March, and i = 9 gives period "10" for December.
        std::vector<Step> path = {Step("economy"), Step("factors"), Step("factor", "period", fmt::format("{}", i + 1))};
        itemfield::add_attribute_field(
            fields, *part, std::move(path), "value",
            {std::string(kMonthsFromMarch[i]), std::string(factor_group), FieldKind::Number, ""});
    }
    for (const AttributeRow& row : kFillRowsAfterFactors) add_row(fields, *part, row);
    return SectionEnd::Continue;
}

SectionEnd add_tree_fields(std::vector<ItemField>& fields, const Pack& pack, const std::vector<ItemPart>& parts) {
    const auto part = itemfield::parse_part(part_labelled(parts, tree_definition_label), tree_part_name);
    if (!part) return SectionEnd::EndTable;
    add_title_name_field(fields, pack, *part);
    for (const AttributeRow& row : kTreeRows) add_row(fields, *part, row);
    return SectionEnd::Continue;
}

// Returns no SectionEnd because it is the last section. An item without foliage, or with a foliage
// part that is absent or does not parse, just adds no rows.
void add_crop_fields(std::vector<ItemField>& fields, const Item& item, const std::vector<ItemPart>& parts) {
    if (!item.foliage) return;
    const auto part = itemfield::parse_part(find_part(parts, file_part_id(item.foliage->xml)), foliage_part_name);
    if (!part) return;
    for (const AttributeRow& row : kCropRows) add_row(fields, *part, row);
    // The calendar lies beside the fruitType element, so its path starts at the root element.
    for (std::size_t i = 0; i < kGrowthPeriods.size(); ++i) {
        // Periods are matched by name and not by position, so their order in the file does not
        // matter. The month label comes from the same index: EARLY_SPRING is March and LATE_WINTER
        // is February. A period that is absent gets no field, while one without plantingAllowed
        // reads "false".
        std::vector<Step> path = {Step("growth"), Step("seasonal"),
                                  Step("period", "name", std::string(kGrowthPeriods[i]))};
        itemfield::add_attribute_field(
            fields, *part, std::move(path), "plantingAllowed",
            {std::string(kMonthsFromMarch[i]), std::string(planting_group), FieldKind::Bool, ""});
    }
}

}  // namespace

std::string_view field_kind_name(FieldKind kind) { return kFieldKindNames[static_cast<std::size_t>(kind)]; }

// The ordered object keeps the keys in the order they are assigned. The field's target is not
// written; the id stands for it.
void to_json(nlohmann::ordered_json& json, const ItemField& field) {
    json = nlohmann::ordered_json::object();
    json["id"] = field.id;
    json["label"] = field.label;
    json["group"] = field.group;
    json["kind"] = field_kind_name(field.kind);
    json["value"] = field.value;
    json["hint"] = field.hint;
}

std::string field_id(const FieldTarget& target) {
    // The type test needs decay_t because t is a const reference. An attribute gives
    // "attr|part|path|attribute" and an element text "text|part|path". The last branch takes what
    // remains and reads its key, giving "l10n|key".
    return std::visit(
        [](const auto& t) -> std::string {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, target::Attribute>) {
                return fmt::format("{}{}|{}|{}", attribute_id_prefix, t.part_id, path_id_text(t.path), t.attribute);
            } else if constexpr (std::is_same_v<T, target::ElementText>) {
                return fmt::format("{}{}|{}", element_text_id_prefix, t.part_id, path_tags(t.path));
            } else {
                return fmt::format("{}{}", english_text_id_prefix, t.key);
            }
        },
        target);
}

std::vector<ItemField> build_field_table(const Pack& pack, const Item& item, const std::vector<ItemPart>& parts) {
    std::vector<ItemField> fields;
    // The kind is tested first, so add_fill_fields runs for fill items only, and add_tree_fields
    // below for tree items only.
    if (item.kind == "fill" && add_fill_fields(fields, pack, parts) == SectionEnd::EndTable) return {};
    if (item.kind == "tree" && add_tree_fields(fields, pack, parts) == SectionEnd::EndTable) return {};
    // Runs for every kind of item that gets this far. Unlike the two cases above, an early end
    // here keeps the fields gathered so far and skips just the crop rows.
    if (itemfield::add_shop_fields(fields, pack, item, parts) == SectionEnd::EndTable) return fields;
    add_crop_fields(fields, item, parts);
    return fields;
}

// Returns the first field with that id, or null when there is none. The pointer leads into the
// caller's vector, so adding fields afterwards can invalidate it.
const ItemField* find_field(const std::vector<ItemField>& fields, std::string_view id) {
    const auto found = std::ranges::find(fields, id, &ItemField::id);
    return found == fields.end() ? nullptr : &*found;
}

}  // namespace vrn
