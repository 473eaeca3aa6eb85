/*
 * Reads the packs below a library root and turns each listed folder into a summary that can be
 * written as JSON. The work runs in two passes: first every folder is read and its pack loaded,
 * then the summaries are built, because the fill types are worked out from all loaded packs
 * together. A pack that fails to load does not stop the listing but becomes a summary carrying its
 * error. Sorting comes last, on finished summaries.
 */
#include "core/content/packs/list.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/base/unicode.hpp"
#include "core/content/filluse.hpp"
#include "core/content/icons.hpp"
#include "core/content/packs/store.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The library root as listed: the packs that loaded, with their folders, and every listed folder
// in listing order, pointing at its pack or carrying why it did not load.
struct ListedFolder {
    std::string id;
    fs::path dir;
    // A position rather than a pointer, because the vector still grows while folders are read.
    // Empty exactly when the pack did not load, in which case `error` holds the message.
    std::optional<std::size_t> pack;  // position in LibraryListing::packs
    std::string error;
};

struct LibraryListing {
    std::vector<std::pair<fs::path, Pack>> packs;
    std::vector<ListedFolder> folders;
};

LibraryListing read_library_root(const fs::path& root) {
    LibraryListing listing;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A root that cannot be opened gives an empty listing. An error while advancing ends the loop,
    // and the folders read so far are kept.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string id = path_display(it->path().filename());
        if (!is_valid_pack_id(id)) continue;
        Result<Pack> pack = load_pack(root, id);
        if (pack) {
            // The size is taken before the pack is appended, so it is the position the pack is
            // about to get. After two loaded packs and one unreadable one, the next loaded pack
            // gets 2 although its folder entry is the fourth.
            listing.folders.push_back(ListedFolder{std::move(id), it->path(), listing.packs.size(), {}});
            listing.packs.emplace_back(it->path(), std::move(*pack));
        } else if (holds_pack_json(it->path())) {
            listing.folders.push_back(ListedFolder{std::move(id), it->path(), std::nullopt, pack.error().message()});
        }
    }
    return listing;
}

LibraryFillTypes fill_types_of(const LibraryListing& listing, const std::optional<std::string>& game_dir) {
    std::optional<fs::path> game;
    if (game_dir) game = utf8_path(*game_dir);
    return library_fill_types(listing.packs, game);
}

// The size of every file below the folder, links neither followed nor counted.
std::uint64_t bytes_on_disk(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    // A folder that is missing or cannot be opened sets `ec`, so the loop does not run and the
    // total is 0. Subfolders without read permission are passed over.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        // Separate from `ec`, so that one unreadable entry is left out of the sum without ending
        // the walk.
        std::error_code entry_ec;
        const fs::file_status status = it->symlink_status(entry_ec);
        if (entry_ec || fs::is_directory(status) || fs::is_symlink(status)) continue;
        const std::uintmax_t size = it->file_size(entry_ec);
        if (!entry_ec) total += size;
    }
    return total;
}

std::uint64_t distinct_file_count(const Pack& pack) {
    std::unordered_set<std::string_view> paths;
    // The views point into the pack's own strings, so nothing is copied. Items with files {a, b}
    // and {b, c} count as 3. The count comes from the stored lists, whereas the bytes are measured
    // on disk.
    for (const Item& item : pack.items) paths.insert(item.files.begin(), item.files.end());
    return paths.size();
}

PackSummary unreadable_pack_summary(const ListedFolder& folder) {
    PackSummary summary;
    summary.id = folder.id;
    summary.title = folder.id;
    summary.dir = path_display(folder.dir);
    summary.bytes = bytes_on_disk(folder.dir / utf8_path(pack_files_folder));
    summary.error = folder.error;
    return summary;
}

// Lower-cased titles compared byte by byte; equal ones keep the listing order.
void sort_by_title(std::vector<PackSummary>& summaries) {
    // Each title is lower-cased once here instead of at every comparison.
    std::vector<std::pair<std::string, PackSummary>> keyed;
    keyed.reserve(summaries.size());
    // std::move is only a cast, so the title is still whole when it is lower-cased; the summary is
    // moved inside emplace_back, after both arguments are evaluated.
    for (PackSummary& summary : summaries) keyed.emplace_back(to_lower_unicode(summary.title), std::move(summary));
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, PackSummary>::first);
    summaries.clear();
    for (auto& [key, summary] : keyed) summaries.push_back(std::move(summary));
}

}  // namespace

std::vector<PackSummary> list_packs(const fs::path& library_root, const std::optional<std::string>& game_dir) {
    const LibraryListing listing = read_library_root(library_root);
    // Must follow the complete listing: the fill types draw on all loaded packs, and each summary
    // below uses the same result.
    const LibraryFillTypes fill_types = fill_types_of(listing, game_dir);
    std::vector<PackSummary> summaries;
    summaries.reserve(listing.folders.size());
    for (const ListedFolder& folder : listing.folders) {
        summaries.push_back(folder.pack ? pack_summary(listing.packs[*folder.pack].second, folder.dir, fill_types)
                                        : unreadable_pack_summary(folder));
    }
    sort_by_title(summaries);
    return summaries;
}

PackSummary pack_summary(const Pack& pack, const fs::path& pack_dir, const LibraryFillTypes& fill_types) {
    PackSummary summary{.id = pack.id,
                        .title = pack.title,
                        .source = pack.source,
                        .version = pack.version,
                        .author = pack.author,
                        .created = pack.created,
                        .dir = path_display(pack_dir),
                        .files = distinct_file_count(pack),
                        .bytes = bytes_on_disk(pack_dir / utf8_path(pack_files_folder)),
                        .items = {},
                        .skipped = pack.skipped,
                        .error = std::nullopt};
    summary.items.reserve(pack.items.size());
    // Entries keep the order of the pack's items. The fills and the icon are added here because
    // they need the pack around the item, which item_list_entry is not given.
    for (const Item& item : pack.items) {
        ListEntry entry = item_list_entry(item);
        ItemFillTypes fills = store_item_fill_types(fill_types, pack_dir, pack, item);
        entry.fills = std::move(fills.fills);
        entry.fill_cats = std::move(fills.fill_cats);
        entry.icon = item_icon(pack, item);
        summary.items.push_back(std::move(entry));
    }
    return summary;
}

void to_json(nlohmann::ordered_json& json, const PackSummary& summary) {
    // ordered_json keeps members in the order given here, while the default json type would sort
    // them by key. A list of pairs that each start with a string becomes an object.
    json = nlohmann::ordered_json{
        {"id", summary.id},           {"title", summary.title},     {"source", summary.source},
        {"version", summary.version}, {"author", summary.author},   {"created", summary.created},
        {"dir", summary.dir},         {"files", summary.files},     {"bytes", summary.bytes},
        {"items", summary.items},     {"skipped", summary.skipped}, {"error", json_or_null(summary.error)}};
}

}  // namespace vrn
