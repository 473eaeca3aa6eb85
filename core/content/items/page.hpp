#pragma once
// The page the item editor shows for one item of the content library: what it is and where it
// came from, what goes with it, its pictures and saved files with their sizes, its XML parts and
// form fields, a crop's calendar, a shop item's production recipes and the fill and fruit type
// categories it puts itself in, with the category names there are to choose from. Building the
// page only reads; each call reads everything afresh.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/content/items/details.hpp"
#include "core/content/items/fields.hpp"
#include "core/content/items/parts.hpp"
#include "core/content/items/libpictures.hpp"
#include "core/content/listentries.hpp"
#include "core/content/records.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// (fill type name, amount)
using RecipeAmount = std::pair<std::string, std::string>;

struct ProductionRecipe {
    std::string id;
    std::string name;
    std::string cycles_per_hour;  // as written; empty when absent
    std::string cost_per_hour;    // likewise
    std::vector<RecipeAmount> inputs;
    std::vector<RecipeAmount> outputs;
    bool operator==(const ProductionRecipe&) const = default;
};

// {"id", "name", "cycles_per_hour", "cost_per_hour", "inputs": [[fill, amount]], "outputs": ...}
void to_json(nlohmann::ordered_json& json, const ProductionRecipe& recipe);

// (stored path, size in bytes)
using ItemFileSize = std::pair<std::string, std::uint64_t>;

struct ItemPage {
    std::string pack_id;
    std::string pack_title;
    ListEntry item;
    std::vector<ItemField> fields;
    std::vector<ItemPart> parts;
    std::vector<std::string> fill_categories;
    std::vector<std::string> fruit_categories;
    std::vector<std::string> fill_category_options;
    std::vector<std::string> fruit_category_options;
    std::vector<std::string> links;
    std::vector<ItemImage> images;
    std::vector<ItemFileSize> files;
    std::vector<bool> planting;  // twelve months from March, or empty without a calendar
    std::vector<bool> harvest;   // likewise
    std::vector<ItemFact> facts;
    std::vector<std::string> registrations;
    std::vector<ProductionRecipe> recipes;
    bool operator==(const ItemPage&) const = default;
};

// Every field under its own name, in field order; pairs as two-element arrays.
void to_json(nlohmann::ordered_json& json, const ItemPage& page);

// What the category lists are read from: the list document, the list element below its root and,
// for the options, the entry element and the game's own file below "data/maps/".
struct CategoryList {
    DocKind doc;
    std::string_view list_tag;
    std::string_view entry_tag;
    std::string_view game_file;
};

inline constexpr CategoryList fill_category_list{DocKind::Fill, "fillTypeCategories", "fillTypeCategory",
                                                 "maps_fillTypes.xml"};
inline constexpr CategoryList fruit_category_list{DocKind::Fruit, "fruitTypeCategories", "fruitTypeCategory",
                                                  "maps_fruitTypes.xml"};

inline constexpr std::string_view item_gone_text = "That item is no longer in the library.";

// The page of the first item of the pack with that key, byte for byte. Fails with load_pack's
// error or "That item is no longer in the library."; anything else that cannot be read leaves its
// section empty or shorter.
Result<ItemPage> build_item_page(const std::filesystem::path& library_root, std::string_view pack_id,
                                 std::string_view key, const std::optional<std::filesystem::path>& game_dir);

// The first item with that key, or null.
const Item* find_item(const Pack& pack, std::string_view key);
Item* find_item(Pack& pack, std::string_view key);

// The categories the item's list edits put it in, in edit order, repeats kept, ASCII upper case:
// a list edit of the document without an attribute, whose path starts at the list element and
// whose last step selects by an attribute, gives that attribute's value.
std::vector<std::string> item_own_categories(const Item& item, DocKind doc, std::string_view list_tag);

// Every category of every item of the library's packs and, with a game folder, every "name" of an
// entry of the game's list file, ASCII upper case, byte-sorted, each once.
std::vector<std::string> category_options(const std::filesystem::path& library_root,
                                          const std::optional<std::filesystem::path>& game_dir,
                                          const CategoryList& list);

// Every "production" element with an "id", in document order, named for people through the
// English texts when they hold its name's key.
std::vector<ProductionRecipe> read_recipes(const XmlDocument& doc, const std::map<std::string, std::string>* english);

// The item's `deps`, then its `companions`, repeats kept.
std::vector<std::string> item_links(const Item& item);

}  // namespace vrn
