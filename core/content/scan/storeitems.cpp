/*
 * Makes one library item from each store entry whose file the map really has, and works out its
 * kind, group, detail, title and fill-type needs from the file's XML. Two views of that file are
 * used: the parsed tree for type, recipes and shop data, and the raw text for fruit and fill
 * names, which may sit in attributes at any depth. Entries are handled in list order and the first
 * to claim a kind and name wins. Besides the items, the scan returns links for vehicles and a map
 * from store key to item key for later steps.
 */
#include "core/content/scan/storeitems.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scan/filledits.hpp"
#include "core/content/listentries.hpp"
#include "core/content/namesets.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/content/scan/storetypes.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// ---- attribute values found in raw text ----

bool at_word_boundary(std::string_view text, std::size_t pos) {
    // True when exactly one side of the position is a word character, so "fillTypes" isn't found
    // inside "myfillTypes".
    return word_char_before(text, pos) != word_char_at(text, pos);
}

// Steps by whole UTF-8 characters, so white space longer than one byte is skipped correctly.
// Returns the text's size when nothing else follows.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t len = 0;
        if (!is_white_space(decode_utf8(text, pos, len))) break;
        pos += len;
    }
    return pos;
}

// The value is a view into the searched text and lives no longer than it.
struct QuotedValue {
    std::string_view value;
    std::size_t end = 0;  // just after the closing quote
};

