#pragma once
// A snapshot of the files of a map folder, and the case-insensitive lookup of a map-relative
// reference in it that also tries a file's alternative extensions (the game finds x.dds for a
// reference to x.png, and Windows ignores letter case).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

struct ListedFile {
    std::string path;        // relative to the listed folder, '/' only, no leading '/'
    std::uint64_t size = 0;  // 0 when the listing cannot tell
};

struct FileIndex {
    // Sorted by path (bytes), then size. A position in this list identifies the file.
    std::vector<ListedFile> files;
    // Unicode-lower-cased path -> position; on a clash the position that sorts last.
    std::unordered_map<std::string, std::size_t> by_lower;
    // Lower-cased path of every position, and the positions ordered by it, so that prefix
    // questions ("every file beginning with maps/map.i3d.") need no pass over all files.
    // Filled by list_files and make_file_index.
    std::vector<std::string> lower;
    std::vector<std::size_t> lower_order;
};

struct FileMatch {
    std::size_t index = 0;  // position in `files`
    bool exact = false;     // listed spelling equals the reference (see find_listed_file)
};

// Every plain file below the folder. Links are not followed (the folder itself may be one);
// .git, .svn, .vs and .idea folders are skipped. Fails with "Could not read the map folder: {}".
Result<FileIndex> list_files(const std::filesystem::path& folder);

// An index over the given files: sorts them, drops repeated paths and builds the lookups.
FileIndex make_file_index(std::vector<ListedFile> files);

// Looks up a map-relative reference ('/' separators, dot segments already collapsed) under
// each of its file_variants, ignoring letter case; the first variant found decides.
std::optional<FileMatch> find_listed_file(const FileIndex& index, std::string_view reference);
std::optional<FileMatch> find_listed_file_owned(const FileIndex& index, std::string reference);

// Positions whose lower-cased path begins with the (already lower-cased) prefix, in the order
// of their lower-cased paths.
std::vector<std::size_t> positions_with_lower_prefix(const FileIndex& index, std::string_view lower_prefix);

// The path itself, then the names under which the game also accepts the file.
std::vector<std::string> file_variants(std::string_view path);

// Extension of the last '/'-separated part, ASCII-lower-cased; none without a dot.
std::optional<std::string> path_extension_lower(std::string_view path);

// Paths of the xml and i3d files (any letter case of the extension), in input order.
std::vector<std::string> xml_and_i3d_paths(std::vector<ListedFile> files);
std::vector<std::string> xml_and_i3d_paths(FileIndex index);

}  // namespace vrn
