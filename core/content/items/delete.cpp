#include "core/content/items/delete.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "core/base/fileops.hpp"
#include "core/base/unicode.hpp"
#include "core/content/packs/folders.hpp"
#include "core/content/packs/json.hpp"
#include "core/content/packs/store.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view item_gone = "That item is no longer in the library.";
    std::string_view invalid_id = "Invalid library entry.";
} itemdelete_texts;

// What removing one item changes: the pack as it is stored afterwards, and the saved files to
// delete once it is.
struct ItemRemoval {
    Pack pack;
    std::vector<fs::path> unused_files;
};

// The file a stored path names, spelled so that two spellings of one file agree: separators and
// dot segments as checked_stored_path settles them, letter case ignored (the library also lives on
// case-insensitive drives). None for a path that leaves the files folder; such a path names no
// file of the pack.
std::optional<std::string> stored_file_identity(std::string_view stored) {
    auto checked = checked_stored_path(stored);
    if (!checked) return std::nullopt;
    return to_lower_unicode(*checked);
}

// Every file the remaining items still use: their saved files and the icons they show.
std::set<std::string, std::less<>> files_in_use(const std::vector<Item>& items) {
    std::set<std::string, std::less<>> in_use;
    const auto add = [&in_use](std::string_view stored) {
        if (auto identity = stored_file_identity(stored)) in_use.insert(std::move(*identity));
    };
    for (const Item& item : items) {
        for (const std::string& file : item.files) add(file);
        if (item.icon) add(*item.icon);
    }
    return in_use;
}

// The removed item's files that no remaining item uses, each once, as paths below the pack.
std::vector<fs::path> unused_files_of(const fs::path& library_root, const Pack& remaining,
                                      const std::vector<std::string>& removed_files) {
    const auto in_use = files_in_use(remaining.items);
    std::set<std::string, std::less<>> planned;
    std::vector<fs::path> unused;
    for (const std::string& stored : removed_files) {
        const auto identity = stored_file_identity(stored);
        if (!identity || in_use.contains(*identity) || !planned.insert(*identity).second) continue;
        if (auto file = pack_file_path(library_root, remaining.id, stored)) unused.push_back(std::move(*file));
    }
    return unused;
}

Result<ItemRemoval> plan_item_removal(const fs::path& library_root, Pack pack, std::string_view key) {
    const auto item = std::ranges::find(pack.items, key, &Item::key);
    if (item == pack.items.end()) return fail_msg(std::string(itemdelete_texts.item_gone));
    const std::vector<std::string> removed_files = item->files;

    remove_item_by_key(pack.items, key);
    for (Item& other : pack.items) {
        remove_key(other.deps, key);
        remove_key(other.companions, key);
    }
    std::vector<fs::path> unused = unused_files_of(library_root, pack, removed_files);
    return ItemRemoval{std::move(pack), std::move(unused)};
}

// Stores the pack before any file goes: a failed store leaves the pack exactly as it was.
Status apply_item_removal(const fs::path& library_root, const ItemRemoval& removal) {
    if (Status stored = write_pack_json(library_root, removal.pack); !stored) return stored;
    // A file that cannot be deleted only stays behind unlisted; the pack no longer needs it.
    for (const fs::path& file : removal.unused_files) (void)file_ops().remove(file);
    return {};
}

}  // namespace

void remove_item_by_key(std::vector<Item>& items, std::string_view key) {
    std::erase_if(items, [key](const Item& item) { return item.key == key; });
}

void remove_key(std::vector<std::string>& keys, std::string_view key) {
    std::erase_if(keys, [key](const std::string& entry) { return entry == key; });
}

Status write_pack_json(const fs::path& library_root, const Pack& pack) {
    if (!is_valid_pack_id(pack.id)) return fail_msg(std::string(itemdelete_texts.invalid_id));
    const fs::path file = pack_dir(library_root, pack.id) / utf8_path(pack_json_name);
    if (std::error_code ec = file_ops().write_file(file, serialize_pack(pack))) return fail(io_error(file, ec));
    return {};
}

Status delete_library_item(const fs::path& library_root, std::string_view pack_id, std::string_view key) {
    auto pack = load_pack(library_root, pack_id);
    if (!pack) return fail(std::move(pack.error()));
    auto removal = plan_item_removal(library_root, std::move(*pack), key);
    if (!removal) return fail(std::move(removal.error()));
    if (removal->pack.items.empty()) return delete_pack(library_root, pack_id);
    return apply_item_removal(library_root, *removal);
}

}  // namespace vrn
