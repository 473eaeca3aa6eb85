/*
 * Assembles a sync state by hand from a map on disk and a pack, then finds and saves the documents
 * a writer has changed. The changes are found by comparing the cache's current texts with its
 * first reads.
 */
#include "support/content/sync_state.hpp"

#include <cstdlib>
#include <iostream>

#include "core/base/unicode.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

SyncState sync_state_on(const std::filesystem::path& dir, Pack pack) {
    SyncState state;
    state.map = locate_content_map(dir).files;
    auto docs = read_map_docs(state.map);
    if (!docs) {
        std::cerr << "sync_state_on: " << docs.error().message() << '\n';
        std::abort();
    }
    state.docs = std::move(*docs);
    state.synced_name = synced_folder_name(pack.id);
    state.synced_dir = synced_dir_of(state.map, state.synced_name);
    for (const Item& item : pack.items) {
        // Paths go in lower-cased, so a lookup has to lower-case its path too.
        for (const std::string& file : item.files) state.pack_files.insert(ascii_lower(file));
    }
    // The pack is moved last because its id and items are read above.
    state.pack = std::move(pack);
    return state;
}

std::vector<std::filesystem::path> changed_docs(const SyncState& state) {
    std::vector<std::filesystem::path> changed;
    for (const auto& [path, text] : state.cache.texts) {
        const auto first = state.cache.first_reads.find(path);
        // A document without a first read counts as changed, which covers newly created ones.
        if (first == state.cache.first_reads.end() || first->second != text) changed.push_back(path);
    }
    return changed;
}

void write_changed_docs(const SyncState& state) {
    // The first reads stay as they were, so a second call writes the same documents again.
    for (const auto& path : changed_docs(state)) write_bytes(path, state.cache.texts.at(path));
}

}  // namespace vrn::test
