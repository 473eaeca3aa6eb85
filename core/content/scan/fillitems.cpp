/*
 * Turns the fill types of a map into library items. load_fill_docs parses the lists first, and
 * base_fill_names supplies the names to leave out. scan_fill_items then makes one item per
 * remaining fill type and hands it to add_fill_type_edits for its edits and pallet claim.
 * FillEditInputs holds only references, so the documents behind it must outlive the scan.
 */
#include "core/content/scan/fillitems.hpp"

#include <algorithm>
#include <string>

#include "core/content/scan/filledits.hpp"
#include "core/content/namesets.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

XmlNode fill_types_list(const FillDocs& docs) {
    if (!docs.fill) return {};
    return first_child_named(docs.fill->tree.root(), "fillTypes");
}

std::optional<LoadedList> load_optional_list(const ScanContext& ctx, DocKind kind) {
    auto doc = read_list_doc(ctx, kind);
    if (!doc) return std::nullopt;
    // Parsing comes before the move below, which empties doc; the text then travels with its tree,
    // since make_fill_item cuts elements out of it.
    auto tree = parse_list_doc(*doc);
    if (!tree) return std::nullopt;
    return LoadedList{std::move(*doc), std::move(*tree)};
}

// The comparison is exact, so the name must already have gone through upper_name, as the item
// names have.
bool has_fill_item(const std::vector<Item>& items, std::string_view name) {
    return std::ranges::any_of(items, [name](const Item& item) { return item.name == name; });
}

// "price {}/l" from the economy's price as written, then "own pallet", joined.
std::string fill_detail(const XmlNode& fill_type, bool own_pallet) {
    // Gathered first so that a comma stands only between two parts: price 0.5 and an own pallet
    // give "price 0.5/l, own pallet", and a fill type with neither gives an empty detail.
    std::vector<std::string> parts;
    if (XmlNode economy = first_child_named(fill_type, "economy")) {
        const std::string_view price = economy.attribute("pricePerLiter").value_or("");
        if (!price.empty()) parts.push_back("price " + std::string(price) + "/l");
    }
    if (own_pallet) parts.emplace_back("own pallet");
    std::string detail;
    for (const std::string& part : parts) detail += (detail.empty() ? "" : ", ") + part;
    return detail;
}

// A pallet element alone is not enough: its filename must also pass own_reference, so a pallet
// taken from the game does not count.
bool has_own_pallet(const XmlNode& fill_type) {
    const XmlNode pallet = first_child_named(fill_type, "pallet");
    return pallet && own_reference(pallet.attribute("filename").value_or("")).has_value();
}

Item make_fill_item(ScanContext& ctx, const LoadedList& list, const XmlNode& fill_type, const std::string& name) {
    const std::string xml = std::string(element_span_text(list.doc.text, fill_type));
    Item item = new_item(ctx, "fill", name, referenced_files(ctx, xml, list.doc.name));
    item.title = std::string(fill_type.attribute("title").value_or(""));
    const bool own_pallet = has_own_pallet(fill_type);
    item.detail = fill_detail(fill_type, own_pallet);
    // Only the exact value "true" counts for isPalletType. The group is not final here, because
    // add_fill_type_edits may still make the item a product.
    item.group = (fill_type.attribute("isPalletType") == "true" || own_pallet) ? "product" : "material";
    return item;
}

}  // namespace

Result<FillDocs> load_fill_docs(const ScanContext& ctx) {
    FillDocs docs;
    if (auto doc = read_list_doc(ctx, DocKind::Fill)) {
        auto tree = parse_xml(doc->text, doc->name);
        // This list does not go through load_optional_list, because its parse error has to reach
        // the caller. A list that is merely missing leaves docs.fill unset and still succeeds.
        if (!tree) return fail(std::move(tree.error()));
        docs.fill = LoadedList{std::move(*doc), std::move(*tree)};
    }
    docs.height = load_optional_list(ctx, DocKind::Height);
    docs.spray = load_optional_list(ctx, DocKind::Spray);
    docs.damage = load_optional_list(ctx, DocKind::Damage);
    return docs;
}

NameSet map_fill_names(const FillDocs& docs) {
    NameSet names;
    const XmlNode list = fill_types_list(docs);
    if (!list) return names;
    for (XmlNode fill_type : list.child_elements()) {
        if (fill_type.qname() != "fillType") continue;
        // Stored in upper case, so "Wheat" and "WHEAT" are one name; lookups must use the same
        // form.
        if (auto name = fill_type.attribute("name")) names.insert(upper_name(*name));
    }
    return names;
}

NameSet base_fill_names(const GameEnv& env) {
    NameSet names;
    if (env.game_dir) {
        names = read_xml_name_set(*env.game_dir / utf8_path(game_fill_types_path), "fillTypes", "fillType", "name");
    }
    // With an empty set every fill type of the map, wheat included, would pass as new in
    // scan_fill_items.
    if (names.empty()) {
        for (std::string_view name : base_crop_names) names.emplace(name);
    }
    return names;
}

std::vector<Item> scan_fill_items(ScanContext& ctx, const NameSet& base_names, const FillEditInputs& inputs,
                                  std::vector<ClaimedPallet>& claimed_pallets) {
    std::vector<Item> items;
    const XmlNode list = fill_types_list(inputs.docs);
    if (!list) return items;
    for (XmlNode fill_type : list.child_elements()) {
        if (fill_type.qname() != "fillType") continue;
        const auto raw_name = fill_type.attribute("name");
        if (!raw_name) continue;
        const std::string name = upper_name(*raw_name);
        // Skipping comes before the item is made, so a repeated name neither builds edits nor
        // claims a pallet. "Compost" after "COMPOST" is such a repeat, as both are compared in
        // upper case.
        if (base_names.contains(name) || has_fill_item(items, name)) continue;
        // The dereference holds because fill_types_list gives a node only when docs.fill is set.
        Item item = make_fill_item(ctx, *inputs.docs.fill, fill_type, name);
        add_fill_type_edits(item, fill_type, inputs, claimed_pallets);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace vrn
