#pragma once
// A sync's state on a generated map, for the tests of the sync's writers.
//
//   ContentMap parts;
//   parts.l10n = "<text name=\"a\"><en>A</en></text>";
//   write_content_map(dir.path(), parts);
//   SyncState state = sync_state_on(dir.path(), pack);
//   ... a writer changes state.cache ...
//   write_changed_docs(state);  // to read the result back with the map readers

#include <filesystem>

#include "core/content/records.hpp"
#include "core/content/sync/state.hpp"

namespace vrn::test {

// The state a sync of `pack` into the map written below `dir` starts with (see write_content_map).
SyncState sync_state_on(const std::filesystem::path& dir, Pack pack);

// Paths of the cache's documents whose text differs from the one first read (or that were
// never read), in path order.
std::vector<std::filesystem::path> changed_docs(const SyncState& state);

// Writes every changed document of the cache to disk as it stands.
void write_changed_docs(const SyncState& state);

}  // namespace vrn::test
