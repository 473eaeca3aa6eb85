/*
 * Gathers everything the item editor shows for one library item and turns it into JSON.
 * build_item_page loads the pack, finds the item and reads its XML parts once; the form fields,
 * crop calendar and recipes are all derived from those parts. It also loads every pack of the
 * library once, for the fill types behind the list entry and for the two lists of category
 * choices. Helpers answer unreadable input with an empty or shorter result, so only a pack that
 * doesn't load or a missing item fails the page. Category names pass through ascii_upper on every
 * route, which lets names from items and from the game's files be compared and merged.
 */
#include "core/content/items/page.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/filluse.hpp"
#include "core/content/growth.hpp"
#include "core/content/icons.hpp"
#include "core/content/namesets.hpp"
#include "core/content/packs/folders.hpp"
#include "core/content/packs/store.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

using EnglishTexts = std::map<std::string, std::string>;
using LibraryPacks = std::vector<std::pair<fs::path, Pack>>;

constexpr std::string_view name_placeholder = "%s";
constexpr std::string_view game_maps_folder = "data/maps";

// Changes only the bytes a to z, whatever the locale, so multi-byte UTF-8 characters pass through
// intact.
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// Every folder of the root that loads as a pack, with its folder; a root that cannot be listed
// gives none.
LibraryPacks load_library_packs(const fs::path& library_root) {
    LibraryPacks packs;
    std::error_code ec;
    fs::directory_iterator it(library_root, ec);
    // An error on opening or on advancing ends the loop, and the packs collected so far are kept.
    // Directory order is unspecified, so callers must not rely on the order of the result.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        Result<Pack> pack = load_pack(library_root, path_display(it->path().filename()));
        // A stray file or a folder that doesn't load as a pack is skipped without a report.
        if (pack) packs.emplace_back(it->path(), std::move(*pack));
    }
    return packs;
}

