/*
 * Finds files below a base folder with letter case ignored, and turns reference texts into
 * map-relative paths. resolve_path_ignoring_case splits the path and goes down one part at a time,
 * taking each folder's listing from cached_folder_listing, which reads the disk only on first
 * need. The spelling found on disk is what gets appended before the next lookup, so differently
 * written requests share one cache entry per folder. map_path_of_reference works on text alone and
 * uses no resolver.
 */
#include "core/checks/casepaths.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/base/fileops.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"
#include "platform/files.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Where the host takes '\' for a separator (Windows), no name on disk holds one.
constexpr bool kBackslashSeparates = fs::path::preferred_separator == fs::path::value_type('\\');
constexpr std::string_view kPartSeparators = kBackslashSeparates ? std::string_view("/\\") : std::string_view("/");

// The parts of a '/'-separated path; none when one is empty, "." or "..".
std::optional<std::vector<std::string_view>> plain_parts(std::string_view relative) {
    // The parts are views into the argument, so its text must outlive them.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto slash = relative.find_first_of(kPartSeparators, start);
        // For "maps/a.i3d" the first slash is at 4, giving "maps"; the next search finds none, and
        // npos as the length takes the whole rest, "a.i3d".
        const std::string_view part = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // A leading, trailing or doubled separator makes an empty part and refuses the whole path,
        // as does empty input, so a returned list has at least one part.
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        parts.push_back(part);
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// The name that keeps the extension asked for and takes the stem from the disk.
std::string asked_extension_on_found_stem(std::string_view found, std::string_view asked) {
    // Asked for "Grass.png" and found "grass.dds", the answer is "grass.png". A found name without
    // a dot is kept whole, since npos takes everything.
    const auto found_dot = found.rfind('.');
    const auto asked_dot = asked.rfind('.');
    std::string name(found.substr(0, found_dot));
    name += '.';
    if (asked_dot != std::string_view::npos) name += asked.substr(asked_dot + 1);
    return name;
}

std::string join_folder(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (!joined.empty()) joined += '/';
    joined += name;
    return joined;
}

// The name of the last part as found on disk, or none.
std::optional<std::string> resolve_last_part(const FolderListing& listing, std::string_view part) {
    const std::vector<std::string> candidates = file_variants(part);
    auto found = first_listed_variant(candidates, listing);
    if (!found) return std::nullopt;
    // Position 0 is taken as the name asked for, so the disk's spelling is returned whole,
    // extension included; only a later variant has its extension swapped back.
    if (found->first == 0) return std::move(found->second);
    return asked_extension_on_found_stem(found->second, part);
}

}  // namespace

std::optional<FolderListing> read_folder_listing(const fs::path& folder) {
    std::vector<platform::FolderEntry> entries;
    // Through the table, so that a command lists each folder once.
    if (file_ops().list_entries(folder, entries)) return std::nullopt;
    FolderListing listing;
    for (const platform::FolderEntry& entry : entries) {
        std::string name = utf8_lossy(path_utf8(entry.path.filename()));
        // Lookups must lower-case names with this same function, or they miss entries with letters
        // outside ASCII.
        std::string key = to_lower_unicode(name);
        listing.insert_or_assign(std::move(key), ListedEntry{std::move(name), entry.type == fs::file_type::directory});
    }
    return listing;
}

std::optional<std::pair<std::size_t, std::string>> first_listed_variant(std::span<const std::string> candidates,
                                                                        const FolderListing& listing) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto hit = listing.find(to_lower_unicode(candidates[i]));
        // A folder that bears a candidate's name does not end the search: with a folder "x.png"
        // and a file "x.dds", a later candidate "x.dds" is still found.
        if (hit == listing.end() || hit->second.is_folder) continue;
        return std::pair{i, hit->second.name};
    }
    return std::nullopt;
}

const std::optional<FolderListing>& cached_folder_listing(CaseResolver& resolver, std::string_view folder) {
    const std::string key(folder);
    auto hit = resolver.listings.find(key);
    if (hit == resolver.listings.end()) {
        // Appending an empty path would add a trailing separator, so the base is used as it is.
        const fs::path path = folder.empty() ? resolver.base : resolver.base / utf8_path(key);
        // A failed read is stored too, as an empty optional, so it is not tried again. The
        // returned reference survives later insertions, because unordered_map keeps its elements
        // in place when it rehashes.
        hit = resolver.listings.emplace(key, read_folder_listing(path)).first;
    }
    return hit->second;
}

std::optional<std::string> resolve_path_ignoring_case(CaseResolver& resolver, std::string_view relative) {
    const auto parts = plain_parts(relative);
    if (!parts) return std::nullopt;
    std::string resolved;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        const std::optional<FolderListing>& listing = cached_folder_listing(resolver, resolved);
        if (!listing) return std::nullopt;
        const std::string_view part = (*parts)[i];
        if (i + 1 == parts->size()) {
            auto last = resolve_last_part(*listing, part);
            if (!last) return std::nullopt;
            return join_folder(resolved, *last);
        }
        const auto hit = listing->find(to_lower_unicode(part));
        // Parts before the last must be real folders under their own name; no variants are tried
        // for them.
        if (hit == listing->end() || !hit->second.is_folder) return std::nullopt;
        resolved = join_folder(resolved, hit->second.name);
    }
    return std::nullopt;  // not reached: plain_parts never gives an empty list
}

std::optional<std::string> map_path_of_reference(std::string_view reference, std::string_view mod_name) {
    std::string text(trim_white_space(reference));
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string_view ref = text;

    // The markers are matched in their exact letter case, unlike the mod name below.
    if (ref.starts_with(kMapDirMarker)) return collapse_dot_segments(ref.substr(kMapDirMarker.size()));
    if (ref.starts_with(kModDirMarker)) {
        std::string_view rest = ref.substr(kModDirMarker.size());
        while (rest.starts_with('/')) rest.remove_prefix(1);
        const auto slash = rest.find('/');
        // A mod name with no slash after it names no file inside the mod.
        if (slash == std::string_view::npos) return std::nullopt;
        if (!iequals_ascii(rest.substr(0, slash), mod_name)) return std::nullopt;
        // With mod name "myMap", "$moddir$MyMap/maps/a.xml" passes on "maps/a.xml".
        return collapse_dot_segments(rest.substr(slash + 1));
    }
    // This test must follow the two marker branches, since both markers begin with '$' as well.
    if (ref.starts_with('$') || ref.find("://") != std::string_view::npos) return std::nullopt;
    return collapse_dot_segments(ref);
}

}  // namespace vrn
