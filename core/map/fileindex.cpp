/*
 * Walks a folder tree into a sorted index of relative paths and answers lookups in it that ignore
 * case. list_files() gathers the regular files and hands them to make_file_index(), which sorts
 * them and builds the lower-cased tables; those hold positions into files, so files must not be
 * reordered afterwards. find_listed_file() tries the spellings from file_variants() against
 * by_lower, while positions_with_lower_prefix() searches lower_order. The extension helpers at the
 * end need no index.
 */
#include "core/map/fileindex.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"
#include "platform/files.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view unreadable_folder_text = "Could not read the map folder: {}";
constexpr std::string_view io_operation_text = "IO error for operation on ";

constexpr std::array<std::string_view, 4> kSkippedDirs = {".git", ".svn", ".vs", ".idea"};

// Compares the case as well: ".git" is skipped, ".Git" is walked.
bool is_skipped_dir_name(std::string_view name) {
    return std::find(kSkippedDirs.begin(), kSkippedDirs.end(), name) != kSkippedDirs.end();
}

// The alternatives stand in the order they are tried, and only the first count of them are read;
// the empty ones just fill the array.
struct VariantRow {
    std::string_view ext;
    std::array<std::string_view, 3> alts;
    std::size_t count;
};

// Extensions under which the game also finds a file (textures converted to dds, density maps
// exported to png and back).
constexpr std::array<VariantRow, 7> kVariants = {{
    {"png", {"dds", "gdm", "grle"}, 3},
    {"dds", {"png", "dds", ""}, 2},
    {"tga", {"png", "dds", ""}, 2},
    {"jpg", {"png", "dds", ""}, 2},
    {"jpeg", {"png", "dds", ""}, 2},
    {"gdm", {"png", "", ""}, 1},
    {"grle", {"png", "", ""}, 1},
}};

CoreError walk_error(const fs::path& path, std::error_code ec) {
    std::string what =
        path.empty() ? io_error(path, ec).io_text() : std::string(io_operation_text) + io_error(path, ec).message();
    return CoreError::msg(fmt::format(unreadable_folder_text, what));
}

// The walked path relative to the root, as '/'-separated text.
std::string relative_text(const std::string& root, const std::string& full) {
    // For root "/maps/a" and full "/maps/a/xml/b.xml" pos moves to 7, then past the separator,
    // leaving "xml/b.xml". A root that already ends in a separator gives the same text. A path
    // that does not start with root is kept whole.
    std::size_t pos = 0;
    if (full.compare(0, root.size(), root) == 0) {
        pos = root.size();
        while (pos < full.size() && (full[pos] == '/' || full[pos] == static_cast<char>(fs::path::preferred_separator)))
            ++pos;
    }
    std::string text = utf8_lossy(std::string_view(full).substr(pos));
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string_view before_last_dot(std::string_view text) {
    auto dot = text.rfind('.');
    return dot == std::string_view::npos ? text : text.substr(0, dot);
}

}  // namespace

FileIndex make_file_index(std::vector<ListedFile> files) {
    FileIndex index;
    // Size breaks ties between equal paths, so the erase below, which keeps the first of each run,
    // leaves the smallest size.
    std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
        if (int c = a.path.compare(b.path); c != 0) return c < 0;
        return a.size < b.size;
    });
    files.erase(std::unique(files.begin(), files.end(),
                            [](const ListedFile& a, const ListedFile& b) { return a.path == b.path; }),
                files.end());
    index.files = std::move(files);
    index.lower.reserve(index.files.size());
    index.by_lower.reserve(index.files.size());
    for (std::size_t i = 0; i < index.files.size(); ++i) {
        index.lower.push_back(to_lower_unicode(index.files[i].path));
        // Of paths that differ only in case the last in sort order wins: "Maps/a.xml" at 0 and
        // "maps/a.xml" at 1 share a key, which ends up naming 1. Both stay in files and
        // lower_order.
        index.by_lower.insert_or_assign(index.lower.back(), i);
    }
    index.lower_order.resize(index.files.size());
    for (std::size_t i = 0; i < index.lower_order.size(); ++i) index.lower_order[i] = i;
    std::stable_sort(index.lower_order.begin(), index.lower_order.end(),
                     [&](std::size_t a, std::size_t b) { return index.lower[a] < index.lower[b]; });
    return index;
}