// The parsed text of the part with that id; none when there is no such part or it does not parse.
std::optional<XmlDocument> parsed_part(const std::vector<ItemPart>& parts, std::string_view id) {
    const ItemPart* part = find_part(parts, id);
    if (!part) return std::nullopt;
    auto doc = parse_xml(part->text, part->label);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

// Planting and harvest months from the foliage file part; both empty without a calendar.
std::pair<std::vector<bool>, std::vector<bool>> crop_calendar(const Item& item, const std::vector<ItemPart>& parts) {
    if (!item.foliage) return {};
    const auto doc = parsed_part(parts, file_part_id(item.foliage->xml));
    if (!doc) return {};
    const GrowthCalendar calendar = read_growth_calendar(*doc);
    // A calendar equal to a default one counts as none. Without this check the page would carry a
    // full row of false months instead of the empty lists that mean "no calendar".
    if (calendar == GrowthCalendar{}) return {};
    return {std::vector<bool>(calendar.planting.begin(), calendar.planting.end()),
            std::vector<bool>(calendar.harvest.begin(), calendar.harvest.end())};
}

std::vector<ItemFileSize> saved_file_sizes(const fs::path& library_root, const Pack& pack, const Item& item) {
    std::vector<ItemFileSize> sizes;
    sizes.reserve(item.files.size());
    for (const std::string& stored : item.files) {
        std::uint64_t bytes = 0;
        if (auto file = pack_file_path(library_root, pack.id, stored)) {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(*file, ec);
            // A file that cannot be found or measured keeps its entry with 0 bytes, so the list
            // always matches the item's files one to one and in order.
            if (!ec) bytes = size;
        }
        sizes.emplace_back(stored, bytes);
    }
    return sizes;
}

// The pointer leads into the pack's own map and is valid only as long as the pack is. Null means
// the pack has no English texts, which recipe_name accepts.
const EnglishTexts* english_texts(const Pack& pack) {
    const auto found = pack.l10n.find("en");
    return found == pack.l10n.end() ? nullptr : &found->second;
}

std::vector<ProductionRecipe> shop_recipes(const Pack& pack, const Item& item, const std::vector<ItemPart>& parts) {
    const auto store_xml = item_store_xml(item);
    if (!store_xml) return {};
    const auto doc = parsed_part(parts, file_part_id(*store_xml));
    if (!doc) return {};
    // The parsed document ends with this function; that is fine because recipes hold their own
    // copies of all strings.
    return read_recipes(*doc, english_texts(pack));
}

ListEntry page_entry(const fs::path& library_root, const LibraryPacks& library, const std::optional<fs::path>& game_dir,
                     const Pack& pack, const Item& item) {
    ListEntry entry = item_list_entry(item);
    entry.icon = item_icon(pack, item);
    // Fill types are collected across the whole library, and from the game when its folder is
    // known, before this item's fills are worked out against them.
    const LibraryFillTypes fill_types = library_fill_types(library, game_dir);
    ItemFillTypes fills = store_item_fill_types(fill_types, pack_dir(library_root, pack.id), pack, item);
    entry.fills = std::move(fills.fills);
    entry.fill_cats = std::move(fills.fill_cats);
    return entry;
}

void add_game_categories(std::set<std::string>& options, const fs::path& game_dir, const CategoryList& list) {
    // For the fill list this reads "data/maps/maps_fillTypes.xml" below the game folder. If the
    // file cannot be read or parsed, the choices simply come from the library alone.
    const auto text = read_text(game_dir / utf8_path(game_maps_folder) / utf8_path(list.game_file));
    if (!text) return;
    const auto doc = parse_xml(*text, list.game_file);
    if (!doc || !doc->root()) return;
    // Lists are looked for directly below the root and entries directly below a list; the same
    // tags at other depths are ignored. Several lists with the tag are all read.
    for (const XmlNode group : doc->root().child_elements()) {
        if (group.name() != list.list_tag) continue;
        for (const XmlNode entry : group.child_elements()) {
            if (entry.name() != list.entry_tag) continue;
            if (const auto name = entry.attribute("name")) options.insert(ascii_upper(*name));
        }
    }
}

std::vector<std::string> library_category_options(const LibraryPacks& library, const std::optional<fs::path>& game_dir,
                                                  const CategoryList& list) {
    // The set does both the sorting and the removal of repeats. Since names arrive in upper case,
    // "bulk" from one pack and "BULK" from another become one choice.
    std::set<std::string> options;
    for (const auto& [folder, pack] : library) {
        for (const Item& item : pack.items) {
            for (std::string& name : item_own_categories(item, list.doc, list.list_tag))
                options.insert(std::move(name));
        }
    }
    if (game_dir) add_game_categories(options, *game_dir, list);
    return {options.begin(), options.end()};
}

// The production's name for people (see read_recipes).
std::string recipe_name(const XmlNode& production, std::string_view id, const EnglishTexts* english) {
    const auto text_of = [english](std::string_view reference) -> std::optional<std::string> {
        if (!english || !reference.starts_with(kTextKeyPrefix)) return std::nullopt;
        // The map's default comparison only takes std::string keys, hence the copy.
        const auto found = english->find(std::string(reference.substr(kTextKeyPrefix.size())));
        if (found == english->end()) return std::nullopt;
        return found->second;
    };
    const std::string name(production.attribute("name").value_or(""));
    if (name.find(name_placeholder) != std::string::npos) {
        const std::string_view params = production.attribute("params").value_or("");
        // Only the part of "params" before the first '|' is used: "a|b" gives "a". Without a '|',
        // find returns npos and substr keeps the whole value.
        const auto text = text_of(params.substr(0, params.find('|')));
        if (!text) return std::string(id);
        std::string filled;
        // For "Make %s" and the text "Bread", five bytes are copied, the placeholder at 5 adds
        // "Bread" and moves on to 7, the end. The inserted text is not scanned again, so a "%s"
        // inside it cannot cause a loop.
        for (std::size_t at = 0; at < name.size();) {
            if (name.compare(at, name_placeholder.size(), name_placeholder) == 0) {
                filled += *text;
                at += name_placeholder.size();
            } else {
                filled += name[at++];
            }
        }
        return filled;
    }
    if (auto text = text_of(name)) return std::move(*text);
    // A name that still starts with '$' here is a reference that found no text, so it gives way to
    // the id.
    if (!name.empty() && !name.starts_with('$')) return name;
    return std::string(id);
}

std::vector<RecipeAmount> recipe_amounts(const XmlNode& production, std::string_view list_tag,
                                         std::string_view entry_tag) {
    std::vector<RecipeAmount> amounts;
    for (const XmlNode list : production.child_elements()) {
        if (list.name() != list_tag) continue;
        for (const XmlNode entry : list.child_elements()) {
            if (entry.name() != entry_tag) continue;
            // An entry without a fill type stays in the list as "?" instead of vanishing. The
            // amount remains text exactly as written, with no number parsing that could fail.
            amounts.emplace_back(ascii_upper(entry.attribute("fillType").value_or("?")),
                                 std::string(entry.attribute("amount").value_or("")));
        }
    }
    return amounts;
}

ProductionRecipe read_recipe(const XmlNode& production, std::string_view id, const EnglishTexts* english) {
    return ProductionRecipe{
        .id = std::string(id),
        .name = recipe_name(production, id, english),
        .cycles_per_hour = std::string(production.attribute("cyclesPerHour").value_or("")),
        .cost_per_hour = std::string(production.attribute("costsPerActiveHour").value_or("")),
        .inputs = recipe_amounts(production, "inputs", "input"),
        .outputs = recipe_amounts(production, "outputs", "output"),
    };
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ProductionRecipe& recipe) {
    // Starting from an empty object discards whatever the target held, and ordered_json then keeps
    // the keys in the order they are assigned.
    json = nlohmann::ordered_json::object();
    json["id"] = recipe.id;
    json["name"] = recipe.name;
    json["cycles_per_hour"] = recipe.cycles_per_hour;
    json["cost_per_hour"] = recipe.cost_per_hour;
    json["inputs"] = recipe.inputs;
    json["outputs"] = recipe.outputs;
}

void to_json(nlohmann::ordered_json& json, const ItemPage& page) {
    json = nlohmann::ordered_json::object();
    json["pack_id"] = page.pack_id;
    json["pack_title"] = page.pack_title;
    json["item"] = page.item;
    json["fields"] = page.fields;
    json["parts"] = page.parts;
    json["fill_categories"] = page.fill_categories;
    json["fruit_categories"] = page.fruit_categories;
    json["fill_category_options"] = page.fill_category_options;
    json["fruit_category_options"] = page.fruit_category_options;
    json["links"] = page.links;
    json["images"] = page.images;
    json["files"] = page.files;
    json["planting"] = page.planting;
    json["harvest"] = page.harvest;
    json["facts"] = page.facts;
    json["registrations"] = page.registrations;
    json["recipes"] = page.recipes;
}

// The result points into the pack's items, so it must not be used after the pack is gone or its
// items have been rearranged.
const Item* find_item(const Pack& pack, std::string_view key) {
    const auto found = std::ranges::find(pack.items, key, &Item::key);
    return found == pack.items.end() ? nullptr : &*found;
}

Item* find_item(Pack& pack, std::string_view key) {
    const auto found = std::ranges::find(pack.items, key, &Item::key);
    return found == pack.items.end() ? nullptr : &*found;
}

Result<ItemPage> build_item_page(const fs::path& library_root, std::string_view pack_id, std::string_view key,
                                 const std::optional<fs::path>& game_dir) {
    auto loaded = load_pack(library_root, pack_id);
    if (!loaded) return fail(std::move(loaded.error()));
    // Both the pack reference and the item pointer lead into `loaded`, which therefore has to stay
    // unmoved until the page is complete.
    const Pack& pack = *loaded;
    const Item* item = find_item(pack, key);
    if (!item) return fail_msg(std::string(item_gone_text));

    ItemPage page;
    page.pack_id = pack.id;
    page.pack_title = pack.title;
    // Must come before the fields, calendar and recipes, which all read page.parts and would come
    // out short or empty from an unfilled list.
    page.parts = item_parts(library_root, pack.id, *item);
    page.fields = build_field_table(pack, *item, page.parts);
    std::tie(page.planting, page.harvest) = crop_calendar(*item, page.parts);
    // Loading every pack is costly, so the result is shared by the list entry and both option
    // lists below. category_options, called on its own, loads the library for itself.
    const LibraryPacks library = load_library_packs(library_root);
    page.item = page_entry(library_root, library, game_dir, pack, *item);
    page.images = item_images(library_root, pack, *item);
    page.files = saved_file_sizes(library_root, pack, *item);
    page.facts = item_facts(library_root, pack, *item);
    page.registrations = item_registrations(*item);
    page.recipes = shop_recipes(pack, *item, page.parts);

    page.fill_categories = item_own_categories(*item, fill_category_list.doc, fill_category_list.list_tag);
    page.fruit_categories = item_own_categories(*item, fruit_category_list.doc, fruit_category_list.list_tag);
    page.fill_category_options = library_category_options(library, game_dir, fill_category_list);
    page.fruit_category_options = library_category_options(library, game_dir, fruit_category_list);
    page.links = item_links(*item);
    return page;
}

std::vector<std::string> item_own_categories(const Item& item, DocKind doc, std::string_view list_tag) {
    std::vector<std::string> categories;
    for (const Edit& edit : item.edits) {
        const auto* list = std::get_if<edit::List>(&edit);
        // The check for an empty path has to stand before front() and back() are used below.
        if (!list || list->doc != doc || list->attr || list->path.empty()) continue;
        if (list->path.front().tag != list_tag || !list->path.back().attr) continue;
        // A path of "fillTypeCategories" followed by a "fillTypeCategory" step selecting name
        // "bulk" gives "BULK". A one-step path also works, since the first and last step are then
        // the same.
        categories.push_back(ascii_upper(list->path.back().attr->second));
    }
    return categories;
}

std::vector<std::string> category_options(const fs::path& library_root, const std::optional<fs::path>& game_dir,
                                          const CategoryList& list) {
    return library_category_options(load_library_packs(library_root), game_dir, list);
}

std::vector<ProductionRecipe> read_recipes(const XmlDocument& doc, const EnglishTexts* english) {
    std::vector<ProductionRecipe> recipes;
    const XmlNode root = doc.root();
    if (!root) return recipes;
    // Nodes that aren't elements are passed over, as is a production without an "id". An "id" that
    // is present but empty still counts.
    const auto consider = [&](const XmlNode& node) {
        if (!node.is_element() || node.name() != "production") return;
        if (const auto id = node.attribute("id")) recipes.push_back(read_recipe(node, *id, english));
    };
    // The root is tested separately, so a document whose root element is itself a production
    // yields its recipe, ahead of those below it.
    consider(root);
    for (const XmlNode node : root.descendants()) consider(node);
    return recipes;
}

std::vector<std::string> item_links(const Item& item) {
    std::vector<std::string> links = item.deps;
    links.insert(links.end(), item.companions.begin(), item.companions.end());
    return links;
}

}  // namespace vrn
