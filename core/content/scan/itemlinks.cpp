/*
 * Connects finished items by writing into their deps, companions and detail. link_own_pallets
 * turns pallet claims into dependencies. link_store_items makes its comparison sets once, then
 * takes each vehicle link in two steps: match_vehicle reads the items and collects,
 * apply_vehicle_matches writes. Items are found by key, by name or through their category edits,
 * so both need a list whose items and edits are already in place.
 */
#include "core/content/scan/itemlinks.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/unicode.hpp"
#include "core/content/namesets.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr std::string_view kGameFruitTypesPath = "data/maps/maps_fruitTypes.xml";

using NameSetOpt = std::optional<std::unordered_set<std::string>>;

// The game's categories of one list; absent without a game folder or when it names none, since
// then every category would count as the map's own.
NameSetOpt game_categories(const GameEnv& env, std::string_view file, std::string_view list_tag,
                           std::string_view entry_tag) {
    if (!env.game_dir) return std::nullopt;
    auto names = read_xml_name_set(*env.game_dir / utf8_path(file), list_tag, entry_tag, "name");
    if (names.empty()) return std::nullopt;
    return names;
}

// Unknown game categories give an empty list, which match_vehicle treats as no category match at
// all. If the game set holds BULK, a link naming BULK and MYMIX keeps only MYMIX.
std::vector<std::string> own_categories(const std::vector<std::string>& categories, const NameSetOpt& game) {
    return game ? names_not_in_set(categories, *game) : std::vector<std::string>{};
}

// What the whole link step compares against, made once.
struct LinkSets {
    NameSet crop_names;
    NameSetOpt game_fill_categories;
    NameSetOpt game_fruit_categories;
};

// The crops a vehicle handles and the item keys it comes to depend on, both sorted, each once.
struct VehicleMatches {
    std::set<std::string> crops;
    std::set<std::string> deps;
};

VehicleMatches match_vehicle(const VehicleLink& link, const LinkSets& sets, const std::vector<Item>& items) {
    VehicleMatches out;
    for (const std::string& name : link.fruit_types) {
        if (!sets.crop_names.contains(name)) continue;
        out.crops.insert(name);
        // Written out by hand, so it has to stay equal to the key that crop items carry.
        out.deps.insert("crop:" + name);
    }
    for (const std::string& name : link.fill_types) {
        // A crop named only as a fill type is recorded as handled but not as a dependency, so the
        // vehicle does not bring it along.
        if (sets.crop_names.contains(name)) out.crops.insert(name);
    }
    const auto fruit_categories = own_categories(link.fruit_categories, sets.game_fruit_categories);
    const auto fill_categories = own_categories(link.fill_categories, sets.game_fill_categories);
    // Items do not store their categories; membership shows only in their list edits. A crop found
    // this way joins the handled crops without becoming a dependency, while a fill item becomes a
    // dependency without being named in the detail.
    for (const Item& item : items) {
        if (item.kind == "crop" && !fruit_categories.empty() &&
            has_category_edit(item, DocKind::Fruit, fruit_categories)) {
            out.crops.insert(item.name);
        }
        if (item.kind == "fill" && !fill_categories.empty() &&
            has_category_edit(item, DocKind::Fill, fill_categories)) {
            out.deps.insert(item.key);
        }
    }
    return out;
}

// Strips the prefix as often as it repeats: "vehicle:vehicle:a" gives "a".
std::string_view without_vehicle_prefix(std::string_view key) {
    while (key.starts_with("vehicle:")) key.remove_prefix(std::string_view("vehicle:").size());
    return key;
}

void apply_vehicle_matches(const VehicleLink& link, const VehicleMatches& matches, std::vector<Item>& items) {
    for (Item& item : items) {
        if (item.key == link.key) {
            item.deps.insert(item.deps.end(), matches.deps.begin(), matches.deps.end());
            // Without this test a vehicle that handles no crop would end in a bare ", for ". With
            // BARLEY and WHEAT, the detail "Harvester" becomes "Harvester, for BARLEY, WHEAT", in
            // the sorted order of the set.
            if (!matches.crops.empty()) {
                item.detail = fmt::format(fmt::runtime(vehicle_crops_detail_template), item.detail,
                                          fmt::join(matches.crops, ", "));
            }
        } else if (item.kind == "crop" && matches.crops.contains(item.name)) {
            // Runs once per link, so a crop handled by two vehicles gets two companions and two ",
            // vehicle" parts, in link order.
            item.companions.push_back(link.key);
            item.detail =
                fmt::format(fmt::runtime(crop_vehicle_detail_template), item.detail, without_vehicle_prefix(link.key));
        }
    }
}

}  // namespace

// Compares exactly, case included, unlike has_category_edit.
std::vector<std::string> names_not_in_set(const std::vector<std::string>& names,
                                          const std::unordered_set<std::string>& set) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (!set.contains(name)) out.push_back(name);
    }
    return out;
}

bool has_category_edit(const Item& item, DocKind doc, const std::vector<std::string>& categories) {
    for (const Edit& edit : item.edits) {
        const auto* list = std::get_if<edit::List>(&edit);
        // The path must be known to be non-empty before back() is called, and the last step must
        // have a filter, because the filter's value is the category name.
        if (!list || list->doc != doc || list->path.empty() || !list->path.back().attr) continue;
        const std::string_view category = list->path.back().attr->second;
        if (std::ranges::any_of(categories, [&](const std::string& c) { return iequals_ascii(c, category); })) {
            return true;
        }
    }
    return false;
}

void link_own_pallets(std::vector<Item>& items, const std::vector<ClaimedPallet>& claimed_pallets,
                      const StoreItemsResult& store_items) {
    for (const ClaimedPallet& pallet : claimed_pallets) {
        const auto made = store_items.vehicle_files.find(pallet.store_key);
        // A claimed store item that produced no vehicle item leaves the fill item unchanged. The
        // lookup is exact, so store_key must be written in the same form as the map's keys.
        if (made == store_items.vehicle_files.end()) continue;
        const auto fill = std::ranges::find(items, pallet.fill_key, &Item::key);
        if (fill != items.end()) fill->deps.push_back(made->second);
    }
}

void link_store_items(const ScanContext& ctx, std::vector<Item>& items, const StoreItemsResult& store_items) {
    // Built before the loop because game_categories reads the game's files. The crop names stay
    // valid throughout, since linking changes no item's kind or name.
    const LinkSets sets{
        names_of_kind(items, "crop"),
        game_categories(ctx.env, game_fill_types_path, "fillTypeCategories", "fillTypeCategory"),
        game_categories(ctx.env, kGameFruitTypesPath, "fruitTypeCategories", "fruitTypeCategory"),
    };
    for (const VehicleLink& link : store_items.vehicle_links) {
        // The matches are complete copies before any item is written. As edits are left alone, one
        // link never changes what a later link matches.
        apply_vehicle_matches(link, match_vehicle(link, sets, items), items);
    }
}

}  // namespace vrn
