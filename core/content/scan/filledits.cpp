/*
 * Gathers everything the map says about one fill type and records it as edits on that type's item.
 * add_fill_type_edits runs the steps in a fixed order, starting with the type's own entry and
 * ending with its pallet, and the edits keep that order. Most steps search one XML list for the
 * item's upper-case name and copy the matching text or attributes out. A list that is absent
 * simply adds nothing, but without the fill type document no step runs. Besides edits, the steps
 * can set the item's group, detail and dependencies and record claimed pallets.
 */
#include "core/content/scan/filledits.hpp"

#include <string>

#include "core/base/unicode.hpp"
#include "core/content/namesets.hpp"
#include "core/content/scan/pfedits.hpp"
#include "core/content/scancontext.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/content/scan/storeentries.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

namespace {

// The order is a preference: first_present_attr takes the first of these that the element has.
constexpr std::string_view kFeedParentKeys[] = {"animalType", "fillType", "name"};
constexpr std::string_view kFeedOwnKeys[] = {"title", "name"};
constexpr std::string_view kSprayDetail = "can be spread on fields";

// The category elements of the list that have a name and a text, with both.
template <typename Visit>
void for_each_category(const XmlNode& root, std::string_view list_tag, std::string_view category_tag, Visit visit) {
    if (!root) return;
    const XmlNode list = first_child_named(root, list_tag);
    if (!list) return;
    for (XmlNode category : list.child_elements()) {
        if (category.qname() != category_tag) continue;
        const auto category_name = category.attribute("name");
        const auto text = category.text();
        if (category_name && text) visit(*category_name, *text);
    }
}

// The category name is compared without regard to ASCII case, so "Product" and "PRODUCT" both
// count.
bool in_product_category(const XmlNode& root, std::string_view name) {
    bool found = false;
    for_each_category(root, "fillTypeCategories", "fillTypeCategory",
                      [&](std::string_view category_name, std::string_view text) {
                          if (iequals_ascii(category_name, "product") && list_has_token(text, name)) found = true;
                      });
    return found;
}

// The first child of the list document's `list_tag` element whose `attr`, as an upper-case name,
// is NAME.
XmlNode first_entry_named(const std::optional<LoadedList>& list, std::string_view list_tag, std::string_view entry_tag,
                          std::string_view attr, std::string_view name) {
    if (!list) return {};
    const XmlNode parent = first_child_named(list->tree.root(), list_tag);
    if (!parent) return {};
    for (XmlNode entry : parent.child_elements()) {
        if (entry.qname() != entry_tag) continue;
        const auto value = entry.attribute(attr);
        // Only the attribute value is upper-cased here, so the caller must pass a name already in
        // upper case. The first match wins.
        if (value && upper_name(*value) == name) return entry;
    }
    return {};
}

// Cuts at Unicode white space and keeps the case. Trimming before each pass means rest starts with
// a token character, so no empty token arises and each pass moves forward.
std::vector<std::string> white_space_tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string_view rest = trim_start_white_space(text);
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size()) {
            std::size_t len = 0;
            if (is_white_space(decode_utf8(rest, end, len))) break;
            end += len;
        }
        out.emplace_back(rest.substr(0, end));
        rest = trim_start_white_space(rest.substr(end));
    }
    return out;
}

// Every fillTypeSound entry listing the name can add an edit, but only through the template
// attribute of its first sound child.
void sound_edits(const XmlNode& root, std::string_view name, std::vector<Edit>& edits) {
    const XmlNode sounds = first_child_named(root, "fillTypeSounds");
    if (!sounds) return;
    for (XmlNode entry : sounds.child_elements()) {
        if (entry.qname() != "fillTypeSound" || !list_has_token(entry.attribute("fillTypes").value_or(""), name)) {
            continue;
        }
        const XmlNode sound = first_child_named(entry, "sound");
        if (!sound) continue;
        if (auto sound_template = sound.attribute("template")) {
            edits.emplace_back(edit::Sound{std::string(*sound_template)});
        }
    }
}

