/*
 * Builds two lists of readable text about one item of a pack. item_facts gathers label and value
 * rows from four sources in turn: the saved shop item file, the foliage registration, the item's
 * dependency lists and the pack it came from. item_registrations turns the foliage registration
 * and then the stored edits into sentences, using a visitor with a case per kind of edit. Both
 * draw on the constant tables of labels and format strings at the top. Absent data tends to travel
 * as empty text, which push_fact drops.
 */
#include "core/content/items/details.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/content/filluse.hpp"
#include "core/content/packs/folders.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The labels of the details, in display order.
constexpr struct {
    std::string_view name = "Name in the game files";
    std::string_view type = "Type";
    std::string_view shop_category = "Shop category";
    std::string_view brand = "Brand";
    std::string_view price = "Price";
    std::string_view capacity = "Capacity (liters)";
    std::string_view foliage_type = "Foliage type in the i3d";
    std::string_view state_channels = "State channels needed";
    std::string_view foliage_file = "Foliage file";
    std::string_view fill_types = "Fill types it needs";
    std::string_view crops = "Crops it needs";
    std::string_view pallet = "Pallet";
    std::string_view special_vehicles = "Special vehicles";
    std::string_view used_by = "Used by";
    std::string_view other_mods = "Other mods it needs";
    std::string_view translations = "Translations";
    std::string_view saved_from = "Saved from";
    std::string_view saved_on = "Saved on";
} labels;

// The values the details put together.
constexpr struct {
    // The placeholders take the counted texts first and the language list second. Here and in the
    // lines table the formats go through fmt::runtime, so a placeholder without an argument still
    // compiles and throws fmt::format_error when the text is built.
    std::string_view translations = "{} in {}";
    std::string_view version_suffix = " v{}";
    std::string_view no_brand = "NONE";
} values;

// The prefixes of the keys in `deps` and `companions` that name each kind of item.
constexpr struct {
    // The colon belongs to the prefix, since strip_prefixed cuts off exactly this many characters:
    // "fill:WHEAT" has to become "WHEAT", not ":WHEAT".
    std::string_view fill = "fill:";
    std::string_view crop = "crop:";
    std::string_view vehicle = "vehicle:";
} key_prefixes;

// The lines of the set-up list.
constexpr struct {
    std::string_view foliage = "Foliage type \"{}\" appended to the map's crop layer (i3d), from {}";
    std::string_view fruit = "Listed as a fruit type of the map";
    std::string_view fill_type = "Fill type definition (price, physics, textures, pallet)";
    std::string_view desc = "Its type declared in modDesc.xml ({})";
    // Starts with a colon because converter_note's text is glued straight onto the path labels.
    // The escapes are an arrow and a multiplication sign.
    std::string_view converter = ": {} \u2192 {} \u00d7{}";
    std::string_view list_with_attr = "Added to {} ({})";
    std::string_view list = "Member of {}";
    std::string_view sound = "Fill sound: {}";
    std::string_view height = "Can be tipped on the ground";
    std::string_view mission = "Contract vehicles for {}";
    // There is no space before the placeholder: the text put there brings its own leading space,
    // so an absent effect type leaves no trailing blank. The optional endings below work the same
    // way.
    std::string_view effect = "Harvest effect of its own{}";
    std::string_view effect_type = " ({})";
    std::string_view effect_list = "Listed in the {} effect{}";
    std::string_view material = " (material)";
    std::string_view feed = "Animal feed{}{}";
    std::string_view feed_for = " for {}";
    std::string_view feed_own = " ({})";
} lines;

// The documents whose `child` edits read the same whatever they insert.
constexpr struct {
    // child_line takes the first row that matches, and only after its own cases for Fill and Desc,
    // so a row for Desc here would never be reached.
    DocKind doc;
    std::string_view line;
} child_edit_lines[] = {
    {DocKind::Bales, "Entry in the map's bale list"},
    {DocKind::Store, "Entry in the map's store items"},
    {DocKind::Spray, "Spray type, so it can be spread on fields"},
    {DocKind::Damage, "Growth damage stages (only on maps that configure growth damage)"},
    {DocKind::Trees, "Tree type, so it can be planted and grows through its stages"},
};