Result<FileIndex> list_files(const fs::path& folder) {
    std::vector<ListedFile> files;

    // The folder itself is filtered like any folder below it.
    fs::path name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
    fs::file_type type = fs::file_type::none;
    // A folder whose type cannot be told is not skipped here; it goes on to the walk, where a
    // failed listing is reported instead of passing for an empty map.
    if (is_skipped_dir_name(path_utf8(name)) && !file_ops().entry_type(folder, type) &&
        type == fs::file_type::directory) {
        return make_file_index({});
    }

    // Walked folder by folder through the platform's listing, which reads paths of any length.
    const std::string root = path_utf8(folder);
    // Folders still to list, last in first out. The visiting order does not show in the result,
    // because make_file_index() sorts.
    std::vector<fs::path> pending{folder};
    std::vector<platform::FolderEntry> entries;
    while (!pending.empty()) {
        const fs::path at = std::move(pending.back());
        pending.pop_back();
        entries.clear();
        // One unreadable folder fails the whole listing, so no caller gets an index with a part
        // silently left out.
        if (std::error_code listed = file_ops().list_entries(at, entries)) return fail(walk_error(at, listed));
        for (const platform::FolderEntry& entry : entries) {
            if (entry.type == fs::file_type::directory) {
                if (!is_skipped_dir_name(path_utf8(entry.path.filename()))) pending.push_back(entry.path);
            } else if (entry.type == fs::file_type::regular) {
                files.push_back({relative_text(root, path_utf8(entry.path)), entry.size});
            }
        }
    }
    return make_file_index(std::move(files));
}

std::vector<std::string> file_variants(std::string_view path) {
    std::vector<std::string> out;
    out.emplace_back(path);
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == path.size()) return out;
    std::string ext = ascii_lower(path.substr(dot + 1));
    // "tex/wood.TGA" gives itself, then "tex/wood.png" and "tex/wood.dds". When the last dot
    // belongs to a folder, as in "maps.v2/readme", ext is "v2/readme", which matches no row, so
    // only the path itself comes back.
    for (const VariantRow& row : kVariants) {
        if (row.ext != ext) continue;
        for (std::size_t i = 0; i < row.count; ++i) {
            std::string alt(path.substr(0, dot + 1));
            alt += row.alts[i];
            out.push_back(std::move(alt));
        }
        break;
    }
    return out;
}

std::optional<FileMatch> find_listed_file(const FileIndex& index, std::string_view reference) {
    std::vector<std::string> candidates = file_variants(reference);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        auto hit = index.by_lower.find(to_lower_unicode(candidates[c]));
        if (hit == index.by_lower.end()) continue;
        const std::string& listed = index.files[hit->second].path;
        // The reference itself must match in full, case included. For a variant only the part
        // before the last dot counts: "Wood.png" found as "Wood.dds" is exact, found as "wood.dds"
        // it is not.
        bool exact = c == 0 ? listed == reference : before_last_dot(listed) == before_last_dot(candidates[c]);
        return FileMatch{hit->second, exact};
    }
    return std::nullopt;
}

// The match carries a position and a flag, no text, so it outlives the reference destroyed on
// return.
std::optional<FileMatch> find_listed_file_owned(const FileIndex& index, std::string reference) {
    return find_listed_file(index, reference);
}

// The prefix must come lower-cased, as it is compared unchanged; an empty one matches every file.
std::vector<std::size_t> positions_with_lower_prefix(const FileIndex& index, std::string_view lower_prefix) {
    std::vector<std::size_t> out;
    if (index.lower.size() != index.files.size() || index.lower_order.size() != index.files.size()) {
        // An index put together by hand: answer by a plain pass.
        for (std::size_t i = 0; i < index.files.size(); ++i) {
            if (to_lower_unicode(index.files[i].path).starts_with(lower_prefix)) out.push_back(i);
        }
        return out;
    }
    // In lower_order the paths sharing a prefix stand next to each other, so the scan starts at
    // the first not below the prefix and stops at the first mismatch. The positions come out in
    // lower-cased path order.
    auto first = std::lower_bound(index.lower_order.begin(), index.lower_order.end(), lower_prefix,
                                  [&](std::size_t pos, std::string_view p) { return index.lower[pos] < p; });
    for (auto it = first; it != index.lower_order.end() && index.lower[*it].starts_with(lower_prefix); ++it) {
        out.push_back(*it);
    }
    return out;
}

// Expects '/' as separator, so a dot in a folder name does not count: "maps.v2/readme" gives none.
// A name ending in a dot gives an empty extension, not none.
std::optional<std::string> path_extension_lower(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return ascii_lower(last.substr(dot + 1));
}

// Keeps the order of the input and moves the paths out of its own copy of the list.
std::vector<std::string> xml_and_i3d_paths(std::vector<ListedFile> files) {
    std::vector<std::string> out;
    for (ListedFile& file : files) {
        auto ext = path_extension_lower(file.path);
        if (ext && (*ext == "xml" || *ext == "i3d")) out.push_back(std::move(file.path));
    }
    return out;
}

std::vector<std::string> xml_and_i3d_paths(FileIndex index) { return xml_and_i3d_paths(std::move(index.files)); }

}  // namespace vrn