void height_edit(const std::optional<LoadedList>& height, std::string_view name, std::vector<Edit>& edits) {
    const XmlNode entry =
        first_entry_named(height, "densityMapHeightTypes", "densityMapHeightType", "fillTypeName", name);
    // A found entry implies that height is present, since first_entry_named returns an empty node
    // without a list; that is why the dereference needs no check of its own.
    if (entry) edits.emplace_back(edit::Height{std::string(element_span_text(height->doc.text, entry))});
}

// Takes the whole item rather than its edits, because a spray type also extends the detail text.
void spray_edit(const std::optional<LoadedList>& spray, Item& item) {
    const XmlNode entry = first_entry_named(spray, "sprayTypes", "sprayType", "name", item.name);
    if (!entry) return;
    item.edits.emplace_back(edit::Child{DocKind::Spray,
                                        {Step("sprayTypes")},
                                        std::string(element_span_text(spray->doc.text, entry)),
                                        {"name"},
                                        std::nullopt});
    // An empty detail becomes the phrase itself; a detail "X" becomes "X, can be spread on
    // fields".
    item.detail = item.detail.empty() ? std::string(kSprayDetail) : item.detail + ", " + std::string(kSprayDetail);
}

void feed_edits(const std::optional<LoadedList>& food, std::string_view name, const NameSet& map_fill_names,
                std::vector<Edit>& edits) {
    if (!food) return;
    // Searches at every depth, since any element with a fillTypes attribute counts, whatever its
    // tag. The edit therefore records the tags of the element and its parent, an identifying
    // attribute of each where present, and the base-game names listed alongside.
    for (XmlNode element : food->tree.root().descendants()) {
        if (!element.is_element()) continue;
        const auto fill_types = element.attribute("fillTypes");
        if (!fill_types || !list_has_token(*fill_types, name)) continue;
        const XmlNode parent = element.parent();
        edits.emplace_back(edit::Feed{
            std::string(element.qname()), std::string(parent.qname()), first_present_attr(parent, kFeedParentKeys),
            first_present_attr(element, kFeedOwnKeys), co_listed_fills(*fill_types, name, map_fill_names)});
    }
}

// The store item of the fill type's own pallet, when the map declares it, goes along.
void own_pallet_edit(const XmlNode& fill_type, const StoreEntries& store_entries, Item& item,
                     std::vector<ClaimedPallet>& claimed_pallets) {
    const XmlNode pallet = first_child_named(fill_type, "pallet");
    if (!pallet) return;
    // The pallet filename is turned into a store key first, so that it can be looked up among the
    // store entries.
    const auto key = store_entry_key(pallet.attribute("filename").value_or(""));
    if (!key) return;
    const StoreEntry* entry = find_store_entry(store_entries, *key);
    if (!entry) return;
    item.edits.push_back(store_item_edit(entry->xml));
    // Records which item took the store entry; this happens only when an entry was found and its
    // edit added.
    claimed_pallets.push_back({item.key, entry->key});
}

}  // namespace

void category_list_edits(const XmlNode& root, DocKind doc, std::string_view list_tag, std::string_view category_tag,
                         std::string_view name, std::vector<Edit>& edits) {
    // Adds one edit per category that lists the name. The path keeps the category's name as the
    // map spells it, such as fillTypeCategories, then fillTypeCategory with name "bulk".
    for_each_category(root, list_tag, category_tag, [&](std::string_view category_name, std::string_view text) {
        if (!list_has_token(text, name)) return;
        edits.emplace_back(edit::List{
            doc,
            {Step(std::string(list_tag)), Step(std::string(category_tag), "name", std::string(category_name))},
            std::nullopt,
            true,
            std::nullopt});
    });
}

