/*
 * Collects the store items a map declares into one ordered list and looks them up by a normalized
 * key. Two sources feed the same collecting loop: the store list takes each valid entry, repeats
 * included, and the descriptor then adds keys not yet present. Calling them the other way round
 * would change which source wins.
 */
#include "core/content/scan/storeentries.hpp"

#include <algorithm>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/map/refs.hpp"

namespace vrn {

namespace {

// Entries of the storeItem children of `parent`; `keep` decides on each key.
template <typename Keep>
void append_store_items(std::string_view text, const XmlNode& parent, StoreEntries& entries, Keep keep) {
    // Direct children are looked at, not deeper ones. An element without a file name or with a
    // reference that has no key is passed over silently.
    for (XmlNode element : parent.child_elements()) {
        if (element.qname() != "storeItem") continue;
        const auto file = element.attribute("xmlFilename");
        if (!file) continue;
        auto key = store_entry_key(*file);
        if (!key || !keep(*key)) continue;
        entries.push_back({std::move(*key), std::string(element_span_text(text, element))});
    }
}

}  // namespace

// For example "placeables/barn/../Silo.xml" becomes "placeables/silo.xml".
std::optional<std::string> store_entry_key(std::string_view reference) {
    const auto own = own_reference(reference);
    if (!own) return std::nullopt;
    const auto collapsed = collapse_dot_segments(*own);
    if (!collapsed) return std::nullopt;
    return to_lower_unicode(*collapsed);
}

StoreEntries read_store_list_entries(const ScanContext& ctx) {
    StoreEntries entries;
    const auto doc = read_list_doc(ctx, DocKind::Store);
    if (!doc) return entries;
    const auto tree = parse_list_doc(*doc);
    if (!tree) return entries;
    append_store_items(doc->text, tree->root(), entries, [](const std::string&) { return true; });
    return entries;
}

Status add_moddesc_store_entries(const ScanContext& ctx, StoreEntries& entries) {
    auto text = read_text(ctx.docs.mod_desc);
    if (!text) return fail(std::move(text.error()));
    // A descriptor that doesn't parse is let through here, but scan_store_items parses it again
    // and fails.
    const auto tree = parse_xml(*text, "modDesc.xml");
    if (!tree) return {};
    const XmlNode block = first_child_named(tree->root(), "storeItems");
    if (!block) return {};
    // The check sees entries as it grows, so a repeat within the descriptor is dropped too.
    append_store_items(*text, block, entries,
                       [&entries](const std::string& key) { return find_store_entry(entries, key) == nullptr; });
    return {};
}

// The result points into entries; don't hold it while entries are being added.
const StoreEntry* find_store_entry(const StoreEntries& entries, std::string_view key) {
    const auto hit = std::ranges::find(entries, key, &StoreEntry::key);
    return hit == entries.end() ? nullptr : &*hit;
}

}  // namespace vrn