// `= "value"` from `pos` on, white space allowed around the '='.
std::optional<QuotedValue> quoted_value_at(std::string_view text, std::size_t pos) {
    // Also what tells "fillType" from "fillTypes": after the shorter name the next character is
    // 's' instead of '=', so there is no match.
    pos = skip_white_space(text, pos);
    if (pos >= text.size() || text[pos] != '=') return std::nullopt;
    pos = skip_white_space(text, pos + 1);
    if (pos >= text.size() || text[pos] != '"') return std::nullopt;
    const std::size_t close = text.find('"', pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return QuotedValue{text.substr(pos + 1, close - pos - 1), close + 1};
}

// Splits on white space, so " wheat  barley" gives two names and an empty value none.
void append_tokens(std::string_view value, std::vector<std::string>& out) {
    std::size_t pos = 0;
    while ((pos = skip_white_space(value, pos)) < value.size()) {
        const std::size_t start = pos;
        while (pos < value.size()) {
            std::size_t len = 0;
            if (is_white_space(decode_utf8(value, pos, len))) break;
            pos += len;
        }
        // Put in the form upper_name gives because the map's fill names are compared in that form.
        out.push_back(upper_name(value.substr(start, pos - start)));
    }
}

// ---- groups ----

struct CategoryRule {
    // Written in lower case, since they are searched for in a lower-cased type.
    std::string_view words[6];  // empty entries unused
    std::string_view category;
};

// After the recipes rule, the first rule with a word contained in the type decides.
constexpr CategoryRule kCategoryRules[] = {
    {{"production", "greenhouse"}, "production"},
    {{"husbandry", "barn", "pasture", "beehive"}, "animal"},
    {{"sellingstation", "buyingstation"}, "trade"},
    {{"silo", "warehouse", "manureheap", "storage"}, "storage"},
    {{"tree", "bush", "foliage", "simpleplaceable", "fence", "decoration"}, "decoration"},
};
constexpr std::string_view kDefaultCategory = "building";

bool contains_any(std::string_view text, const CategoryRule& rule) {
    // Unused slots must be skipped: an empty word is found in any text, so the first rule would
    // match every type.
    return std::ranges::any_of(
        rule.words, [&](std::string_view w) { return !w.empty() && text.find(w) != std::string_view::npos; });
}

// ---- one store entry ----

// The store-item XML as read; an unreadable file counts as empty text, which does not parse.
struct StoreXml {
    // Stays empty after a failed read; the entry still becomes an item, just without details.
    std::string text;
    std::optional<XmlDocument> doc;
};

StoreXml read_store_xml(const ScanContext& ctx, const std::string& path) {
    StoreXml out;
    if (auto text = read_text(ctx.map_dir / utf8_path(path))) out.text = std::move(*text);
    if (auto doc = parse_xml(out.text, path)) out.doc = std::move(*doc);
    return out;
}

// "placeables/silo.xml" gives "silo". Folders don't count, so equal file names in two folders give
// the same name, and has_item_key then keeps the first of a kind.
std::string store_item_name(std::string_view path) {
    std::string_view name = last_path_part(path);
    while (name.ends_with(".xml")) name.remove_suffix(4);
    return std::string(name);
}

// The fill-type attributes of both spellings, each part sorted on its own.
std::vector<std::string> named_tokens(std::string_view text, std::string_view plural, std::string_view single) {
    // The joined list isn't sorted as a whole and a name in both attributes appears twice, so
    // callers that need a unique list must sort again, as own_fill_deps does.
    std::vector<std::string> out = attribute_value_tokens(text, plural);
    std::ranges::move(attribute_value_tokens(text, single), std::back_inserter(out));
    return out;
}

// Names outside the map's own set give no dependency. The result is sorted and free of repeats.
std::vector<std::string> own_fill_deps(const std::vector<std::string>& fills, const NameSet& map_fill_names) {
    std::vector<std::string> deps;
    for (const std::string& name : fills) {
        if (map_fill_names.contains(name)) deps.push_back("fill:" + name);
    }
    std::ranges::sort(deps);
    deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
    return deps;
}

// The root is tested before its descendants, and an invalid node, which tests false, means there
// is no such element.
XmlNode first_element_named(const XmlNode& root, std::string_view name) {
    if (root.name() == name) return root;
    for (XmlNode node : root.descendants()) {
        if (node.is_element() && node.name() == name) return node;
    }
    return {};
}

// Title and picture from the shop data. Per-language names and "%" templates give no title.
void add_shop_data(Item& item, const XmlNode& root) {
    const XmlNode shop = first_element_named(root, "storeData");
    if (!shop) return;
    // Without a name or image element the field keeps what the item already had.
    if (const XmlNode name = child_element(shop, "name")) {
        if (const auto text = name.text()) item.title = std::string(trim_white_space(*text));
        if (item.title.find('%') != std::string::npos) item.title.clear();
    }
    if (const XmlNode image = child_element(shop, "image")) {
        // Resolved against the item's files, so those must be set first, as new_item does.
        if (const auto text = image.text()) item.icon = normalize_ref_key(item.files, *text);
    }
}

// Group, detail and type check of an item whose XML parses.
void describe_store_item(Item& item, const XmlNode& root, const MapTypeDefs& type_defs) {
    const std::string type(root.attribute("type").value_or(""));
    const std::size_t recipes = recipe_count(root);
    if (item.kind == "vehicle") {
        item.detail = type;
        // The group also decides about links: add_store_item records one for "vehicle" but not for
        // "pallet".
        item.group = is_pallet_text(type) ? "pallet" : "vehicle";
    } else {
        item.detail = fmt::format("{} ({})", root.qname(), type);
        item.group = std::string(placeable_category(type, recipes > 0));
    }
    if (recipes > 0) {
        // Wraps the detail set above, so it has to come after both branches. The last argument is
        // the plural ending: none for 1 recipe, "s" for 3.
        item.detail = fmt::format(fmt::runtime(recipes_detail_template), item.detail, recipes, recipes == 1 ? "" : "s");
    }
    check_store_type(item, type, type_defs);
    add_shop_data(item, root);
}

VehicleLink vehicle_link(const Item& item, std::string_view text, std::vector<std::string> fills) {
    return VehicleLink{item.key, named_tokens(text, "fruitTypes", "fruitType"), std::move(fills),
                       named_tokens(text, "fruitTypeCategories", "fruitTypeCategory"),
                       named_tokens(text, "fillTypeCategories", "fillTypeCategory")};
}

// Holds references to the caller's objects, so it mustn't outlive the scan_store_items call that
// builds it.
struct StoreStep {
    ScanContext& ctx;
    const NameSet& map_fill_names;
    const MapTypeDefs& type_defs;
    std::vector<Item>& items;
    StoreItemsResult& result;
};

void add_store_item(StoreStep& step, const StoreEntry& entry) {
    // A listed store item whose file isn't in the index is skipped without an error.
    const auto listed = find_listed_file(step.ctx.index, entry.key);
    if (!listed) return;
    // The entry key is lower-cased, so the file is opened by the path the index holds.
    const std::string path = step.ctx.index.files[listed->index].path;
    const StoreXml xml = read_store_xml(step.ctx, path);
    // A file that doesn't parse counts as "store", as does one with another root.
    const bool vehicle = xml.doc && xml.doc->root().name() == "vehicle";
    const std::string_view kind = vehicle ? "vehicle" : "store";
    const std::string name = store_item_name(path);
    if (has_item_key(step.items, kind, name)) return;

    Item item = new_item(step.ctx, kind, name, {listed->index});
    // A starting value that stands when the XML doesn't parse; describe_store_item replaces it
    // otherwise.
    item.group = vehicle ? "vehicle" : "placeable";
    std::vector<std::string> fills = named_tokens(xml.text, "fillTypes", "fillType");
    if (xml.doc) {
        describe_store_item(item, xml.doc->root(), step.type_defs);
        // Must run before fills is moved into the vehicle link.
        item.deps = own_fill_deps(fills, step.map_fill_names);
        if (vehicle && item.group == "vehicle") {
            step.result.vehicle_links.push_back(vehicle_link(item, xml.text, std::move(fills)));
        }
    }
    // Reads item.key, so it belongs before the item is moved into the list. Entries skipped above
    // leave no mapping.
    step.result.vehicle_files[entry.key] = item.key;
    item.edits.emplace_back(store_item_edit(entry.xml));
    step.items.push_back(std::move(item));
}

}  // namespace

