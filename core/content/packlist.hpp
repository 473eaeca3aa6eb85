#pragma once
// The content library as the front end lists it: every saved pack with where it lies, its sizes,
// its items as list entries with their fill uses and pictures, and the items left out of it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/content/listentries.hpp"
#include "core/content/namesets.hpp"
#include "core/content/records.hpp"

namespace vrn {

struct PackSummary {
    std::string id;
    std::string title;
    std::string source;
    std::string version;
    std::string author;
    std::string created;
    std::string dir;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<ListEntry> items;
    std::vector<std::string> skipped;
    bool operator==(const PackSummary&) const = default;
};

// Every pack of the library root that loads, sorted by title without regard to case. Never fails.
std::vector<PackSummary> list_packs(const std::filesystem::path& library_root,
                                    const std::optional<std::string>& game_dir);

PackSummary pack_summary(const Pack& pack, const std::filesystem::path& pack_dir, const LibraryFillTypes& fill_types);

// Every field under its own name, in field order.
void to_json(nlohmann::ordered_json& json, const PackSummary& summary);

}  // namespace vrn
