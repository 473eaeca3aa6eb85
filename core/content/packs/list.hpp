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
    std::string id;  // the folder's name, whatever "pack.json" stores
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
    // Why the pack could not be read; none when it loaded. Such a pack is listed by its folder
    // name (also as its title), its folder and the bytes of its files, so that the user sees it
    // and can remove it.
    std::optional<std::string> error;
    bool operator==(const PackSummary&) const = default;
};

// Every pack folder of the library root, sorted by title without regard to case (equal titles in
// listing order). A folder whose "pack.json" is there but does not load is listed with its
// message; plain files, folders without "pack.json" and names that cannot be pack ids are left
// out. Never fails.
std::vector<PackSummary> list_packs(const std::filesystem::path& library_root,
                                    const std::optional<std::string>& game_dir);

// The summary of a loaded pack in its folder, with every item's fill uses and picture.
PackSummary pack_summary(const Pack& pack, const std::filesystem::path& pack_dir, const LibraryFillTypes& fill_types);

// Every field under its own name, in field order; `error` null when the pack loaded.
void to_json(nlohmann::ordered_json& json, const PackSummary& summary);

}  // namespace vrn