std::vector<std::string> attribute_value_tokens(std::string_view text, std::string_view name) {
    assert(!name.empty());
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = text.find(name, at)) != std::string_view::npos) {
        // A hit that isn't a whole attribute name with a quoted value moves the search on by one
        // character, so a later real one is still found.
        const auto value = at_word_boundary(text, at) ? quoted_value_at(text, at + name.size()) : std::nullopt;
        if (!value) {
            ++at;
            continue;
        }
        append_tokens(value->value, out);
        // Goes on behind the closing quote, so text inside a value isn't taken for an attribute
        // name.
        at = value->end;
    }
    // For example fillTypes="wheat barley wheat" ends as BARLEY, WHEAT.
    std::ranges::sort(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Elements named "production" without an "id" don't count, so a container with that name isn't
// taken for a recipe.
std::size_t recipe_count(const XmlNode& root) {
    const auto is_recipe = [](const XmlNode& node) {
        return node.is_element() && node.name() == "production" && node.has_attribute("id");
    };
    std::size_t count = is_recipe(root) ? 1 : 0;
    for (XmlNode node : root.descendants()) count += is_recipe(node) ? 1 : 0;
    return count;
}

// "mod.GrainSilo" is tested as "grainsilo" and gives "storage". Rule order matters: "barnStorage"
// gives "animal", because the barn rule stands before the storage one.
std::string_view placeable_category(std::string_view type, bool has_recipes) {
    if (has_recipes) return "production";
    const std::string last = to_lower_unicode(last_dotted_part(type));
    for (const CategoryRule& rule : kCategoryRules) {
        if (contains_any(last, rule)) return rule.category;
    }
    return kDefaultCategory;
}

Result<StoreItemsResult> scan_store_items(ScanContext& ctx, const StoreEntries& store_entries,
                                          const NameSet& map_fill_names, std::vector<Item>& items) {
    auto text = read_text(ctx.docs.mod_desc);
    if (!text) return fail(std::move(text.error()));
    auto desc = parse_xml(*text, "modDesc.xml");
    // Stricter than the step that gathered the entries: without a parsed descriptor there are no
    // type definitions to check the items against.
    if (!desc) return fail(std::move(desc.error()));
    const MapTypeDefs type_defs = read_map_type_defs(*desc, *text);

    StoreItemsResult result;
    StoreStep step{ctx, map_fill_names, type_defs, items, result};
    for (const StoreEntry& entry : store_entries) add_store_item(step, entry);
    return result;
}

}  // namespace vrn