constexpr std::string_view list_separator = ", ";
constexpr std::string_view path_separator = " / ";

// An empty list gives an empty string, which lets callers pass the result to push_fact and lose
// the row without testing the list first.
std::string joined(const std::vector<std::string>& entries, std::string_view separator = list_separator) {
    return fmt::format("{}", fmt::join(entries, separator));
}

std::string path_labels_text(const std::vector<Step>& path) { return joined(step_labels(path), path_separator); }

// The element itself or the first one below it with that name, in document order.
XmlNode first_element_named(const XmlDocument& doc, std::string_view name) {
    if (doc.root().qname() == name) return doc.root();
    for (XmlNode node : doc.root().descendants()) {
        if (node.is_element() && node.qname() == name) return node;
    }
    return {};
}

// Goes from the item to its stored file name, then to a path for the pack, to the text and to the
// parsed document. The first step that comes back empty ends the chain with no document, so the
// shop rows are missing while the other rows still appear.
std::optional<XmlDocument> read_shop_item_doc(const fs::path& library_root, const Pack& pack, const Item& item) {
    const auto stored = item_store_xml(item);
    if (!stored) return std::nullopt;
    const auto file = pack_file_path(library_root, pack.id, *stored);
    if (!file) return std::nullopt;
    const auto text = read_text(*file);
    if (!text) return std::nullopt;
    auto doc = parse_xml(*text, *stored);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

void push_shop_item_facts(std::vector<ItemFact>& facts, const XmlDocument& doc) {
    if (const auto type = doc.root().attribute("type")) facts.emplace_back(labels.type, *type);
    if (const XmlNode store_data = first_element_named(doc, "storeData")) {
        // child_text never returns a blank string, so having a value is enough here and
        // push_fact's test is not needed.
        if (auto category = child_text(store_data, "category")) facts.emplace_back(labels.shop_category, *category);
        auto brand = child_text(store_data, "brand");
        if (brand && *brand != values.no_brand) facts.emplace_back(labels.brand, *brand);
        if (auto price = child_text(store_data, "price")) facts.emplace_back(labels.price, *price);
    }
    // Read from the whole document, not just from storeData. Two fill units with capacities 5000
    // and 800 give "5000, 800"; they are not added up.
    push_fact(facts, labels.capacity, joined(fill_unit_capacities(doc)));
}

void push_foliage_facts(std::vector<ItemFact>& facts, const FoliageReg& foliage) {
    push_fact(facts, labels.foliage_type, foliage.layer_name);
    // Tests whether a number is present, not its size, so a stored 0 is still shown as "0".
    if (foliage.state_channels) {
        push_fact(facts, labels.state_channels, fmt::format("{}", unsigned{*foliage.state_channels}));
    }
    push_fact(facts, labels.foliage_file, foliage.xml);
}

// The list an entry stands in matters as much as its prefix: a "vehicle:" entry in deps is shown
// as a pallet, one in companions as a special vehicle. Entries with other prefixes get no row of
// their own.
void push_dependency_facts(std::vector<ItemFact>& facts, const Pack& pack, const Item& item) {
    push_fact(facts, labels.fill_types, joined(strip_prefixed(item.deps, key_prefixes.fill)));
    push_fact(facts, labels.crops, joined(strip_prefixed(item.deps, key_prefixes.crop)));
    push_fact(facts, labels.pallet, joined(strip_prefixed(item.deps, key_prefixes.vehicle)));
    push_fact(facts, labels.special_vehicles, joined(strip_prefixed(item.companions, key_prefixes.vehicle)));
    push_fact(facts, labels.used_by, joined(items_using(pack, item)));
    push_fact(facts, labels.other_mods, joined(item.needs_mods));
}

void push_origin_facts(std::vector<ItemFact>& facts, const Pack& pack, const Item& item) {
    // A language is listed once it holds one of the item's keys, while the number shown counts all
    // of the item's keys. With four keys, of which "de" holds one, the row still counts four texts
    // and lists "de".
    const auto languages = item_text_languages(pack, item);
    if (!languages.empty()) {
        push_fact(
            facts, labels.translations,
            fmt::format(fmt::runtime(values.translations), plural_count(item.l10n.size(), "text"), joined(languages)));
    }
    std::string saved_from = pack.title;
    if (!pack.version.empty()) saved_from += fmt::format(fmt::runtime(values.version_suffix), pack.version);
    push_fact(facts, labels.saved_from, std::move(saved_from));
    push_fact(facts, labels.saved_on, pack.created);
}

// The parsed snippet's root element, when the snippet parses.
template <class Read>
std::string read_snippet_root(std::string_view xml, Read read) {
    // The document is destroyed when this function returns, so read has to hand back a string of
    // its own and not a view into the XML.
    auto doc = parse_xml(xml, "snippet");
    return doc ? read(doc->root()) : std::string();
}

std::string converter_note(std::string_view xml) {
    return read_snippet_root(xml, [](XmlNode root) {
        if (root.qname() != "converter") return std::string();
        // A missing end shows as "?" and a missing factor as 1, so a converter that has only
        // from="WHEAT" gives ": WHEAT → ? ×1".
        return fmt::format(fmt::runtime(lines.converter), root.attribute("from").value_or("?"),
                           root.attribute("to").value_or("?"), root.attribute("factor").value_or("1"));
    });
}

std::string child_line(const edit::Child& e) {
    // Only an insert directly under fillTypes counts as a fill type definition. Other Fill edits
    // fail this test, match no row of the table and reach the path text at the end, where a
    // converter also gets its note.
    if (e.doc == DocKind::Fill && e.parent.size() == 1 && e.parent[0].tag == "fillTypes") {
        return std::string(lines.fill_type);
    }
    if (e.doc == DocKind::Desc) return fmt::format(fmt::runtime(lines.desc), path_labels_text(e.parent));
    for (const auto& row : child_edit_lines) {
        if (row.doc == e.doc) return std::string(row.line);
    }
    return path_labels_text(e.parent) + converter_note(e.xml);
}

std::string effect_line(const edit::Effect& e) {
    const std::string type = read_snippet_root(e.xml, [](XmlNode root) {
        const auto attr = root.attribute("effectType");
        return attr ? fmt::format(fmt::runtime(lines.effect_type), to_lower_unicode(*attr)) : std::string();
    });
    return fmt::format(fmt::runtime(lines.effect), type);
}

std::string effect_list_line(const edit::EffectList& e) {
    std::string type = to_lower_unicode(e.effect_type);
    // The type HARVEST_GRAIN with the tag effectMaterial ends up as "Listed in the harvest grain
    // effect (material)".
    std::ranges::replace(type, '_', ' ');
    return fmt::format(fmt::runtime(lines.effect_list), type, e.tag == "effectMaterial" ? lines.material : "");
}

std::string feed_line(const edit::Feed& e) {
    std::string target;
    // Both keys are pairs of which just the second half is shown. With the parent value COW and
    // the own value HAY, the line reads "Animal feed for COW (HAY)".
    if (e.parent_key) target = fmt::format(fmt::runtime(lines.feed_for), e.parent_key->second);
    std::string own;
    if (e.own_key) {
        // Being a view, it can be shortened without touching the edit. The loop removes the prefix
        // as often as it is repeated at the front.
        std::string_view value = e.own_key->second;
        while (value.starts_with(kTextKeyPrefix)) value.remove_prefix(kTextKeyPrefix.size());
        own = fmt::format(fmt::runtime(lines.feed_own), value);
    }
    return fmt::format(fmt::runtime(lines.feed), target, own);
}

// Joins the call operators of several lambdas into one overload set for std::visit. Without the
// using declaration the call would be ambiguous, because each base brings its own operator().
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

std::string registration_line(const Edit& e) {
    // std::visit needs a case for every alternative, so a new kind of edit does not compile until
    // it is given a line here.
    return std::visit(Overloaded{
                          [](const edit::Child& c) { return child_line(c); },
                          [](const edit::List& l) {
                              return l.attr ? fmt::format(fmt::runtime(lines.list_with_attr), path_labels_text(l.path),
                                                          *l.attr)
                                            : fmt::format(fmt::runtime(lines.list), path_labels_text(l.path));
                          },
                          [](const edit::Sound& s) { return fmt::format(fmt::runtime(lines.sound), s.sound_template); },
                          [](const edit::Height&) { return std::string(lines.height); },
                          [](const edit::Mission& m) { return fmt::format(fmt::runtime(lines.mission), m.mission); },
                          [](const edit::Effect& f) { return effect_line(f); },
                          [](const edit::EffectList& f) { return effect_list_line(f); },
                          [](const edit::Feed& f) { return feed_line(f); },
                      },
                      e);
}

}  // namespace

