/*
 * Opens a map from disk and fills a SyncState from it and a pack; the documents and the synced
 * folder are both worked out from the located files, so locating comes first.
 */
#include "support/syncfix.hpp"

#include <cstdlib>
#include <iostream>

#include "core/base/unicode.hpp"
#include "support/contentfix.hpp"

namespace vrn::test {

SyncState open_sync_state(const std::filesystem::path& map_dir, Pack pack,
                          const std::optional<std::filesystem::path>& game_dir) {
    SyncState state;
    state.map = locate_content_map(map_dir, game_dir).files;
    auto docs = read_map_docs(state.map);
    if (!docs) {
        // A map that cannot be read ends the whole test process, so callers need not check the
        // result.
        std::cerr << "open_sync_state: " << docs.error().message() << '\n';
        std::abort();
    }
    state.docs = std::move(*docs);
    state.synced_name = synced_folder_name(pack.id);
    state.synced_dir = synced_dir_of(state.map, state.synced_name);
    for (const Item& item : pack.items) {
        // Names are kept in ASCII lower case, so a lookup has to lower its name the same way.
        for (const std::string& file : item.files) state.pack_files.insert(ascii_lower(file));
    }
    // Moved only now, as the id and the items are read above.
    state.pack = std::move(pack);
    state.game_dir = game_dir;
    return state;
}

}  // namespace vrn::test
