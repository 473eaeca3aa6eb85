/*
 * Reads item keys from a pack and document texts from a sync's cache, changing neither.
 */
#include "support/content/sync_reads.hpp"

namespace vrn::test {

std::vector<std::string> keys_of(const Pack& pack) {
    std::vector<std::string> keys;
    for (const Item& item : pack.items) keys.push_back(item.key);
    return keys;
}

std::string cached(const SyncState& state, const std::filesystem::path& path) {
    auto found = state.cache.texts.find(path);
    // A document cached with empty text gives "", which stays distinct from the marker.
    return found == state.cache.texts.end() ? std::string("<not cached>") : found->second;
}

}  // namespace vrn::test