void push_fact(std::vector<ItemFact>& facts, std::string_view label, std::string value) {
    if (!value.empty()) facts.emplace_back(std::string(label), std::move(value));
}

std::optional<std::string> child_text(XmlNode element, std::string_view name) {
    XmlNode child;
    for (XmlNode node : element.child_elements()) {
        if (node.qname() == name) {
            child = node;
            break;
        }
    }
    if (!child) return std::nullopt;
    const std::string_view text = trim_white_space(child.text().value_or(""));
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::vector<std::string> fill_unit_capacities(const XmlDocument& doc) {
    std::vector<std::string> capacities;
    for (XmlNode node : doc.root().descendants()) {
        // The root itself is not tested, and a fillUnit without a capacity is passed over. Values
        // stay as written, so no number has to be parsed.
        if (!node.is_element() || node.qname() != "fillUnit") continue;
        if (const auto capacity = node.attribute("capacity")) capacities.emplace_back(*capacity);
    }
    return capacities;
}

std::vector<std::string> strip_prefixed(const std::vector<std::string>& entries, std::string_view prefix) {
    std::vector<std::string> stripped;
    for (const std::string& entry : entries) {
        if (entry.starts_with(prefix)) stripped.push_back(entry.substr(prefix.size()));
    }
    return stripped;
}

std::vector<std::string> items_using(const Pack& pack, const Item& item) {
    const auto holds_key = [&item](const std::vector<std::string>& keys) {
        return std::ranges::find(keys, item.key) != keys.end();
    };
    std::vector<std::string> names;
    for (const Item& other : pack.items) {
        // The "or" names an item once even when both of its lists hold the key.
        if (holds_key(other.deps) || holds_key(other.companions)) names.push_back(other.name);
    }
    return names;
}

std::vector<std::string> item_text_languages(const Pack& pack, const Item& item) {
    std::vector<std::string> languages;
    for (const auto& [language, texts] : pack.l10n) {
        // any_of over no keys is false, so an item without texts has no languages and gets no
        // translations row.
        const bool holds_one =
            std::ranges::any_of(item.l10n, [&texts](const std::string& key) { return texts.contains(key); });
        if (holds_one) languages.push_back(language);
    }
    return languages;
}

std::vector<std::string> step_labels(const std::vector<Step>& path) {
    std::vector<std::string> step_texts;
    step_texts.reserve(path.size());
    for (const Step& step : path) step_texts.push_back(step.attr ? step.attr->second : step.tag);
    return step_texts;
}

std::vector<ItemFact> item_facts(const fs::path& library_root, const Pack& pack, const Item& item) {
    std::vector<ItemFact> facts;
    // Added directly and not through push_fact, so that the first row is there even when the name
    // is empty.
    facts.emplace_back(labels.name, item.name);
    if (const auto shop_item = read_shop_item_doc(library_root, pack, item)) push_shop_item_facts(facts, *shop_item);
    if (item.foliage) push_foliage_facts(facts, *item.foliage);
    push_dependency_facts(facts, pack, item);
    push_origin_facts(facts, pack, item);
    return facts;
}

std::vector<std::string> item_registrations(const Item& item) {
    std::vector<std::string> registrations;
    if (item.foliage) {
        registrations.push_back(fmt::format(fmt::runtime(lines.foliage), item.foliage->layer_name, item.foliage->xml));
        if (item.foliage->fruit) registrations.emplace_back(lines.fruit);
    }
    for (const Edit& e : item.edits) registrations.push_back(registration_line(e));
    return registrations;
}

}  // namespace vrn
