#pragma once
// Reading a pack and a sync's state in the sync tests.

#include <filesystem>
#include <string>
#include <vector>

#include "core/content/records.hpp"
#include "core/content/sync/state.hpp"

namespace vrn::test {

// The keys of the pack's items, in order.
std::vector<std::string> keys_of(const Pack& pack);

// The text the sync holds for the document at `path`, or "<not cached>".
std::string cached(const SyncState& state, const std::filesystem::path& path);

// The error's message, or "<no error>" when the result holds a value.
std::string error_text(const auto& result) { return result ? std::string("<no error>") : result.error().message(); }

}  // namespace vrn::test
