#pragma once
// The store items a map declares: its own store-items list first, then the new ones of
// "modDesc.xml", each kept with the exact text of its storeItem element.

#include <optional>
#include <string_view>

#include "core/base/error.hpp"
#include "core/content/scancontext.hpp"
#include "core/content/scanstate.hpp"

namespace vrn {

// The lookup key of a store-item reference: map-relative, '/' separators, dot segments
// collapsed, Unicode lower case. None for an empty or game ("$...") reference and for one that
// climbs above the map folder.
std::optional<std::string> store_entry_key(std::string_view reference);

// The storeItem children of the root of the map's store-items list, in document order, repeats
// kept. A missing or malformed list gives none.
StoreEntries read_store_list_entries(const ScanContext& ctx);

// Appends the storeItem entries of "modDesc.xml" whose key is not yet listed. Fails only when the
// descriptor cannot be read; a malformed one adds nothing.
Status add_moddesc_store_entries(const ScanContext& ctx, StoreEntries& entries);

// The first entry with exactly that key.
const StoreEntry* find_store_entry(const StoreEntries& entries, std::string_view key);

}  // namespace vrn
