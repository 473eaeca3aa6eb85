#pragma once
// What the front end receives about a library item: its texts and counts without its edits,
// foliage registration and file list, the section of the content lists it belongs to, and a short
// type word from its detail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/content/filluse.hpp"
#include "core/content/records.hpp"

namespace vrn {

struct ListEntry {
    std::string key;
    std::string kind;
    std::string name;
    std::string title;
    std::string group;
    std::string detail;
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> deps;
    std::vector<std::string> companions;
    std::optional<std::string> blocked;
    std::vector<std::string> needs_mods;
    bool edited = false;
    std::optional<std::string> icon;  // set by the pack listing
    std::string category;
    std::vector<FillUse> fills;          // set by the pack listing for store items
    std::vector<std::string> fill_cats;  // likewise
    std::string ty;
    bool operator==(const ListEntry&) const = default;
};

// The section of the content lists, one of the words of item_categories.
inline constexpr std::string_view item_categories[] = {"crop", "fill",    "product",    "pallet",    "bale",
                                                       "tree", "vehicle", "production", "placeable", "foliage"};

// Whether the lower-cased text contains "pallet" or "bigbag".
bool is_pallet_text(std::string_view text);

std::string_view item_category(const Item& item);

// The entry of an item, with no icon, fill uses or fill-type categories yet.
ListEntry item_list_entry(const Item& item);

// Every field under its own name, in field order, absent values as null.
void to_json(nlohmann::ordered_json& json, const ListEntry& entry);

}  // namespace vrn
