/*
 * Sorts library items into the sections of the content lists and builds the entries sent to the
 * front end. item_list_entry copies an item's texts and counts, takes the section from
 * item_category and the short type from type_word, and to_json writes the result. Section and type
 * word both read the item's detail text, whose layout depends on its kind. No state is kept
 * between calls.
 */
#include "core/content/listentries.hpp"

#include <nlohmann/json.hpp>

#include "core/base/jsonwrite.hpp"
#include "core/base/unicode.hpp"

namespace vrn {

namespace {

// Kinds whose section is decided by the kind alone.
struct KindCategory {
    std::string_view kind;
    std::string_view category;
};
constexpr KindCategory kKindCategories[] = {
    {"foliage", "foliage"}, {"crop", "crop"}, {"bale", "bale"}, {"tree", "tree"}};

// A vehicle detail reads "type, more"; the type is what marks a pallet.
std::string_view vehicle_type_part(std::string_view detail) { return detail.substr(0, detail.find(',')); }

// A store detail reads "name (type)"; the word is the first bracketed part, however it ends.
std::string_view store_type_word(std::string_view detail) {
    const auto open = detail.find('(');
    if (open == std::string_view::npos) return {};
    std::string_view word = detail.substr(open + 1);
    // Without a further bracket find gives npos and the rest of the text is kept. For "Barn (Silo
    // (old))" the word starts as "Silo (old))", is cut to "Silo " here, and ends as "Silo" once
    // trimmed.
    word = word.substr(0, word.find('('));
    word = word.substr(0, word.find(')'));
    return trim_white_space(word);
}

// The view points into item.detail or is empty, so it must not outlive the item; item_list_entry
// copies it into a string.
std::string_view type_word(const Item& item) {
    if (item.kind == "store") return store_type_word(item.detail);
    if (item.kind == "vehicle") return trim_white_space(vehicle_type_part(item.detail));
    return {};
}

}  // namespace

bool is_pallet_text(std::string_view text) {
    const std::string lower = to_lower_unicode(text);
    return lower.find("pallet") != std::string::npos || lower.find("bigbag") != std::string::npos;
}

// The tests run in order and the first match wins: a tree whose group is "production" stays
// "tree". A kind without a test of its own, such as "store", ends as "production" or "placeable".
std::string_view item_category(const Item& item) {
    for (const auto& row : kKindCategories) {
        if (item.kind == row.kind) return row.category;
    }
    if (item.kind == "vehicle") {
        // Text after the first comma does not count: unless the group says pallet, "trailer, for
        // pallets" stays "vehicle".
        return item.group == "pallet" || is_pallet_text(vehicle_type_part(item.detail)) ? "pallet" : "vehicle";
    }
    if (item.kind == "fill") return item.group == "product" ? "product" : "fill";
    if (item.group == "production" || to_lower_unicode(item.detail).find("(productionpoint)") != std::string::npos) {
        return "production";
    }
    return "placeable";
}

ListEntry item_list_entry(const Item& item) {
    return ListEntry{
        .key = item.key,
        .kind = item.kind,
        .name = item.name,
        .title = item.title,
        .group = item.group,
        .detail = item.detail,
        .files = item.files.size(),
        .bytes = item.bytes,
        .deps = item.deps,
        .companions = item.companions,
        .blocked = item.blocked,
        .needs_mods = item.needs_mods,
        .edited = item.edited,
        .icon = std::nullopt,
        .category = std::string(item_category(item)),
        .fills = {},
        .fill_cats = {},
        .ty = std::string(type_word(item)),
    };
}

void to_json(nlohmann::ordered_json& json, const ListEntry& entry) {
    json = nlohmann::ordered_json::object();
    json["key"] = entry.key;
    json["kind"] = entry.kind;
    json["name"] = entry.name;
    json["title"] = entry.title;
    json["group"] = entry.group;
    json["detail"] = entry.detail;
    json["files"] = entry.files;
    json["bytes"] = entry.bytes;
    json["deps"] = entry.deps;
    json["companions"] = entry.companions;
    json["blocked"] = json_or_null(entry.blocked);
    json["needs_mods"] = entry.needs_mods;
    json["edited"] = entry.edited;
    json["icon"] = json_or_null(entry.icon);
    json["category"] = entry.category;
    // Created before the loop, so that an entry without fill uses still writes an empty array
    // instead of lacking the member.
    json["fills"] = nlohmann::ordered_json::array();
    for (const FillUse& use : entry.fills) json["fills"].push_back(use);
    json["fill_cats"] = entry.fill_cats;
    json["ty"] = entry.ty;
}

}  // namespace vrn