void converter_edits(std::string_view text, const XmlNode& root, DocKind doc, std::string_view list_tag,
                     std::string_view group_tag, std::string_view name, const NameSet& elsewhere,
                     std::vector<Edit>& edits, std::vector<std::string>& deps) {
    if (!root) return;
    const XmlNode list = first_child_named(root, list_tag);
    if (!list) return;
    for (XmlNode group : list.child_elements()) {
        const auto converter = group.attribute("name");
        if (group.qname() != group_tag || !converter) continue;
        for (XmlNode row : group.child_elements()) {
            if (row.qname() != "converter") continue;
            const std::string from = upper_name(row.attribute("from").value_or(""));
            const std::string to = upper_name(row.attribute("to").value_or(""));
            // A row converting from this type is always taken. A row converting to it is taken
            // only if its source is not in elsewhere, because that source's own item carries the
            // row. With map types A and B, the row B to A goes to B alone, while WHEAT to A goes
            // to A.
            if (from != name && (to != name || elsewhere.contains(from))) continue;
            edits.emplace_back(edit::Child{
                doc,
                {Step(std::string(list_tag)), Step(std::string(group_tag), "name", std::string(*converter))},
                std::string(element_span_text(text, row)),
                {"from", "to"},
                std::nullopt});
            // Only an outgoing row creates a dependency: A to B makes A need fill:B, while WHEAT
            // to A adds none.
            if (from == name && to != name) deps.push_back("fill:" + to);
        }
    }
}

Edit store_item_edit(std::string_view xml) {
    return edit::Child{DocKind::Store, {}, std::string(xml), {"xmlFilename"}, std::nullopt};
}

// Being present is enough, so an empty value still wins over a later name. For a parent with both
// fillType and name, the feed keys give the fillType pair.
std::optional<AttrPair> first_present_attr(const XmlNode& element, std::span<const std::string_view> names) {
    for (std::string_view attr : names) {
        if (auto value = element.attribute(attr)) return AttrPair{std::string(attr), std::string(*value)};
    }
    return std::nullopt;
}

// Leaves out the type itself and the map's other types, so what remains are base-game names. With
// NEWA and NEWB from the map, "wheat NEWA Barley NEWB" gives WHEAT and BARLEY for NEWA.
std::vector<std::string> co_listed_fills(std::string_view fill_types, std::string_view name,
                                         const NameSet& map_fill_names) {
    std::vector<std::string> out;
    for (std::string& token : white_space_tokens(fill_types)) {
        for (char& c : token) {
            // Only ASCII letters change, 'a' (97) becoming 'A' (65). Bytes of multi-byte UTF-8
            // characters lie outside a to z and stay intact.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        if (token != name && !map_fill_names.contains(token)) out.push_back(std::move(token));
    }
    return out;
}

// fill_type must be a node of the tree in inputs.docs.fill, because its text is cut from that
// document. item.name must be in upper case, the form the steps compare against.
void add_fill_type_edits(Item& item, const XmlNode& fill_type, const FillEditInputs& inputs,
                         std::vector<ClaimedPallet>& claimed_pallets) {
    if (!inputs.docs.fill) return;
    const LoadedList& fill = *inputs.docs.fill;
    const XmlNode root = fill.tree.root();
    const std::string& name = item.name;

    item.edits.emplace_back(edit::Child{DocKind::Fill,
                                        {Step("fillTypes")},
                                        std::string(element_span_text(fill.doc.text, fill_type)),
                                        {"name"},
                                        std::nullopt});
    category_list_edits(root, DocKind::Fill, "fillTypeCategories", "fillTypeCategory", name, item.edits);
    // The group is only ever set to "product" here; for other types it keeps the value it came
    // with.
    if (in_product_category(root, name)) item.group = "product";
    // Passing the map's own fill names as elsewhere keeps a row between two of its types from
    // being carried by both items.
    converter_edits(fill.doc.text, root, DocKind::Fill, "fillTypeConverters", "fillTypeConverter", name,
                    inputs.map_fill_names, item.edits, item.deps);
    sound_edits(root, name, item.edits);
    height_edit(inputs.docs.height, name, item.edits);
    // Precision farming data is read from the map XML itself, not from one of the separately
    // loaded lists.
    precision_farming_edits(inputs.map_xml.text, inputs.map_xml.tree.root(), name, PrecisionFarmingFor::FillType,
                            item.edits);
    spray_edit(inputs.docs.spray, item);
    feed_edits(inputs.animal_food, name, inputs.map_fill_names, item.edits);
    own_pallet_edit(fill_type, inputs.store_entries, item, claimed_pallets);
}

}  // namespace vrn
