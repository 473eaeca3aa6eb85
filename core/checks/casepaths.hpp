#pragma once
// Paths looked up the way the game's Windows finds them: letter case ignored, each folder listed
// once per resolver, an alternative extension accepted for the last part (x.png found as x.dds).
// And the map-relative path that a file reference written in a log line or message names.
//
// Nothing here fails: what cannot be resolved is none.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vrn {

// One entry of a folder listing.
struct ListedEntry {
    std::string name;        // as on disk; bytes that are not UTF-8 shown as U+FFFD
    bool is_folder = false;  // a real folder; a link to one counts as a file
};

// The entries of one folder, one level, by their name in full Unicode lower case. Of two names
// that differ only in letter case, the one listed later is kept.
using FolderListing = std::unordered_map<std::string, ListedEntry>;

// A resolver for paths below `base`, with the listings of the folders it has read. A folder is
// listed the first time it is needed and never again for this resolver (an unreadable folder
// stays unreadable). Keep one resolver for a whole run; one caller at a time.
struct CaseResolver {
    explicit CaseResolver(std::filesystem::path base_folder) : base(std::move(base_folder)) {}

    std::filesystem::path base;
    // Keyed by the folder's path below `base` ('/'-separated, spelled as on disk; empty for base).
    std::unordered_map<std::string, std::optional<FolderListing>> listings;
};

// The listing of one folder, or none when it cannot be opened. An entry that cannot be read is
// skipped.
std::optional<FolderListing> read_folder_listing(const std::filesystem::path& folder);

// The first candidate listed as a file (folders are passed over): its position among the
// candidates and the name as listed.
std::optional<std::pair<std::size_t, std::string>> first_listed_variant(std::span<const std::string> candidates,
                                                                        const FolderListing& listing);

// The '/'-separated relative path spelled as on disk below the resolver's base, every part
// ignoring letter case; the last part must be a file, found under its own name or one of its
// file_variants (then the disk's stem with the extension asked for). None for an empty part, "."
// or "..", a missing or unreadable folder, or no such file. '\' is part of a name where names can
// hold it (Linux); on Windows it separates parts as '/' does, and the answer has '/' between them.
std::optional<std::string> resolve_path_ignoring_case(CaseResolver& resolver, std::string_view relative);

// The listing of a folder below the resolver's base ('/'-separated, spelled as on disk; empty for
// the base itself), read once and then answered from the cache.
const std::optional<FolderListing>& cached_folder_listing(CaseResolver& resolver, std::string_view folder);

// The map-relative path ('/' separators, dot parts collapsed) that a reference names: one under
// "$mapdir$", one under "$moddir$" followed by the map's own mod name (ASCII letters without
// case), or a plain relative path. None for another mod, any other '$' name, a text with "://",
// or one that climbs out of the map.
std::optional<std::string> map_path_of_reference(std::string_view reference, std::string_view mod_name);

}  // namespace vrn
